// BurnToFadeOut: the image's material, and the cut-off applied on change only.
#include "presentation/burn_to_fade_out.h"

#include "engine/ui/image.h"

namespace moon::presentation {

void BurnToFadeOut::Awake() {
    if (auto* image = gameObject()->GetComponent<engine::Image>()) material = image->material();
}

void BurnToFadeOut::Update() {
    engine::Material* m = material.get();
    if (!m || alphaCutoff == lastApplied_) return;
    lastApplied_ = alphaCutoff;
    m->SetFloat(kCutoff, alphaCutoff);
}

}  // namespace moon::presentation
