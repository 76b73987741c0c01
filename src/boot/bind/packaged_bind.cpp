// AndroidZip and AndroidHelper as scripts see them. AndroidZip.require runs a packaged module
// once through the runtime's buffer run, then requires it; AndroidHelper.init installs the
// packaged read hook on the script locator in place of the boot's.
#include "boot/bind/packaged_bind.h"

#include <stdexcept>

#include "boot/script_client.h"
#include "resources/android_helper.h"
#include "resources/android_zip.h"
#include "transcode/misc.h"
#include "vellum/registry.h"
#include "vellum/script_locator.h"

namespace moon::boot {
namespace {

using resources::AndroidHelper;
using resources::AndroidZip;

// Connects the packaged-asset classes to scripts. The registered variables and properties refer to
// the one state behind AndroidZip::state() and AndroidHelper::shared(), so what a script sets
// there is seen by the C++ side too. Packaged modules pass from AndroidZip through the running
// ScriptClient, while AndroidHelper exchanges buffers and file reads with the script locator. This
// struct carries the callback signature that the ReadFileTypeProxy property and the creator
// function share.
struct READ_FILE_TYPE_PROXY {
    using Signature = int32_t(std::string);
};

// The first call for a name reads the module's bytes and runs them under its chunk name before
// Require; later calls go straight to Require. Throws if no ScriptClient instance exists.
vellum::ScriptRef packagedRequire(const std::string& fileName) {
    ScriptClient* client = ScriptClient::instance();
    if (!client) throw std::runtime_error("AndroidZip.require: the script runtime is not running");
    auto& cache = AndroidZip::state().requireCache;
    if (!cache.count(fileName)) {
        const std::vector<uint8_t> bytes = AndroidZip::readModule(fileName);
        client->DoLuaBuff(bytes, AndroidZip::moduleChunkName(fileName), int(bytes.size()));
        // Marked only once the run has returned: if reading or running throws, the name stays out
        // of the cache and the next call tries again.
        cache[fileName] = true;
    }
    return client->Require<vellum::ScriptRef>(fileName);
}

}  // namespace

void bindAndroidZip(vellum::Registry& r) {
    using Z = AndroidZip;
    r.defineClass<Z>("AndroidZip")
        .function("init", &Z::init)
        .function("loadZipFile", [](const std::string& assetPath, bool isNew) { return Z::loadZipFile(assetPath, isNew); })
        .function("require", &packagedRequire)
        .function("hasZipFile", &Z::hasZipFile)
        .function("getFileLength", &Z::getFileLength)
        .function("unzip", &Z::unzip)
        .variable("support", &Z::state().support);
}

void bindAndroidHelper(vellum::Registry& r) {
    using H = AndroidHelper;
    // Takes effect at registration, without waiting for a script to call init, so the helper's
    // shared buffers come from the script locator from here on.
    H::shared().sharedBuffer = [](int32_t n) { return vellum::ScriptLocator::getBuffer(n); };
    r.defineClass<H>("AndroidHelper")
        .constructor("New")
        .function("LoadFromMemoryAssetBundle", &H::LoadFromMemoryAssetBundle)
        .function("LoadFromMemoryAsyncAssetBundle", &H::LoadFromMemoryAsyncAssetBundle)
        .function("MiscRead",
                  [](transcode::Misc* misc, std::string path, bool isNew, std::string str2,
                     std::optional<std::string> str3, bool flag, int32_t num, transcode::Misc::Complete complete) {
                      // The script's callback goes through Misc::completion first, because
                      // MiscRead is handed that result and not the Complete itself.
                      H::MiscRead(misc, std::move(path), isNew, std::move(str2), std::move(str3), flag, num,
                                  transcode::Misc::completion(std::move(complete)));
                  })
        .function("proxyLuaReadFile", [](const std::string& assetPath, int32_t& size) { return H::proxyLuaReadFile(assetPath, size); })
        .function("init",
                  [] {
                      // Replaces the locator's current hook when a script calls init, not at
                      // registration; until then the earlier hook stays in use.
                      vellum::ScriptLocator::Instance().ReadFileProxy = [](const std::string& fileName, int& size) {
                          int32_t n = 0;
                          auto bytes = H::proxyLuaReadFile(fileName, n);
                          // Assigned after the read returns, so a read that throws leaves the
                          // caller's size as it was.
                          size = n;
                          return bytes;
                      };
                  })
        .staticProperty(
            "android", [] { return H::shared().android.get(); },
            [](AndroidZip* zip) { H::shared().android = zip; })
        .staticProperty(
            "ReadFileTypeProxy", [] { return vellum::Callback<READ_FILE_TYPE_PROXY>(H::shared().ReadFileTypeProxy); },
            [](vellum::Callback<READ_FILE_TYPE_PROXY> f) { H::shared().ReadFileTypeProxy = f.fn; })
        .variable("proxyLuaFilePath", &H::shared().proxyLuaFilePath);
}

void bindAndroidHelperCreator(vellum::Registry& r) {
    // Uses the same proxy type as the ReadFileTypeProxy property, so the two have to change
    // together.
    r.defineCallback<READ_FILE_TYPE_PROXY>("AndroidHelper.READ_FILE_TYPE_PROXY");
}

}  // namespace moon::boot
