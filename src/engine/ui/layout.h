// The UI toolkit's layout: horizontal, vertical and grid groups that place their children's rects
// (in child order, after padding, with spacing; a child's LayoutElement gives its preferred size,
// else its rect keeps its own), the layout element itself, and the canvas scaler, which scales a
// canvas from a reference resolution to the screen by blending the width and height ratios in
// log space (matchWidthOrHeight 0: width only, 1: height only).
#pragma once

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

class LayoutElement : public Behaviour {
public:
    float minWidth = -1, minHeight = -1;
    float preferredWidth = -1, preferredHeight = -1;  // -1: not set
    float flexibleWidth = -1, flexibleHeight = -1;
    bool ignoreLayout = false;
};

class LayoutGroup : public Behaviour {
public:
    float paddingLeft = 0, paddingTop = 0;
    float spacing = 0;
    // Places the children's rects; returns how many were placed.
    virtual int SetLayout() = 0;
};

class HorizontalLayoutGroup : public LayoutGroup {
public:
    int SetLayout() override;
};

class VerticalLayoutGroup : public LayoutGroup {
public:
    int SetLayout() override;
};

class GridLayoutGroup : public LayoutGroup {
public:
    Vector2 cellSize{100, 100};
    int constraintCount = 0;  // columns; 0: as many as fit the group's width
    int SetLayout() override;
};

class CanvasScaler : public Behaviour {
public:
    Vector2 referenceResolution{800, 600};
    float matchWidthOrHeight = 0;
    // The scale for a screen of the given size.
    float scaleFactorFor(float screenWidth, float screenHeight) const;
    float scaleFactor() const;  // for the engine's screen
};

}  // namespace moon::engine
