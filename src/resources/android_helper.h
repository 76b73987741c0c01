// AndroidHelper: the packaged read hook for the script locator, asset bundles opened from
// packaged bytes, and MiscRead, which hands a packaged bundle to a texture transcoder.
//
// The hook asks the script callback ReadFileTypeProxy where a file lies (1: a plain file,
// 2: inside the package; the callback leaves the resolved path in proxyLuaFilePath).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset_bundle.h"
#include "engine/object.h"
#include "resources/android_zip.h"
#include "resources/bundle_transcoder.h"

namespace moon::resources {

class AndroidHelper {
public:
    using ByteArray = AndroidZip::ByteArray;
    using READ_FILE_TYPE_PROXY = std::function<int32_t(std::string fileName)>;

    static constexpr int32_t kPlainFile = 1;
    static constexpr int32_t kPackaged = 2;

    struct Shared {
        engine::ObjectRef<AndroidZip> android;
        READ_FILE_TYPE_PROXY ReadFileTypeProxy;
        std::string proxyLuaFilePath;
        // The script locator's shared read buffer of at least n bytes (set by the binding).
        std::function<ByteArray(int32_t n)> sharedBuffer;
    };
    static Shared& shared();
    static void reset();

    // The read hook: bytes (often longer than size) or none with size 0. Kind 1 reads the file
    // whole into the shared read buffer and raises when it cannot; kind 2 reads a packaged
    // resource into the main-thread pool, none when it cannot be fetched; other kinds: none.
    static ByteArray proxyLuaReadFile(const std::string& assetPath, int32_t& size);

    // Reads path through the shared AndroidZip component (made on demand) and, when the read
    // succeeded, starts an in-memory transcode of it on `misc` with the other arguments; every
    // failure reaches `complete` as (error, str2, none). While a packaged read is pending the
    // busy line is logged and complete is never called. isNew is not used.
    static void MiscRead(engine::Component* misc, std::string path, bool isNew, std::string str2,
                         std::optional<std::string> str3, bool flag, int32_t num,
                         std::shared_ptr<BundleTranscoder::Completion> complete);

    // loadZipFile, then the engine's bundle load from those bytes (exactly the resource's).
    static engine::AssetBundle* LoadFromMemoryAssetBundle(const std::string& path, bool isNew);
    static std::shared_ptr<engine::AssetBundleCreateRequest> LoadFromMemoryAsyncAssetBundle(const std::string& path,
                                                                                           bool isNew);

    // The shared AndroidZip component, made when missing or destroyed.
    static AndroidZip& android();
};

}  // namespace moon::resources
