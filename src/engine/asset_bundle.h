// Asset bundles as the engine loads them: from a file or from bytes in memory. The stand-in
// accepts data that opens with one of the engine's container signatures and keeps the bytes;
// anything else loads nothing, as the engine answers for damaged data.
//
// The main asset: the engine gives every bundle built with one a main object, reached without
// naming it. The stand-in does not read the serialized files inside (the transcoder does that),
// so each bundle it loads has exactly one main asset: a BundleAsset named "main", whose bytes are
// the whole bundle's. It lives as long as its bundle and is destroyed when the bundle is unloaded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/object.h"

namespace moon::engine {

class BundleAsset : public Object {
public:
    std::span<const uint8_t> bytes() const { return bytes_; }
    // A view into its bundle's bytes, which the bundle counts.
    int64_t runtimeMemorySize() const override { return memoryOf(sizeof(*this)); }

private:
    friend class AssetBundle;
    BundleAsset() = default;
    std::span<const uint8_t> bytes_;
};

class AssetBundleCreateRequest;

class AssetBundle : public Object {
public:
    // None when the file is missing or is not a bundle.
    static AssetBundle* LoadFromFile(const std::string& path);
    static AssetBundle* LoadFromMemory(std::span<const uint8_t> bytes);
    // The bytes are copied at the call, so the caller may reuse its array at once.
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::span<const uint8_t> bytes);
    // True when the bytes open with a bundle container signature.
    static bool looksLikeBundle(std::span<const uint8_t> bytes);

    const std::vector<uint8_t>& data() const { return data_; }
    // The bundle's main asset; none once the bundle is unloaded.
    BundleAsset* mainAsset() const;
    // Releases the bundle (the object is destroyed).
    void Unload(bool unloadAllLoadedObjects);
    static size_t loadedCount();
    int64_t runtimeMemorySize() const override { return memoryOf(sizeof(*this)) + heapBytes(data_); }

private:
    AssetBundle() = default;
    std::vector<uint8_t> data_;
    std::unique_ptr<BundleAsset> main_;
};

// An asynchronous load from memory: done from the first frame after the request was made, when
// the bundle is opened (or at once when it is asked for first); a wait object for scripts.
class AssetBundleCreateRequest {
public:
    explicit AssetBundleCreateRequest(std::span<const uint8_t> bytes);
    bool isDone();
    // The bundle, or none when the bytes are not one (or it was unloaded).
    AssetBundle* assetBundle();

private:
    void open();
    std::vector<uint8_t> bytes_;
    int64_t frame_ = 0;
    bool opened_ = false;
    ObjectRef<AssetBundle> bundle_;
};

}  // namespace moon::engine
