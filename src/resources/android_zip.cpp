// AndroidZip: location, the fetch cache, pooled reads, the asynchronous job slot and its worker.
#include "resources/android_zip.h"

#include <jni.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <sys/stat.h>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/profiler.h"
#include "engine/time.h"
#include "engine/url_fetch.h"
#include "platform/jni/java_vm.h"
#include "platform/jni/jni_layer.h"
#include "platform/reader/reader_library.h"

namespace moon::resources {
namespace {

namespace fs = std::filesystem;
namespace jni = platform::jni;

// Each thread's buffers for the read path, reused from read to read so that a warm read
// allocates nothing: the resource's location, and the fetched bytes, which go into the cache
// entry and come back when the read takes them. A fetch longer than the largest fixed pool slot
// gives its buffer back afterwards, so no thread keeps a large one for good.
struct ReadScratch {
    // Persistent-directory candidate. It is filled even when url ends up pointing at the streaming
    // location.
    std::string path;
    std::string url;
    std::vector<uint8_t> bytes;
    std::string error;
};
constexpr size_t kKeepFetched = 512000;

// getAssetLength and loadAsset both work in this one object per thread, so the main thread and the
// worker never share it. Its contents last only until the same thread's next read.
ReadScratch& scratch() {
    thread_local ReadScratch r;
    return r;
}

void settle(ReadScratch& r) {
    // Capacity decides, not size: a short read after a long one can still sit on a large
    // allocation. The swap gives the memory back, where clear() would keep it.
    if (r.bytes.capacity() > kKeepFetched) std::vector<uint8_t>().swap(r.bytes);
}

void locateInto(const std::string& fileName, std::string& path, std::string& url) {
    path.assign(engine::Application::persistentDataPath());
    path += '/';
    path += fileName;
    struct stat st {};
    // Only a regular file counts as an updated copy. A directory of that name, or a failed stat,
    // falls through to the streaming location.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        url.assign("file:///");
        url += path;
    } else {
        url.assign(engine::Application::streamingAssetsPath());
        url += '/';
        url += fileName;
    }
}

// The engine's URL fetch of the resource's location, waited for on the calling thread, into
// r.bytes; false unless it delivered bytes (a resource of 2 GiB or more counts as unreadable:
// lengths are 32-bit). Local locations are answered at once, without a fetch object.
bool wwwLoad(const std::string& fileName, ReadScratch& r) {
    locateInto(fileName, r.path, r.url);
    if (!engine::UrlFetch::fetchLocalInto(r.url, r.bytes, r.error)) {
        auto fetch = engine::UrlFetch::start(r.url);
        // Each unfinished wait is simply repeated, so the calling thread stays blocked until the
        // fetch reports done.
        while (!fetch->waitDone(1.0)) {
        }
        r.bytes = fetch->takeBytes();
    }
    // An empty resource counts as a failure too, so a length that passes here is at least 1 and
    // fits int32_t without loss.
    if (r.bytes.empty() || r.bytes.size() > size_t(std::numeric_limits<int32_t>::max())) {
        r.bytes.clear();
        return false;
    }
    return true;
}

void logLengthFailure(const std::string& name) { engine::logInfo("获取资源长度失败！" + name); }
void logLoadFailure(const std::string& name) { engine::logInfo("加载资源失败！" + name); }

// A read into the pool (or a new array): the array and the length, or none and -1.
AndroidZip::ByteArray readInto(CacheMemory* pool, const std::string& name, int32_t& length) {
    length = AndroidZip::getAssetLength(name);
    if (length < 0) return nullptr;
    AndroidZip::ByteArray data = pool ? pool->getBuffer(length) : std::make_shared<std::vector<uint8_t>>(size_t(length));
    // The count copied replaces the queried length. If the cached copy was gone and a new fetch
    // brought 900 bytes where 1000 were announced, the caller gets 900 and must ignore the rest of
    // the array.
    length = AndroidZip::loadAsset(name, *data);
    if (length < 0) return nullptr;
    return data;
}

void writeOut(const std::string& savePath, const std::vector<uint8_t>& data, int32_t length) {
    const fs::path out(savePath);
    // A bare file name has no parent, so there is no directory to create.
    if (out.has_parent_path()) fs::create_directories(out.parent_path());
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot create " + savePath);
    // Writes length bytes rather than data.size(), because a pooled array can be longer than the
    // resource.
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(length));
    // Closing flushes what is still buffered, so a late write error, such as a full disk, shows in
    // the stream state only after this.
    f.close();
    if (!f) throw std::runtime_error("cannot write " + savePath);
}

}  // namespace

AndroidZip::State& AndroidZip::state() {
    // Never destroyed: the worker may still be polling while the process exits.
    static auto* s = new State;
    return *s;
}

