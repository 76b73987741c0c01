// AndroidZip: resources read by relative name, preferring the updated copy in the persistent
// directory over the one shipped in the application package. Reads are synchronous on the
// calling thread (into a pooled or a new array) or asynchronous on a worker thread polling every
// 30 ms, whose result reaches the job's callback at the next per-frame tick of any AndroidZip
// component; a job can also copy a resource out into a file.
//
// A length query leaves the fetched bytes in a cache that the next read of the same name takes,
// so a query followed by a read fetches once. The read pools are released when the client has
// been idle for more than 180 s.
//
//   auto len = AndroidZip::getFileLength("ui/main.lua");
//   auto bytes = AndroidZip::loadZipFile("ui/main.lua", /*isNew=*/false);  // pooled: use len
//   zip->unzip("data/a.bundle", false, "", [](auto name, std::string error, auto data) { ... });
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/job_state.h"
#include "engine/worker_slot.h"
#include "engine/object.h"
#include "resources/cache_memory.h"
#include "resources/fetch_cache.h"

namespace moon::resources {

class AndroidZip : public engine::Behaviour {
public:
    using ByteArray = CacheMemory::ByteArray;
    // (resource name, error text: "" or "error", data or none).
    using Complete = std::function<void(std::optional<std::string> name, std::string error, ByteArray data)>;

    static constexpr int32_t STATE_NONE = 0;
    static constexpr int32_t STATE_READ_BUFF = 1;
    static constexpr int32_t STATE_READ_BUFF_OK = 2;
    static constexpr int32_t STATE_UNZIP = 3;
    static constexpr int32_t STATE_UNZIP_OK = 4;
    static constexpr int32_t STATE_ERROR = 5;
    static constexpr std::chrono::milliseconds kPoll{30};
    static constexpr double kReleaseAfterSeconds = 180;

    // Stores support, then hands the package's asset manager (from the current activity of the
    // engine's player activity class) to the reader library. Raises when there is no Java VM or a
    // call fails; support is stored first either way.
    static void init(bool supportValue);
    // The reader library's answer; false before init.
    static bool hasZipFile(const std::string& assetPath);
    // Length of the resource, -1 when it cannot be fetched (logged "获取资源长度失败！" + name).
    static int32_t getFileLength(const std::string& assetPath);
    // The resource in a new array of exactly its length (isNew) or in the main-thread pool's
    // array for its length; none when it cannot be fetched.
    static ByteArray loadZipFile(const std::string& assetPath, bool isNew);
    // The same with the length read, for callers that need it; -1 and none on failure.
    static ByteArray loadZipFile(const std::string& assetPath, bool isNew, int32_t& length);

    // Main thread. Starts an asynchronous read (isSave false) or copy-out into saveFilePath. While
    // a job runs or waits for delivery: logs "[AndroidZip] unzip state error:" + state and
    // starts nothing. A missing callback is refused (std::invalid_argument) and changes nothing.
    void unzip(std::string assetFilePath, bool isSave, std::string saveFilePath, Complete callback);

    // The packaged module behind `require` of a dotted name: the resource name it reads
    // ("ui.main" -> "ui/main.lua"), its chunk name ("main"), and its bytes (raises when it
    // cannot be fetched). Whether it already ran is kept in requireCache.
    static std::string moduleResource(const std::string& fileName);
    static std::string moduleChunkName(const std::string& fileName);
    static std::vector<uint8_t> readModule(const std::string& fileName);

    // Delivers a finished job; releases the pools after 180 s of idle frames.
    void Update() override;

    struct State;
    static State& state();
    // Ends the worker (waiting for its step) and puts the class back as new, for tests.
    static void reset();

    // The steps behind the operations above, with the pool they read into (tests use them).
    static int32_t getAssetLength(const std::string& fileName);
    static int32_t loadAsset(const std::string& fileName, std::span<uint8_t> data);
    // Where a resource is fetched from: the persistent copy as "file:///" + path when it
    // exists, else the streaming location.
    static std::string locate(const std::string& fileName);

private:
    static void onRun(uint64_t self);
};

// What a job takes at hand-over: written by unzip while idle, published with state 1 or 3.
struct AndroidZipJob {
    std::string assetPath;
    std::string savePath;
};

struct AndroidZip::State {
    // Main thread only.
    bool support = false;
    CacheMemory buffer;  // main-thread reads
    std::map<std::string, bool> requireCache;
    float lastTime = 0;
    // The job's callback and name travel with it: whichever component ticks first delivers.
    Complete complete;
    std::string assetPath;

    // Main thread writes while idle, then publishes 1 or 3.
    AndroidZipJob job;
    engine::JobState state{STATE_NONE};
    // The worker writes before it publishes 2; the main thread takes it after it sees 2.
    ByteArray ayncResultData;
    // The worker's pool; touched by the main thread only while no job is pending (idle release).
    CacheMemory ayncBuffer;

    // Both threads; guarded by its own lock.
    FetchCache wwwDataCache;

    // The worker's sleep between polls; load tests shorten it (0: yield only).
    std::chrono::milliseconds poll = kPoll;

    // The one worker; only reset() ends it.
    engine::WorkerSlot worker;
};

}  // namespace moon::resources
