// The downloader's class-wide state: one job slot for the whole process, handed between the
// main thread and the worker by the state number. The side that hands over writes its part
// first (the job, or the result) and stores state with release; the other side loads state
// with acquire first.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/job_state.h"
#include "engine/worker_slot.h"

namespace moon::resources {

struct WebDownloadSettings {
    // PEM bundle of trusted roots; empty means the system's store. The certificate chain and
    // the host name are always checked.
    std::string caFile;
    // A connection not made in this time, or a transfer that moves no byte for stallSeconds,
    // fails the job.
    long connectTimeoutSeconds = 30;
    long stallSeconds = 300;
    // On: one write per block the HTTP client hands over; every received byte still reaches
    // the file before the next block is read, and loadedSize advances with each write.
    // Off: 1024-byte chunks through buffer, each written and flushed on its own, which costs
    // about half the throughput on loopback.
    bool writePerBlock = true;
};

// What a job takes at hand-over: written by Download while the slot is idle, published with
// the running state, and copied by the worker before it starts.
struct WebDownloadJob {
    std::string _webPath;
    std::string _savePath;
    bool _resumeBroken = false;
    WebDownloadSettings settings;
};

// What a job reports while it runs: advisory values the main thread reads for progress while
// the worker writes them.
struct WebDownloadProgress {
    std::atomic<int32_t> loadedSize{0};
    std::atomic<int32_t> totalSize{0};
};

// How a job ended: no error and the file's size, or the failure's text.
struct WebDownloadResult {
    std::optional<std::string> error;
    int32_t fileSize = 0;
};

// Request headers, fixed at class initialisation.
struct WebDownloadHeaders {
    const std::string _userAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:5.0) Gecko/20100101 Firefox/5.0";
    const std::string _accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    const std::string _acceptLanguage = "en-us,en;q=0.5";
    const std::string _acceptCharset = "ISO-8859-1,utf-8;q=0.7,*;q=0.7";
    const std::string _acceptEncoding = "gzip";
};

// The worker's copy buffers, allocated once and reused by every job.
struct WebDownloadBuffers {
    static constexpr size_t kBufferSize = 1024;
    std::array<uint8_t, kBufferSize> buffer{};
    // Stages decoded bodies instead of buffer when settings.writePerBlock is on; sized once.
    std::vector<uint8_t> blockBuffer;
};

struct WebDownloadState {
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kDone = 3;
    static constexpr int32_t kFailed = 4;

    const WebDownloadHeaders headers{};

    // Main thread writes while kIdle, then publishes kRunning.
    WebDownloadJob job;
    engine::JobState state{kIdle};
    // The worker writes while kRunning.
    WebDownloadProgress progress;
    // The worker writes, then publishes kDone or kFailed; the main thread reads after it sees
    // either, then publishes kIdle.
    WebDownloadResult result;
    // Worker only.
    WebDownloadBuffers buffers;

    // The one worker; OnDestroy and OnApplicationQuit ask it to leave.
    engine::WorkerSlot worker;

    // Copied into each job by Download; change them only while state is 0.
    WebDownloadSettings settings;
};

}  // namespace moon::resources
