// The UI toolkit's visual elements over the base graphic: images (sprite name, fill), raw images
// (a texture region), text (with a size estimate), masks, and the shadow and outline effects.
// Nothing is drawn; what they hold is what a renderer would read.
#pragma once

#include <algorithm>
#include <string>

#include "engine/math.h"
#include "engine/ui/graphic.h"

namespace moon::engine {

class Image : public Graphic {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    std::string sprite;  // the sprite's name ("" for none)
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float f) { fillAmount_ = std::clamp(f, 0.0f, 1.0f); }  // kept within 0..1
    bool preserveAspect = false;

private:
    float fillAmount_ = 1;
};

class RawImage : public Graphic {
public:
    std::string texture;
    Rect uvRect{0, 0, 1, 1};
};

class Text : public Graphic {
public:
    std::string text;
    int fontSize = 14;
    std::string font = "DejaVu Sans";
    bool supportRichText = true;
    // A monospaced estimate: half the font size per character, one line per newline.
    float preferredWidth() const;
    float preferredHeight() const;
};

class Mask : public Component {
public:
    bool showMaskGraphic = true;
    // Is a point (in pixels) inside the object's rect, so a child there would show?
    bool IsRaycastLocationValid(Vector2 point) const;
};

class Shadow : public Component {
public:
    Vector2 effectDistance{1, -1};
    bool useGraphicAlpha = true;
};

class Outline : public Shadow {};

}  // namespace moon::engine
