// Misc: the transcode job runner. One class-wide job slot and one worker thread per process run
// either a transcode of an asset bundle (sprite descriptions, and the last texture decoded from
// ASTC through the native decoder or passed through) or a whole-file read into the shared work
// buffer. Every Misc component's per-frame tick delivers a finished job to the class-wide
// callback of its kind, on the main thread.
//
//   Misc::init(create, decompress, decompressSize, dec, dech);   // USINIT::init does this
//   auto* misc = go->AddComponent<Misc>();
//   misc->read("a.bundle", "tag", "out.raw", /*flag=*/false, /*num=*/4,
//              [](std::optional<std::string> error, std::string tag, std::shared_ptr<MiscInfo> info) { ... });
//
// States: 0 idle; 1 / 15 transcode of a file / in-memory bundle, then 2 done or 3 failed;
// 4 file read to an array, then 5 or 6; 7 file read to a native address, then 8 or 9.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/job_state.h"
#include "engine/worker_slot.h"
#include "engine/object.h"
#include "resources/bundle_transcoder.h"
#include "transcode/misc_job.h"

namespace moon::transcode {

class Misc : public engine::Behaviour, public resources::BundleTranscoder {
public:
    using Complete = std::function<void(std::optional<std::string> error, std::string tag, std::shared_ptr<MiscInfo> info)>;
    using CompleteFile = std::function<void(std::optional<std::string> error, std::string tag, ByteArray bytes)>;
    using CompleteFileIntPtr =
        std::function<void(std::optional<std::string> error, std::string tag, void* address, int32_t size)>;

    static constexpr int32_t MAX_BUFF_SIZE = MiscConstants::MAX_BUFF_SIZE;
    static constexpr std::chrono::milliseconds kPoll{10};

    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kReadBundleFile = 1;
    static constexpr int32_t kReadBundleBuffer = 15;
    static constexpr int32_t kTranscodeDone = 2;
    static constexpr int32_t kTranscodeFailed = 3;
    static constexpr int32_t kReadFile = 4;
    static constexpr int32_t kReadFileDone = 5;
    static constexpr int32_t kReadFileFailed = 6;
    static constexpr int32_t kReadFileIntPtr = 7;
    static constexpr int32_t kReadFileIntPtrDone = 8;
    static constexpr int32_t kReadFileIntPtrFailed = 9;

    // Class-wide, main thread, while no job runs: replaces the five operations. Later jobs take
    // a copy when they are accepted.
    static void init(CreateFileFn createMethod, US::StreamDecompressFn decompress,
                     US::StreamDecompressSizeFn decompressSize, DecodeFn decMethod, DecodeFn dechMethod);

    // Main thread. False with "[MISC READ ERROR] state:N" / "[MISC READ FILE ERROR] state:N"
    // while the slot is taken; otherwise the job is accepted.
    bool read(std::string str, std::string str2, std::optional<std::string> str3, bool flag, int32_t num,
              Complete complete);
    // The bundle bytes are copied at the call: the caller may reuse its array at once.
    bool readBuffer(const ByteArray& buf, std::string str2, std::optional<std::string> str3, bool flag, int32_t num,
                    Complete complete);
    bool readFile(std::string str, std::string str2, CompleteFile complete);
    bool readFileIntPtr(std::string str, std::string str2, CompleteFileIntPtr complete);

    // resources::BundleTranscoder, for packaged reads.
    std::optional<std::string> transcodeBuffer(const ByteArray& buf, const std::string& str2,
                                               const std::optional<std::string>& str3, bool flag, int32_t num,
                                               std::shared_ptr<Completion> complete) override;
    // Wraps a transcode completion for transcodeBuffer.
    static std::shared_ptr<Completion> completion(Complete complete);

    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

    struct State;
    static State& state();
    // Ends the worker (waiting for its step) and puts the class back as new, for tests.
    static void reset();
    // True when no worker is left within the limit (process end).
    static bool waitForWorker(std::chrono::milliseconds limit);

private:
    static void onRun(uint64_t self);
    static bool accept(MiscJob job, const char* busyText);
};

struct Misc::State {
    // Main thread only: what init stored, the callbacks, and the dispatch's own fields.
    MiscOperations ops;
    Complete callback;
    CompleteFile callbackFile;
    CompleteFileIntPtr callbackFileIntPtr;
    std::string path2;
    int32_t textureFormat = 0;
    std::shared_ptr<MiscInfo> tempInfo = std::make_shared<MiscInfo>();
    ByteArray pinned;  // the array whose address the last native-address read handed out
    void* pObject = nullptr;

    // Main thread writes while idle, then publishes a busy state.
    MiscJob job;
    engine::JobState state{kIdle};
    // The worker writes, then publishes a done or failed state.
    MiscResult result;
    // Worker only (the dispatch reads the buffer only through result.bytes).
    MiscBuffer work;

    // The worker's sleep between polls; load tests shorten it (0: yield only). Main thread,
    // before the first job.
    std::chrono::milliseconds poll = kPoll;

    // The one worker; OnDestroy and OnApplicationQuit ask it to leave.
    engine::WorkerSlot worker;
};

}  // namespace moon::transcode
