// WebDownload: the job slot hand-over, the worker loop and the per-frame tick.
#include "resources/web_download.h"

#include <exception>
#include <thread>

#include "engine/log.h"
#include "engine/profiler.h"
#include "resources/web_download_job.h"

namespace moon::resources {

WebDownloadState& WebDownload::state() {
    // Never destroyed: a worker may still be polling while the process exits.
    static auto* s = new WebDownloadState;
    return *s;
}

void WebDownload::reset() {
    auto& s = state();
    // The worker must be gone before the slot is cleared: it reads job and writes result and
    // progress without a lock, relying only on the state number.
    s.worker.stopAndJoin();
    s.job = WebDownloadJob{};
    s.result = WebDownloadResult{};
    s.progress.loadedSize.store(0, std::memory_order_relaxed);
    s.progress.totalSize.store(0, std::memory_order_relaxed);
    s.settings = WebDownloadSettings{};
    s.state.publish(WebDownloadState::kIdle);
}

bool WebDownload::Download(std::string webPath, std::string savePath, Complete complete, Progress progress,
                           bool resumeBroken) {
    auto& s = state();
    // kRunning, kDone and kFailed all lie above kIdle, so a finished job whose result Update has
    // not yet collected also refuses a new one. The callbacks are replaced only after this check,
    // so a refused call leaves the current ones in place.
    if (s.state.read() > WebDownloadState::kIdle) {
        engine::logError("[WebDownload loading ERROR:] WebDownload loading");
        return false;
    }
    callback = std::move(complete);
    progressCallback = std::move(progress);
    s.worker.joinLeft();

    s.job._savePath = std::move(savePath);
    s.job._webPath = std::move(webPath);
    s.job._resumeBroken = resumeBroken;
    s.job.settings = s.settings;
    // Published last: the worker copies the job as soon as it sees kRunning, so each field has to
    // be written before this.
    s.state.publish(WebDownloadState::kRunning);

    try {
        s.worker.start(onRun);
    } catch (...) {
        // Without a worker nobody would ever move the state on from kRunning, and each later
        // Download would be refused as busy.
        s.state.publish(WebDownloadState::kIdle);
        throw;
    }
    return true;
}

// Polls for kRunning, runs the job, publishes the outcome and goes back to polling. A stop request
// is looked at only between jobs, so it never cuts a transfer short.
void WebDownload::onRun(uint64_t self) {
    engine::Profiler::nameThread("download worker");
    auto& s = state();
    for (;;) {
        // A job handed over just before the stop request still runs.
        if (!s.worker.wanted(self) && s.state.read() != WebDownloadState::kRunning) return s.worker.leave(self);
        std::this_thread::sleep_for(kPoll);
        if (s.state.read() != WebDownloadState::kRunning) continue;
        // The job is ours from here until the result is published; the main thread keeps off.
        const WebDownloadJob job = s.job;
        WebDownloadResult result;
        // Failures become text in the result, because an exception leaving the thread function
        // would terminate the process.
        try {
            engine::ProfileScope slice("download transfer");
            result = runWebDownloadJob(job, s.headers, s.progress, s.buffers);
        } catch (const std::exception& e) {
            result.error = e.what();
        } catch (...) {
            result.error = "error";
        }
        const bool failed = result.error.has_value();
        // The result goes in before the state changes; once kDone or kFailed is visible, Update
        // may read it.
        s.result = std::move(result);
        s.state.publish(failed ? WebDownloadState::kFailed : WebDownloadState::kDone);
    }
}

void WebDownload::Update() {
    engine::ProfileScope slice("download tick");
    auto& s = state();
    switch (s.state.read()) {
        case WebDownloadState::kDone: {
            const int32_t size = s.result.fileSize;
            // The size is taken out first, and the slot is freed before the callback runs, so a
            // Download called from inside the callback is accepted and may overwrite the result.
            s.state.publish(WebDownloadState::kIdle);
            // A copy: the callback may start the next download, which replaces it.
            if (auto cb = callback) cb(std::nullopt, size);
            break;
        }
        case WebDownloadState::kFailed: {
            std::string text = s.result.error.value_or("error");
            s.state.publish(WebDownloadState::kIdle);
            if (auto cb = callback) cb(std::move(text), -1);
            break;
        }
        case WebDownloadState::kRunning:
            // The two counters are loaded separately and without ordering, so a pair may mix two
            // moments. The total is -1 when the server announced no length.
            if (progressCallback)
                progressCallback(s.progress.loadedSize.load(std::memory_order_relaxed),
                                 s.progress.totalSize.load(std::memory_order_relaxed));
            break;
        default:
            break;
    }
}

bool WebDownload::waitForWorker(std::chrono::milliseconds limit) { return state().worker.stopAndWait(limit, kPoll); }

// This only asks and does not wait, so the main thread is not held up by a running transfer.
void WebDownload::OnDestroy() { state().worker.stop(); }

void WebDownload::OnApplicationQuit() { state().worker.stop(); }

}  // namespace moon::resources
