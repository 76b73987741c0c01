// The UI toolkit's visual elements over the base graphic: images (ui/image.h: sprite name, fill,
// material), raw images (a texture region), text (with a size estimate), masks, and the shadow
// and outline effects. Beyond the base graphic's rect quad nothing is drawn; what they hold is
// what a renderer would read.
#pragma once

#include <algorithm>
#include <string>

#include "engine/math.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"

namespace moon::engine {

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

class Mask : public Behaviour {
public:
    bool showMaskGraphic = true;
    // Is a point (in pixels) inside the object's rect, so a child there would show?
    bool IsRaycastLocationValid(Vector2 point) const;
};

class Shadow : public Behaviour {
public:
    Vector2 effectDistance{1, -1};
    bool useGraphicAlpha = true;
};

class Outline : public Shadow {};

}  // namespace moon::engine
