// US.BF: opens one of the engine's asset bundles (from a file or from memory) and lists the
// files inside it, expanding LZ4 and LZMA data on the way.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "transcode/memory_stream.h"

namespace moon::transcode {

// A bundle that is truncated, malformed or fails to expand.
class BundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace US {

// LZMA expansion of 5 property bytes, an 8-byte little-endian length and the data.
using StreamDecompressFn = std::function<std::vector<uint8_t>(std::span<const uint8_t> in)>;
// LZMA expansion of 5 property bytes and the data, to `outSize` bytes.
using StreamDecompressSizeFn = std::function<std::vector<uint8_t>(std::span<const uint8_t> in, int64_t outSize)>;

enum class ContainerKind { None, WebStream, RawStream, AltStream, FileSystem };

class BF {
public:
    struct MemoryAssetsFile {
        std::string fileName;
        MemoryStream memStream;
    };

    // Class-wide: the LZMA operations handed over by Misc.init, and the most bytes one
    // bundle may expand to, so a forged size cannot make the reader allocate without bound.
    struct Classwide {
        StreamDecompressFn StreamDecompress;
        StreamDecompressSizeFn StreamDecompressSize;
        int64_t maxExpandedBytes = int64_t{1} << 30;
    };
    static Classwide& classwide();

    // Both fill MemoryAssetsFileList (empty for a container of any other kind) and raise
    // BundleError, EndOfDataError or the LZMA operation's failure for broken bundles.
    explicit BF(const std::string& fileName);
    explicit BF(std::vector<uint8_t> filebuffer);
    explicit BF(SharedBytes filebuffer);
    // The same with LZMA operations and limit of the caller's (a job's copy of the class-wide ones).
    BF(const std::string& fileName, const Classwide& ops);
    BF(SharedBytes filebuffer, const Classwide& ops);

    int32_t format = 0;
    std::string versionPlayer;
    std::string versionEngine;
    std::vector<MemoryAssetsFile> MemoryAssetsFileList;

    // What was found, for tools that describe a bundle.
    ContainerKind kind = ContainerKind::None;
    bool lz4Wrapped = false;

private:
    void open(SharedBytes bytes, const Classwide& ops);
};

const char* containerKindName(ContainerKind kind);

}  // namespace US
}  // namespace moon::transcode
