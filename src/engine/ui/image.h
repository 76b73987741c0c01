// An image: a maskable graphic drawn with a material of its own. The material is made when the
// image wakes (each image has its own, so what one component sets on it shows on that image
// alone); the main texture is the material's when it has one, else the white texture.
#pragma once

#include "engine/material.h"
#include "engine/ui/graphic.h"

namespace moon::engine {

class Image : public MaskableGraphic {
public:
    // None before the image woke or once the material was destroyed.
    Material* material() const { return material_.get(); }
    void setMaterial(Material* m) { material_ = m; }

    Texture2D* mainTexture() const override;
    Material* materialForRendering() const override { return material(); }

    void Awake() override;

private:
    ObjectRef<Material> material_;
};

}  // namespace moon::engine
