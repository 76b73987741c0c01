// Sizes its object's rect to a preferred size on the axes it fits, then tells the re-apply
// callback which rect changed (layouts above it re-apply from there).
#pragma once

#include <functional>

#include "engine/object.h"
#include "engine/ui/canvas.h"

namespace moon::engine {

class ContentSizeFitter : public Behaviour {
public:
    bool fitWidth = false;
    bool fitHeight = false;
    float preferredWidth = 0;
    float preferredHeight = 0;
    std::function<void(RectTransform*)> onLayoutReapplied;

    // Applies the preferred size to the object's rect; false when the object has no rect.
    bool SetLayout();
};

}  // namespace moon::engine
