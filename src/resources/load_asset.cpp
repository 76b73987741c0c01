// LoadAsset: one attempt per fetch, retries counted down on the loader itself.
#include "resources/load_asset.h"

namespace moon::resources {

std::vector<engine::BundleAsset*> LoadAsset::LoadWWW() {
    m_www.reset();  // the previous attempt's fetch goes first
    m_www = engine::UrlFetch::start(m_sPath);
    engine::AssetBundle* bundle = m_www->assetBundle();
    return {bundle ? bundle->mainAsset() : nullptr};
}

engine::BundleAsset* LoadAsset::StarLoad() {
    engine::BundleAsset* asset = nullptr;
    for (;;) {
        asset = LoadWWW().front();
        if (asset || m_iCountRetry <= 0) break;
        --m_iCountRetry;
    }
    DeInit();
    return asset;
}

void LoadAsset::DeInit() { m_www.reset(); }

}  // namespace moon::resources