void AndroidZip::reset() {
    auto& s = state();
    // Must come first: the worker uses the job, its pool, the result and the cache that are
    // cleared below. A job already published is still finished before the thread leaves, but its
    // result is dropped and its callback is not called.
    s.worker.stopAndJoin();
    s.support = false;
    s.buffer.release();
    s.ayncBuffer.release();
    s.requireCache.clear();
    s.lastTime = 0;
    s.complete = nullptr;
    s.assetPath.clear();
    s.job = AndroidZipJob{};
    s.ayncResultData.reset();
    s.wwwDataCache.clear();
    s.poll = kPoll;
    s.state.publish(STATE_NONE);
}

std::string AndroidZip::locate(const std::string& fileName) {
    std::string path, url;
    locateInto(fileName, path, url);
    return url;
}

int32_t AndroidZip::getAssetLength(const std::string& fileName) {
    auto& s = state();
    // A copy already held answers without a fetch; a negative value means none is held. Held bytes
    // passed the size limit in wwwLoad, so the cast loses nothing.
    if (const int64_t held = s.wwwDataCache.length(fileName); held >= 0) return int32_t(held);
    ReadScratch& r = scratch();
    if (!wwwLoad(fileName, r)) {
        settle(r);
        logLengthFailure(fileName);
        return -1;
    }
    // Taken before put, because the bytes move into the cache entry there.
    const auto length = int32_t(r.bytes.size());
    s.wwwDataCache.put(fileName, r.bytes);
    settle(r);
    return length;
}

// Returns the number of bytes copied to the front of data, or -1. data may be longer than the
// resource, and what lies past the returned count is left as it was.
int32_t AndroidZip::loadAsset(const std::string& fileName, std::span<uint8_t> data) {
    auto& s = state();
    ReadScratch& r = scratch();
    // The cached copy is tried first; wwwLoad runs only when there is none to take.
    const bool got = s.wwwDataCache.take(fileName, r.bytes) || wwwLoad(fileName, r);
    // The other thread may have taken the cached copy; a re-fetch longer than the array sized by
    // the length query would not fit, and fails like a failed fetch.
    if (!got || r.bytes.size() > data.size()) {
        settle(r);
        logLoadFailure(fileName);
        return -1;
    }
    std::memcpy(data.data(), r.bytes.data(), r.bytes.size());
    const auto length = int32_t(r.bytes.size());
    settle(r);
    return length;
}

AndroidZip::ByteArray AndroidZip::loadZipFile(const std::string& assetPath, bool isNew) {
    int32_t length = 0;
    return loadZipFile(assetPath, isNew, length);
}

AndroidZip::ByteArray AndroidZip::loadZipFile(const std::string& assetPath, bool isNew, int32_t& length) {
    // A pooled read belongs on the main thread, since this pool has no lock. The worker reads
    // through ayncBuffer instead.
    return readInto(isNew ? nullptr : &state().buffer, assetPath, length);
}

int32_t AndroidZip::getFileLength(const std::string& assetPath) { return getAssetLength(assetPath); }

bool AndroidZip::hasZipFile(const std::string& assetPath) {
    return platform::ReaderLibrary::existsAsset(assetPath) != 0;
}

void AndroidZip::init(bool supportValue) {
    state().support = supportValue;
    JNIEnv* e = jni::env();
    // Releases the local references made below when init returns or throws.
    jni::LocalFrame frame(e);
    const std::string player = jni::playerActivityClass();
    constexpr const char* kOperation = "AndroidZip.init";
    jclass playerClass = jni::findClass(e, player);
    jfieldID field = e->GetStaticFieldID(playerClass, "currentActivity", "Landroid/app/Activity;");
    // Checked after each step because most JNI calls are not allowed while a Java exception is
    // pending.
    jni::check(e, kOperation);
    jobject activity = e->GetStaticObjectField(playerClass, field);
    jni::check(e, kOperation);
    // A static field can be null without raising an exception, so check alone would not notice a
    // missing activity.
    jni::requireObject(activity, player + ".currentActivity", kOperation);
    jclass activityClass = e->GetObjectClass(activity);
    jmethodID getAssets = e->GetMethodID(activityClass, "getAssets", "()Landroid/content/res/AssetManager;");
    jni::check(e, kOperation);
    jobject assets = e->CallObjectMethod(activity, getAssets);
    jni::check(e, kOperation);
    jni::requireObject(assets, "the asset manager of the current activity", kOperation);
    platform::ReaderLibrary::SetupAssetManager(e, assets);
    jni::check(e, kOperation);
}

std::string AndroidZip::moduleResource(const std::string& fileName) {
    std::string name = fileName;
    // Every dot becomes a slash, so the name must come without its extension: "ui/main.lua" would
    // turn into "ui/main/lua.lua".
    for (char& c : name)
        if (c == '.') c = '/';
    return name + ".lua";
}

std::string AndroidZip::moduleChunkName(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    // For "ui.main" the dot is at 2 and substr(3) gives "main"; a name without a dot is returned
    // whole. Modules that share a last part, such as "ui.main" and "shop.main", get the same chunk
    // name.
    return dot == std::string::npos ? fileName : fileName.substr(dot + 1);
}

