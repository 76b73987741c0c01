// LZMA: single files in the LZMA-alone container (compress, expand, recognise) and ZIP
// packages unpacked into a directory, at once from memory or as frame-stepped tasks that
// report progress and completion. Every operation is static and runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/task.h"

namespace moon::resources {

class LZMA {
public:
    // A host byte array as scripts share it.
    using ByteArray = std::shared_ptr<std::vector<uint8_t>>;
    using Callback = std::function<void(bool result, std::string error)>;
    using ProgressCallback = std::function<void(std::string name, int32_t current, int32_t totalNum)>;

    // Class-wide: the most bytes one expansion may produce (a header claiming more fails), and
    // the most bytes one ZIP unpack may write in all (never more than the free space of the
    // target's file system less unpackFreeMargin).
    struct Classwide {
        uint64_t maxOutputBytes;
        uint64_t maxUnpackBytes = uint64_t(4) << 30;
        uint64_t unpackFreeMargin = uint64_t(64) << 20;
    };
    static Classwide& classwide();

    // The file must exist. Content that is already a package is left alone and logged
    // "{0} 文件已经压缩过了"; outFile is then not touched.
    static void CompressFileLZMA(const std::string& inFile, const std::string& outFile);
    // A file that is not a package is logged "{0} 不是压缩文件" and outFile is not touched.
    static void DecompressFileLZMA(const std::string& inFile, const std::string& outFile);
    // Data that is not a package comes back as it is (as text, or the very same array).
    static std::string DecompressString(std::span<const uint8_t> bytes);
    static ByteArray DecompressBytes(const ByteArray& bytes);

    // At least 5 bytes, the first five being 5D 00 00 40 00 (the header CompressFileLZMA writes).
    static bool isCompress(const std::string& inFile);
    static bool isCompress(std::span<const uint8_t> bytes);

    // Unpacks a ZIP held in memory into saveDir; false (the failure logged) on any failure, the
    // files written before it kept. An empty password sets none.
    static bool SaveZip(const std::string& saveDir, std::span<const uint8_t> ZipByte, const std::string& password);

    // Frame-stepped: fetch the ZIP from a URL (unzip) or read a local file (unzipFile), unpack
    // it into saveDir, report progress(name, files written, total entries) and finally
    // callback(result, error). Hand the task to engine::Scheduler::start. Stopping a task
    // closes its reader and makes no callback. Both callbacks must be given.
    static engine::Task unzip(std::string zipFilePath, std::string saveDir, std::string password, Callback callback,
                              ProgressCallback progressCallback);
    static engine::Task unzipFile(std::string zipFilePath, std::string saveDir, std::string password,
                                  Callback callback, ProgressCallback progressCallback);
};

}  // namespace moon::resources
