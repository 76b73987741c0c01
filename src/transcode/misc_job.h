// The two job steps of the transcode runner: what a job takes at hand-over, what it ends with,
// and the steps themselves, which run on the worker and touch nothing shared but the work
// buffer the worker owns while a job runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcode/bundle_file.h"
#include "transcode/misc_info.h"

namespace moon::transcode {

using ByteArray = std::shared_ptr<std::vector<uint8_t>>;

// The operations handed to Misc.init (CREATE_FILE, DEC, DECH), in the registry's forms.
using CreateFileFn = std::function<void(std::string filePath, ByteArray content)>;
using DecodeFn = std::function<void(ByteArray a, int32_t b, int32_t c, ByteArray d, int32_t e, int32_t f)>;

struct MiscOperations {
    DecodeFn dec;
    DecodeFn dech;
    CreateFileFn create;
    US::BF::Classwide bundle;  // the LZMA operations and the expansion limit
};

struct MiscConstants {
    static constexpr int32_t MAX_BUFF_SIZE = 8388608;
    static constexpr int64_t kDecodeUnit = 4194304;  // decode buffer bytes per _num
    // The decoders' own bytes per pixel (platform/misc/misc_abi.h): dec RGBA 8888, dech RGB 565.
    static constexpr int kDecBytesPerPixel = 4;
    static constexpr int kDechBytesPerPixel = 2;
};

// Taken by the worker when it sees the busy state; written by the main thread while idle.
struct MiscJob {
    int32_t state = 0;                    // 1, 15, 4 or 7: what was asked
    std::optional<std::string> path;      // bundle file / file to read; none for an in-memory bundle
    std::optional<std::string> path3;     // output file of a transcode
    SharedBytes fileBuffer;               // the in-memory bundle, copied at acceptance
    bool _flag = false;
    int32_t _num = 0;
    MiscOperations ops;
};

// How a step ended; the worker loop publishes it with the done or failed state.
struct MiscResult {
    std::optional<std::string> error;
    int32_t a = 0;
    int32_t b = 0;
    int32_t textureFormat = 0;
    bool textureFormatSet = false;  // a pass-through texture set it
    bool flag2 = false;
    ByteArray bytes;
    std::shared_ptr<DescriptionList> desList;
    int32_t fileSize = 0;
};

// The worker's work buffer, allocated on first need and replaced only to grow (or when a decode
// needs more than MAX_BUFF_SIZE).
struct MiscBuffer {
    ByteArray buffer;
    // How far from its start `buffer` may hold bytes other than zero. A decode that must take a
    // new array may take this one instead when no one else holds it any more, after clearing
    // what lies beyond the pixels it writes: no one can tell it from a new array then.
    size_t used = 0;
};

MiscResult runTranscode(const MiscJob& job, MiscBuffer& work);
MiscResult runFileRead(const MiscJob& job, MiscBuffer& work);

}  // namespace moon::transcode
