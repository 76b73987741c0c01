// The downloader's class-wide state: one job slot for the whole process, handed between the
// main thread and the worker by the state number. The side that hands over writes its fields
// first and stores state with release; the other side loads state with acquire first.
#pragma once

#include <array>
#include <atomic>

#include "engine/job_state.h"
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/job_state.h"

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

struct WebDownloadState {
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kDone = 3;
    static constexpr int32_t kFailed = 4;
    static constexpr size_t kBufferSize = 1024;

    // Request headers, fixed at class initialisation.
    const std::string _userAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:5.0) Gecko/20100101 Firefox/5.0";
    const std::string _accept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    const std::string _acceptLanguage = "en-us,en;q=0.5";
    const std::string _acceptCharset = "ISO-8859-1,utf-8;q=0.7,*;q=0.7";
    const std::string _acceptEncoding = "gzip";

    // The job, written by Download while state is 0.
    std::string _webPath;
    std::string _savePath;
    bool _resumeBroken = false;

    engine::JobState state{kIdle};
    // Written by the worker before it publishes 3 or 4.
    std::optional<std::string> error;
    int32_t fileSize = 0;
    // Read by the main thread for progress while the worker writes them: advisory values.
    std::atomic<int32_t> loadedSize{0};
    std::atomic<int32_t> totalSize{0};

    std::array<uint8_t, kBufferSize> buffer{};
    // Stages decoded bodies instead of buffer when settings.writePerBlock is on; sized once.
    std::vector<uint8_t> blockBuffer;

    // Identity of the live worker, 0 when there is none; clearing it asks the worker to end.
    std::atomic<uint64_t> thread{0};
    // Identity of the last worker that left its loop (written by it as it leaves).
    std::atomic<uint64_t> exited{0};
    // Main thread only.
    std::thread handle;
    uint64_t lastWorker = 0;

    // Read by the worker at the start of each job; change them only while state is 0.
    WebDownloadSettings settings;
};

}  // namespace moon::resources
