// AndroidHelper: the read hook, bundle loads from packaged bytes, MiscRead.
#include "resources/android_helper.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace moon::resources {

// Supplies file bytes to scripts and asset bundles, from plain files or from the package through
// AndroidZip. The script hook asks a callback for the kind of file and then reads the shared path;
// the bundle loads pass packaged bytes straight to the engine. MiscRead instead unzips through a
// component and hands the data to a transcoder from the completion callback. The callbacks, the
// path and the AndroidZip reference live in one static Shared.
AndroidHelper::Shared& AndroidHelper::shared() {
    static Shared s;
    return s;
}

// The buffer provider survives a reset; it is moved out first because the assignment overwrites
// every field.
void AndroidHelper::reset() {
    auto keep = std::move(shared().sharedBuffer);
    shared() = Shared{};
    shared().sharedBuffer = std::move(keep);
}

AndroidZip& AndroidHelper::android() {
    auto& s = shared();
    // The component is reused until it or its object is destroyed, and then a new one is created
    // on demand.
    if (AndroidZip* zip = s.android.get(); zip && !zip->destroyed() && zip->gameObject() &&
                                           !zip->gameObject()->destroyed())
        return *zip;
    AndroidZip* zip = engine::GameObject::Create("AndroidZip")->AddComponent<AndroidZip>();
    s.android = zip;
    return *zip;
}

namespace {

AndroidHelper::ByteArray readPlainFile(const std::string& path, int32_t& size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Could not find file '" + path + "'.");
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Checks the opened descriptor, not the path, so the test and the read concern the same file.
    // Opening a directory read-only can succeed, hence the regular-file test.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("Could not read file '" + path + "'.");
    // The length must fit an int32_t: 2147483647 bytes pass, 2147483648 do not.
    if (st.st_size >= int64_t{1} << 31) throw std::runtime_error("Could not read file '" + path + "': too large.");
    const auto length = int32_t(st.st_size);
    auto& provider = AndroidHelper::shared().sharedBuffer;
    AndroidHelper::ByteArray buffer =
        provider ? provider(length) : std::make_shared<std::vector<uint8_t>>(size_t(length));
    // A provider may return a larger buffer than asked for, so callers must go by `size` and not
    // by the array's length.
    if (!buffer || buffer->size() < size_t(length)) throw std::runtime_error("no read buffer for '" + path + "'");
    size_t got = 0;
    // read may deliver fewer bytes than asked, so it repeats from `got`. An interrupted call is
    // retried; an end of file before the full length is an error.
    while (got < size_t(length)) {
        ssize_t n = ::read(fd, buffer->data() + got, size_t(length) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("Could not read file '" + path + "'.");
        got += size_t(n);
    }
    size = length;
    return buffer;
}

}  // namespace

// assetPath only goes to the callback; the bytes come from proxyLuaFilePath. Null with size 0
// means an unhandled kind or a packaged file that could not be had, while plain-file failures
// throw.
AndroidHelper::ByteArray AndroidHelper::proxyLuaReadFile(const std::string& assetPath, int32_t& size) {
    auto& s = shared();
    size = 0;
    // A copy: the callback may replace itself.
    auto kindOf = s.ReadFileTypeProxy;
    const int32_t kind = kindOf ? kindOf(assetPath) : 0;
    if (kind == kPlainFile) return readPlainFile(s.proxyLuaFilePath, size);
    if (kind != kPackaged) return nullptr;
    // Read after the callback has run, so a path set by the callback is the one used.
    const std::string path = s.proxyLuaFilePath;
    const int32_t length = AndroidZip::getFileLength(path);
    if (length == -1) return nullptr;
    int32_t got = 0;
    ByteArray bytes = AndroidZip::loadZipFile(path, false, got);
    if (!bytes) return nullptr;
    size = got;
    return bytes;
}

void AndroidHelper::MiscRead(engine::Component* misc, std::string path, bool, std::string str2,
                             std::optional<std::string> str3, bool flag, int32_t num,
                             std::shared_ptr<BundleTranscoder::Completion> complete) {
    // A null misc passes this check and is reported later through `complete`, as a transcoder that
    // is gone.
    if (misc && !dynamic_cast<BundleTranscoder*>(misc))
        throw std::invalid_argument("AndroidHelper.MiscRead: the object given for misc is no transcoder");
    // The callback holds an object reference instead of the raw pointer, so it can look the
    // transcoder up again when the data arrives.
    engine::ObjectRef<engine::Component> target(misc);
    AndroidZip& zip = android();
    zip.unzip(std::move(path), false, str3.value_or(""),
              [target, str2, str3, flag, num, complete](std::optional<std::string>, std::string error, ByteArray data) {
                  if (!error.empty()) {
                      // Failures in the callback go to `complete`, which may be null, and are not
                      // thrown.
                      if (complete) complete->fail(error, str2);
                      return;
                  }
                  auto* transcoder = dynamic_cast<BundleTranscoder*>(target.get());
                  if (!transcoder) {
                      if (complete) complete->fail("AndroidHelper.MiscRead: the transcoder is gone", str2);
                      return;
                  }
                  // The transcoder copies the pool array, which the next packaged read refills.
                  if (auto busy = transcoder->transcodeBuffer(data, str2, str3, flag, num, complete); busy && complete)
                      complete->fail(*busy, str2);
              });
}

engine::AssetBundle* AndroidHelper::LoadFromMemoryAssetBundle(const std::string& path, bool isNew) {
    int32_t length = 0;
    ByteArray bytes = AndroidZip::loadZipFile(path, isNew, length);
    if (!bytes) return nullptr;
    // The span ends at the reported length, not at the array's size.
    return engine::AssetBundle::LoadFromMemory(std::span<const uint8_t>(bytes->data(), size_t(length)));
}

// Unlike the synchronous load, missing bytes still give the caller a request to wait on, not null.
std::shared_ptr<engine::AssetBundleCreateRequest> AndroidHelper::LoadFromMemoryAsyncAssetBundle(const std::string& path,
                                                                                               bool isNew) {
    int32_t length = 0;
    ByteArray bytes = AndroidZip::loadZipFile(path, isNew, length);
    // The engine's answer to no bytes: a request that yields no bundle.
    if (!bytes) return engine::AssetBundle::LoadFromMemoryAsync({});
    return engine::AssetBundle::LoadFromMemoryAsync(std::span<const uint8_t>(bytes->data(), size_t(length)));
}

}  // namespace moon::resources
