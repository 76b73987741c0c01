// Misc: the job slot hand-over, the worker loop and the per-frame dispatch.
#include "transcode/misc.h"

#include <exception>

#include "engine/log.h"
#include "engine/profiler.h"

namespace moon::transcode {

// Runs one job at a time through a single class-wide slot. A read method fills a MiscJob on the
// main thread, accept publishes a busy state, and onRun on the worker takes the job, stores a
// result and publishes done or failed. Update then collects the result, returns the slot to idle
// and calls the callback. The published state decides which thread may touch the job and result
// fields, so data is written before the state that hands it over.
Misc::State& Misc::state() {
    // Never destroyed: a worker may still be polling while the process exits.
    static auto* s = new State;
    return *s;
}

// The worker is joined before anything is cleared, because it uses the job, result and work buffer
// without a lock.
void Misc::reset() {
    auto& s = state();
    s.worker.stopAndJoin();
    s.ops = MiscOperations{};
    s.callback = nullptr;
    s.callbackFile = nullptr;
    s.callbackFileIntPtr = nullptr;
    s.path2.clear();
    s.textureFormat = 0;
    s.tempInfo = std::make_shared<MiscInfo>();
    s.pinned.reset();
    s.pObject = nullptr;
    s.job = MiscJob{};
    s.result = MiscResult{};
    s.work = MiscBuffer{};
    s.poll = kPoll;
    s.state.publish(kIdle);
}

void Misc::init(CreateFileFn createMethod, US::StreamDecompressFn decompress, US::StreamDecompressSizeFn decompressSize,
                DecodeFn decMethod, DecodeFn dechMethod) {
    auto& s = state();
    s.ops.create = std::move(createMethod);
    s.ops.dec = std::move(decMethod);
    s.ops.dech = std::move(dechMethod);
    // Copied here and moved only below, since both the runner's set and the class-wide set need
    // the two functions.
    s.ops.bundle.StreamDecompress = decompress;
    s.ops.bundle.StreamDecompressSize = decompressSize;
    // The bundle reader's class-wide operations too, for readers outside the runner.
    US::BF::classwide().StreamDecompress = std::move(decompress);
    US::BF::classwide().StreamDecompressSize = std::move(decompressSize);
}

// Returns false, after logging the state, while a job runs or a finished one still waits for
// Update.
bool Misc::accept(MiscJob job, const char* busyText) {
    auto& s = state();
    if (const int32_t now = s.state.read(); now > kIdle) {
        engine::logError(std::string(busyText) + std::to_string(now));
        return false;
    }
    s.worker.joinLeft();
    // Read before the job is moved into the slot.
    const int32_t busy = job.state;
    // The job carries its own copy of the operations, so a later init affects only jobs accepted
    // after it; the expansion limit is likewise fixed at this moment.
    job.ops = s.ops;
    job.ops.bundle.maxExpandedBytes = US::BF::classwide().maxExpandedBytes;
    s.job = std::move(job);
    // Published only after the job is stored: a worker that is still polling may take it as soon
    // as the state turns busy.
    s.state.publish(busy);
    try {
        s.worker.start(onRun);
    } catch (...) {
        // Without a worker nothing would end the busy state, so the slot is given back before the
        // error goes on to the caller.
        s.state.publish(kIdle);
        throw;
    }
    return true;
}

namespace {
constexpr const char* kBusyRead = "[MISC READ ERROR] state:";
constexpr const char* kBusyReadFile = "[MISC READ FILE ERROR] state:";
}  // namespace

bool Misc::read(std::string str, std::string str2, std::optional<std::string> str3, bool flag, int32_t num,
                Complete complete) {
    // Checked before path2 and the callback are replaced, as those still belong to the job in the
    // slot; accept with an empty job then just logs and refuses. The other read methods follow the
    // same order.
    if (state().state.read() > kIdle) return accept({}, kBusyRead);
    MiscJob job;
    job.state = kReadBundleFile;
    job._flag = flag;
    job._num = num;
    job.path = std::move(str);
    job.path3 = std::move(str3);
    state().path2 = std::move(str2);
    state().callback = std::move(complete);
    return accept(std::move(job), kBusyRead);
}

bool Misc::readBuffer(const ByteArray& buf, std::string str2, std::optional<std::string> str3, bool flag, int32_t num,
                      Complete complete) {
    if (state().state.read() > kIdle) return accept({}, kBusyRead);
    MiscJob job;
    job.state = kReadBundleBuffer;
    job._flag = flag;
    job._num = num;
    // A copy: the caller's array (a pooled one, often) may be refilled while the job parses.
    if (buf) job.fileBuffer = std::make_shared<const std::vector<uint8_t>>(*buf);
    job.path3 = std::move(str3);
    state().path2 = std::move(str2);
    state().callback = std::move(complete);
    return accept(std::move(job), kBusyRead);
}

bool Misc::readFile(std::string str, std::string str2, CompleteFile complete) {
    if (state().state.read() > kIdle) return accept({}, kBusyReadFile);
    MiscJob job;
    job.state = kReadFile;
    job.path = std::move(str);
    state().path2 = std::move(str2);
    state().callbackFile = std::move(complete);
    return accept(std::move(job), kBusyReadFile);
}

bool Misc::readFileIntPtr(std::string str, std::string str2, CompleteFileIntPtr complete) {
    if (state().state.read() > kIdle) return accept({}, kBusyReadFile);
    MiscJob job;
    job.state = kReadFileIntPtr;
    job.path = std::move(str);
    state().path2 = std::move(str2);
    state().callbackFileIntPtr = std::move(complete);
    return accept(std::move(job), kBusyReadFile);
}

namespace {
struct MiscCompletion final : resources::BundleTranscoder::Completion {
    Misc::Complete fn;
    void fail(const std::string& error, const std::string& tag) override {
        // Calls a copy, so the callable outlives the call even if fn is replaced during it.
        if (auto f = fn) f(error, tag, nullptr);
    }
};
}  // namespace

std::shared_ptr<resources::BundleTranscoder::Completion> Misc::completion(Complete complete) {
    auto c = std::make_shared<MiscCompletion>();
    c->fn = std::move(complete);
    return c;
}

std::optional<std::string> Misc::transcodeBuffer(const ByteArray& buf, const std::string& str2,
                                                 const std::optional<std::string>& str3, bool flag, int32_t num,
                                                 std::shared_ptr<Completion> complete) {
    // A completion of another type gives null here, and the job is then started with an empty
    // callback.
    auto* mine = dynamic_cast<MiscCompletion*>(complete.get());
    // No value means the job was accepted; its outcome arrives later through the callback.
    if (readBuffer(buf, str2, str3, flag, num, mine ? mine->fn : Complete{})) return std::nullopt;
    // Refused only while the slot is taken, which only this thread can end.
    return kBusyRead + std::to_string(state().state.read());
}

// Polls the state until this worker is no longer wanted and no job is pending. Exceptions from a
// job become an error text in its result, so a failing job does not end the loop.
void Misc::onRun(uint64_t self) {
    engine::Profiler::nameThread("transcode worker");
    auto& s = state();
    const auto busy = [](int32_t st) {
        return st == kReadBundleFile || st == kReadBundleBuffer || st == kReadFile || st == kReadFileIntPtr;
    };
    for (;;) {
        // A job handed over just before the stop request still runs.
        if (!s.worker.wanted(self) && !busy(s.state.read())) return s.worker.leave(self);
        if (s.poll.count() > 0) std::this_thread::sleep_for(s.poll);
        else std::this_thread::yield();
        const int32_t st = s.state.read();
        if (!busy(st)) continue;
        const bool transcode = st == kReadBundleFile || st == kReadBundleBuffer;
        // The busy state gives the worker sole use of the slot's job until it publishes the
        // outcome.
        MiscJob job = std::move(s.job);
        s.job = MiscJob{};  // the in-memory bundle goes as soon as the reader has it
        MiscResult result;
        try {
            engine::ProfileScope slice(transcode ? "transcode job" : "transcode file read");
            result = transcode ? runTranscode(job, s.work) : runFileRead(job, s.work);
        } catch (const std::exception& e) {
            // Drops anything filled in before the failure, so that only the error is delivered.
            result = MiscResult{};
            result.error = e.what();
        } catch (...) {
            result = MiscResult{};
            result.error = "error";
        }
        // Taken before the move, which leaves the local result unfit to ask.
        const bool failed = result.error.has_value();
        s.result = std::move(result);
        int32_t done;
        if (transcode) done = failed ? kTranscodeFailed : kTranscodeDone;
        else if (st == kReadFile) done = failed ? kReadFileFailed : kReadFileDone;
        else done = failed ? kReadFileIntPtrFailed : kReadFileIntPtrDone;
        // Comes last, since Update may take the result as soon as it sees this state.
        s.state.publish(done);
    }
}

// With several components, the first one to tick after a job ends delivers it and frees the slot
// for all of them.
void Misc::Update() {
    auto& s = state();
    const int32_t st = s.state.read();
    if (st == kIdle || st == kReadBundleFile || st == kReadBundleBuffer || st == kReadFile || st == kReadFileIntPtr)
        return;
    engine::ProfileScope slice("transcode tick");
    MiscResult r = std::move(s.result);
    s.result = MiscResult{};
    // A copy, because a callback that starts the next job overwrites path2.
    const std::string tag = s.path2;
    // The slot is free before any script runs, so the callback may start the next job.
    switch (st) {
        case kTranscodeDone: {
            // A transcode that sets no format leaves the earlier one in place, and that one is
            // reported below.
            if (r.textureFormatSet) s.textureFormat = r.textureFormat;
            // The same MiscInfo is refilled for each successful transcode, so a receiver that kept
            // the pointer sees its contents change with the next one.
            MiscInfo& info = *s.tempInfo;
            info.a = r.a;
            info.b = r.b;
            info.bytes = std::move(r.bytes);
            info.list = std::move(r.desList);
            info.flag = r.flag2;
            info.textureFormat = s.textureFormat;
            auto info_ = s.tempInfo;
            // Copied before the call, since starting another job from inside the callback replaces
            // the stored function while it would still be running.
            auto cb = s.callback;
            s.state.publish(kIdle);
            if (cb) cb(std::nullopt, tag, info_);
            break;
        }
        case kTranscodeFailed: {
            auto cb = s.callback;
            s.state.publish(kIdle);
            if (cb) cb(r.error.value_or("error"), tag, nullptr);
            break;
        }
        case kReadFileDone: {
            auto cb = s.callbackFile;
            s.state.publish(kIdle);
            if (cb) cb(std::nullopt, tag, std::move(r.bytes));
            break;
        }
        case kReadFileFailed: {
            auto cb = s.callbackFile;
            s.state.publish(kIdle);
            if (cb) cb(r.error.value_or("error"), tag, nullptr);
            break;
        }
        case kReadFileIntPtrDone: {
            // The pin keeps the array (and so the address) until the next native-address read
            // hands out another one.
            s.pinned = std::move(r.bytes);
            // Must follow the move into pinned, which owns the bytes the address points to; a
            // result without bytes gives a null address.
            s.pObject = s.pinned ? s.pinned->data() : nullptr;
            auto cb = s.callbackFileIntPtr;
            void* address = s.pObject;
            s.state.publish(kIdle);
            if (cb) cb(std::nullopt, tag, address, r.fileSize);
            break;
        }
        case kReadFileIntPtrFailed: {
            auto cb = s.callbackFileIntPtr;
            s.state.publish(kIdle);
            if (cb) cb(r.error.value_or("error"), tag, nullptr, 0);
            break;
        }
        default:
            break;
    }
}

bool Misc::waitForWorker(std::chrono::milliseconds limit) { return state().worker.stopAndWait(limit, kPoll); }

// Stops the class-wide worker, whichever component is destroyed. A job already published still
// runs, because onRun does not leave while the state is busy, and accept asks for a worker again
// with the next job.
void Misc::OnDestroy() { state().worker.stop(); }

void Misc::OnApplicationQuit() { state().worker.stop(); }

}  // namespace moon::transcode
