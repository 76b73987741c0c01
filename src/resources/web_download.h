// WebDownload: a component that fetches one remote file over HTTP or HTTPS into a local path
// on a worker thread, with an optional resume of a partial file, one retry, gzip/deflate
// decoding and a size check against a HEAD probe. Progress and the result reach the two
// callbacks given to Download from the component's per-frame tick, on the main thread.
//
// All transfer state is class-wide: one job at a time per process. The worker is created by
// the first Download, polls every 10 ms, and ends once a component is destroyed or the
// application quits (after the job it was given, if any).
//
//   auto* dl = go->AddComponent<WebDownload>();
//   dl->Download(url, path, [](std::optional<std::string> error, int32_t size) { ... },
//                [](int32_t loaded, int32_t total) { ... }, /*resumeBroken=*/true);
//
// The completion receives (none, size) on success and (error text, -1) on failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/object.h"
#include "resources/web_download_state.h"

namespace moon::resources {

class WebDownload : public engine::Behaviour {
public:
    using Complete = std::function<void(std::optional<std::string> error, int32_t size)>;
    using Progress = std::function<void(int32_t loaded, int32_t total)>;

    static constexpr std::chrono::milliseconds kPoll{10};

    // Main thread. False, with the busy error line, while a job runs or its result waits for
    // a tick; otherwise takes the job and returns true.
    bool Download(std::string webPath, std::string savePath, Complete complete, Progress progress,
                  bool resumeBroken);

    // Delivers a finished job to this instance's callback, or progress while one runs.
    void Update() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

    // The class-wide state (tests read it; settings are changed only while no job runs).
    static WebDownloadState& state();
    static WebDownloadSettings& settings() { return state().settings; }
    // Ends the worker, waiting for a job it runs, and clears the job slot: a fresh class.
    static void reset();
    // At process end: asks the worker to end and joins it when it leaves within limit (a job
    // still running is left to the process exit). True when no worker is left.
    static bool waitForWorker(std::chrono::milliseconds limit);

private:
    static void onRun(uint64_t self);

    Complete callback;
    Progress progressCallback;
};

}  // namespace moon::resources
