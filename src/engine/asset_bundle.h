// Asset bundles as the engine loads them: from a file or from bytes in memory. The stand-in
// accepts data that opens with one of the engine's container signatures and keeps the bytes;
// anything else loads nothing, as the engine answers for damaged data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/object.h"

namespace moon::engine {

class AssetBundle : public Object {
public:
    // None when the file is missing or is not a bundle.
    static AssetBundle* LoadFromFile(const std::string& path);
    static AssetBundle* LoadFromMemory(std::span<const uint8_t> bytes);
    // True when the bytes open with a bundle container signature.
    static bool looksLikeBundle(std::span<const uint8_t> bytes);

    const std::vector<uint8_t>& data() const { return data_; }
    // Releases the bundle (the object is destroyed).
    void Unload(bool unloadAllLoadedObjects);
    static size_t loadedCount();

private:
    AssetBundle() = default;
    std::vector<uint8_t> data_;
};

}  // namespace moon::engine
