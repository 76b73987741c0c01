// Image: its material and texture.
#include "engine/ui/image.h"

namespace moon::engine {

// Keeps a material set before waking, else creates one; the material's texture takes precedence
// over the inherited one.
void Image::Awake() {
    MaskableGraphic::Awake();
    if (!material_) material_ = Material::Create("Default UI Material");
}

Texture2D* Image::mainTexture() const {
    if (Material* m = material(); m && m->mainTexture()) return m->mainTexture();
    return MaskableGraphic::mainTexture();
}

}  // namespace moon::engine
