// Engine operations that complete over time, and the engine's wait objects. The stand-in's
// loads finish at once, so a request is done when it is handed out; scripts still wait on it as
// on the device. Wait objects are done: WaitForSeconds once the scaled time reaches its end,
// WaitForEndOfFrame and WaitForFixedUpdate from the frame after the one they were made in.
#pragma once

#include <string>

#include "engine/asset_bundle.h"
#include "engine/resources.h"

namespace moon::engine {

struct AsyncOperation {
    bool isDone = true;
    float progress = 1;
    int priority = 0;
    bool allowSceneActivation = true;
};

struct ResourceRequest : AsyncOperation {
    const Prefab* asset = nullptr;
    // Resources.LoadAsync: done at once; asset none when the path names nothing.
    static ResourceRequest load(const std::string& path);
};

struct AssetBundleRequest : AsyncOperation {
    ObjectRef<BundleAsset> asset;
};

struct WaitForSeconds {
    double until = 0;
    explicit WaitForSeconds(double seconds = 0);
    bool done() const;
};

struct WaitForFrame {
    int64_t madeIn = 0;
    WaitForFrame();
    bool done() const;
};
struct WaitForEndOfFrame : WaitForFrame {};
struct WaitForFixedUpdate : WaitForFrame {};

}  // namespace moon::engine
