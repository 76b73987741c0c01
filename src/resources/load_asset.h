// LoadAsset: the main asset of an asset bundle fetched from a URL, synchronously, with a fixed
// budget of retries that a loader spends once: five retries at construction, never restored.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/asset_bundle.h"
#include "engine/url_fetch.h"

namespace moon::resources {

class LoadAsset {
public:
    explicit LoadAsset(std::string path) : m_sPath(std::move(path)) {}

    // Attempts until one yields an asset or the retries are spent (at most six with a fresh
    // loader); the fetch is released at the end, the bundle stays loaded. None when every
    // attempt failed.
    engine::BundleAsset* StarLoad();
    // One attempt: starts a fetch of m_sPath (releasing the previous one) and yields the main
    // asset of the fetch's bundle, or none. The attempt does not wait for the fetch to report
    // completion; the fetch's bundle accessor waits for it.
    std::vector<engine::BundleAsset*> LoadWWW();
    // Releases the current fetch, if any.
    void DeInit();

    std::string m_sPath;
    std::shared_ptr<engine::UrlFetch> m_www;
    int32_t m_iCountRetry = 5;
};

}  // namespace moon::resources
