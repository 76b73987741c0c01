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
    s.thread.store(0, std::memory_order_release);
    if (s.handle.joinable()) s.handle.join();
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
    if (s.state.read() > WebDownloadState::kIdle) {
        engine::logError("[WebDownload loading ERROR:] WebDownload loading");
        return false;
    }
    callback = std::move(complete);
    progressCallback = std::move(progress);
    // A worker that was asked to end has no job left (the slot is idle), so it leaves within
    // one poll; waiting for it keeps a single worker on the slot.
    if (s.thread.load(std::memory_order_acquire) == 0 && s.handle.joinable()) s.handle.join();

    s.job._savePath = std::move(savePath);
    s.job._webPath = std::move(webPath);
    s.job._resumeBroken = resumeBroken;
    s.job.settings = s.settings;
    s.state.publish(WebDownloadState::kRunning);

    if (s.thread.load(std::memory_order_acquire) != 0) return true;
    const uint64_t self = ++s.lastWorker;
    s.thread.store(self, std::memory_order_release);
    try {
        s.handle = std::thread(onRun, self);
    } catch (...) {
        s.thread.store(0, std::memory_order_release);
        s.state.publish(WebDownloadState::kIdle);
        throw;
    }
    return true;
}

void WebDownload::onRun(uint64_t self) {
    engine::Profiler::nameThread("download worker");
    auto& s = state();
    for (;;) {
        // A job handed over just before the stop request still runs.
        if (s.thread.load(std::memory_order_acquire) != self &&
            s.state.read() != WebDownloadState::kRunning) {
            s.exited.store(self, std::memory_order_release);
            return;
        }
        std::this_thread::sleep_for(kPoll);
        if (s.state.read() != WebDownloadState::kRunning) continue;
        // The job is ours from here until the result is published; the main thread keeps off.
        const WebDownloadJob job = s.job;
        WebDownloadResult result;
        try {
            engine::ProfileScope slice("download transfer");
            result = runWebDownloadJob(job, s.headers, s.progress, s.buffers);
        } catch (const std::exception& e) {
            result.error = e.what();
        } catch (...) {
            result.error = "error";
        }
        const bool failed = result.error.has_value();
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
            if (progressCallback)
                progressCallback(s.progress.loadedSize.load(std::memory_order_relaxed),
                                 s.progress.totalSize.load(std::memory_order_relaxed));
            break;
        default:
            break;
    }
}

bool WebDownload::waitForWorker(std::chrono::milliseconds limit) {
    auto& s = state();
    s.thread.store(0, std::memory_order_release);
    if (!s.handle.joinable()) return true;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (s.exited.load(std::memory_order_acquire) != s.lastWorker) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kPoll);
    }
    s.handle.join();
    return true;
}

void WebDownload::OnDestroy() { state().thread.store(0, std::memory_order_release); }

void WebDownload::OnApplicationQuit() { state().thread.store(0, std::memory_order_release); }

}  // namespace moon::resources