std::vector<uint8_t> AndroidZip::readModule(const std::string& fileName) {
    const std::string resource = moduleResource(fileName);
    const int32_t length = getAssetLength(resource);
    if (length < 0) throw std::runtime_error("AndroidZip.require: cannot read " + resource + " for module " + fileName);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    const int32_t got = loadAsset(resource, bytes);
    if (got < 0) throw std::runtime_error("AndroidZip.require: cannot read " + resource + " for module " + fileName);
    // Trims the array when the read delivered fewer bytes than the length query announced.
    bytes.resize(size_t(got));
    return bytes;
}

void AndroidZip::unzip(std::string assetFilePath, bool isSave, std::string saveFilePath, Complete callback) {
    auto& s = state();
    // Finished but undelivered states count as busy too, because Update still needs the callback,
    // name and result. The refused request's callback is not called.
    if (const int32_t now = s.state.read(); now > STATE_NONE) {
        engine::logInfo("[AndroidZip] unzip state error:" + std::to_string(now));
        return;
    }
    if (!callback) throw std::invalid_argument("AndroidZip.unzip: a callback is needed");
    s.complete = std::move(callback);
    // Copied before the next line moves the string away. Update reads this copy, while the worker
    // reads the one in job.
    s.assetPath = assetFilePath;
    s.job.assetPath = std::move(assetFilePath);
    s.job.savePath = std::move(saveFilePath);
    // Published after the job fields are written: the worker reads them as soon as it sees state 1
    // or 3.
    s.state.publish(isSave ? STATE_UNZIP : STATE_READ_BUFF);
    try {
        s.worker.start(onRun);
    } catch (...) {
        // Without this rollback a failed thread start would leave the slot busy, and later unzip
        // calls would be refused.
        s.complete = nullptr;
        s.state.publish(STATE_NONE);
        throw;
    }
}

void AndroidZip::onRun(uint64_t self) {
    engine::Profiler::nameThread("packaged-asset worker");
    auto& s = state();
    for (;;) {
        const int32_t st = s.state.read();
        // An unwanted worker leaves only when no job is pending, so a published job is still
        // carried out.
        if (!s.worker.wanted(self) && st != STATE_READ_BUFF && st != STATE_UNZIP) return s.worker.leave(self);
        if (s.poll.count() > 0) std::this_thread::sleep_for(s.poll);
        else std::this_thread::yield();
        // Read again, since a job may have been published during the sleep.
        const int32_t job = s.state.read();
        if (job != STATE_READ_BUFF && job != STATE_UNZIP) continue;
        const AndroidZipJob taken = s.job;
        // Stays in force when readInto returns none, as neither branch below then runs.
        int32_t done = STATE_ERROR;
        ByteArray data;
        try {
            engine::ProfileScope slice("packaged read");
            int32_t length = 0;
            data = readInto(&s.ayncBuffer, taken.assetPath, length);
            if (data && job == STATE_READ_BUFF) {
                done = STATE_READ_BUFF_OK;
            } else if (data) {
                writeOut(taken.savePath, *data, length);
                // A copy-out delivers no data, so the reference to the pool's array is dropped
                // here.
                data.reset();
                done = STATE_UNZIP_OK;
            }
        } catch (...) {
            // An exception leaving the thread function would end the process, so a failed write
            // becomes STATE_ERROR instead.
            data.reset();
            done = STATE_ERROR;
        }
        // Stored before the publish, which is the main thread's signal that it may take the
        // result.
        s.ayncResultData = std::move(data);
        s.state.publish(done);
    }
}

void AndroidZip::Update() {
    auto& s = state();
    const int32_t st = s.state.read();
    if (st == STATE_NONE) {
        const auto now = static_cast<float>(engine::Time::realtimeSinceStartup());
        // Zero means the clock has not started; the first idle frame starts it. With lastTime at
        // 10, the release comes on the first idle frame after 190.
        if (s.lastTime == 0) s.lastTime = now;
        if (now - s.lastTime > kReleaseAfterSeconds) {
            s.buffer.release();
            s.ayncBuffer.release();
            s.ayncResultData.reset();
            s.wwwDataCache.dropTaken();
            s.lastTime = now;
        }
        return;
    }
    // In states 1 and 3 the worker still owns the job and result, so nothing is touched.
    if (st != STATE_READ_BUFF_OK && st != STATE_UNZIP_OK && st != STATE_ERROR) return;
    ByteArray data = std::move(s.ayncResultData);
    s.ayncResultData.reset();
    Complete cb = std::move(s.complete);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    s.complete = nullptr;
    // A copy, because the callback may call unzip, which overwrites s.assetPath.
    const std::string name = s.assetPath;
    // The slot is free before the script runs, so the callback may start the next job.
    s.state.publish(STATE_NONE);
    if (!cb) return;
    if (st == STATE_READ_BUFF_OK) cb(name, "", std::move(data));
    else if (st == STATE_UNZIP_OK) cb(name, "", nullptr);
    else cb(name, "error", nullptr);
}

}  // namespace moon::resources
