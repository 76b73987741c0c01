// The user interface's surfaces: a canvas drawn over the whole screen, and the element rects
// under it. Canvas pixels are screen pixels (x right, y up, origin lower left); an element's
// rect is given in canvas pixels, independent of its parents.
#pragma once

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

class Canvas : public Component {
public:
    // Canvases with a higher order are drawn over (and hit before) lower ones.
    int sortingOrder = 0;
};

class RectTransform : public Component {
public:
    Rect rect;
};

}  // namespace moon::engine
