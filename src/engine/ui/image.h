// An image: a maskable graphic drawn with a material of its own, with the toolkit's sprite and
// fill settings. The material is made when the image wakes (each image has its own, so what one
// component sets on it shows on that image alone); the main texture is the material's when it
// has one, else the white texture. The sprite and fill settings are held for scripts; the canvas
// draws the image's rect quad whatever they say.
#pragma once

#include <algorithm>
#include <string>

#include "engine/material.h"
#include "engine/ui/graphic.h"

namespace moon::engine {

class Image : public MaskableGraphic {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    std::string sprite;  // the sprite's name ("" for none)
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    float fillAmount() const { return fillAmount_; }
    void setFillAmount(float f) { fillAmount_ = std::clamp(f, 0.0f, 1.0f); }  // kept within 0..1
    bool preserveAspect = false;

    // None before the image woke or once the material was destroyed.
    Material* material() const { return material_.get(); }
    void setMaterial(Material* m) { material_ = m; }

    Texture2D* mainTexture() const override;
    Material* materialForRendering() const override { return material(); }

    void Awake() override;

private:
    float fillAmount_ = 1;
    ObjectRef<Material> material_;
};

}  // namespace moon::engine
