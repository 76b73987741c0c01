// A graphic: a coloured element the user interface draws over its element's rect. Only
// graphics with raycastTarget set can be hit by the pointer; colour (alpha included) does not
// matter for hits.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui/canvas.h"

namespace moon::engine {

class Graphic : public Component {
public:
    Color color;
    bool raycastTarget = true;

    // The rect on the same object, or none (a graphic without one is never hit).
    RectTransform* rectTransform() const { return gameObject()->GetComponent<RectTransform>(); }
    // The nearest canvas on this object or up its parents, or none.
    Canvas* canvas() const;
};

}  // namespace moon::engine
