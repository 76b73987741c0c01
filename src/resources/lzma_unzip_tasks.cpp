// LZMA's frame-stepped unpackers: unzip (archive fetched from a URL) and unzipFile (a local
// file), each with a counting pass, its waits, progress and completion callbacks.
#include <optional>
#include <stdexcept>

#include "engine/log.h"
#include "engine/url_fetch.h"
#include "resources/lzma.h"
#include "resources/lzma_unzip.h"

namespace moon::resources {
namespace {

using namespace unpack;

constexpr int32_t kUnzipWaitEvery = 50;
constexpr int32_t kUnzipFileWaitEvery = 25;

void requireCallbacks(const LZMA::Callback& callback, const LZMA::ProgressCallback& progressCallback) {
    if (!callback || !progressCallback) throw std::invalid_argument("callback and progressCallback must both be given");
}

engine::Task unzipTask(std::string zipFilePath, std::string saveDir, std::string password, LZMA::Callback callback,
                       LZMA::ProgressCallback progressCallback) {
    auto fetch = engine::UrlFetch::start(zipFilePath);
    co_await engine::fetchDone(fetch);
    std::vector<uint8_t> bytes = fetch->bytes();
    std::string fetchError = fetch->error();
    fetch.reset();
    engine::logInfo(saveDir);
    bool result = true;
    std::string error;
    int32_t totalNum = 0;
    int32_t current = 0;
    {
        std::optional<ZipTarget> target;
        std::optional<ZipReader> reader;
        CopyBuffer data;
        try {
            // A failed fetch is reported as such rather than unpacked as an empty archive.
            if (!fetchError.empty()) throw std::runtime_error(fetchError);
            target.emplace(saveDir, LZMA::classwide().maxUnpackBytes, LZMA::classwide().unpackFreeMargin);
            totalNum = countEntries(ZipReader::overMemory(bytes, password));
            engine::logInfoF("zip totalNum:{}", totalNum);
            reader.emplace(ZipReader::overMemory(bytes, password));
            int32_t count = 0;
            while (reader->next()) {
                std::string name = reader->name();
                if (name.empty()) continue;
                bool flag = count % kUnzipWaitEvery == 0;
                ++count;
                if (flag) co_await engine::endOfFrame();
                std::string fileName = formTargetPath(saveDir, name);
                if (fileName.back() == '/') continue;
                writeFile(*reader, *target, name, fileName, data);
                ++current;
                if (flag) progressCallback(name, current, totalNum);
            }
        } catch (const std::exception& e) {
            error = e.what();
            result = false;
            engine::logInfo(error);
        }
    }
    bytes = {};
    callback(result, error);
}

engine::Task unzipFileTask(std::string zipFilePath, std::string saveDir, std::string password,
                           LZMA::Callback callback, LZMA::ProgressCallback progressCallback) {
    engine::logInfo(saveDir);
    bool result = true;
    std::string error;
    int32_t totalNum = 0;
    int32_t current = 0;
    {
        std::optional<ZipTarget> target;
        std::optional<ZipReader> reader;
        CopyBuffer data;
        try {
            target.emplace(saveDir, LZMA::classwide().maxUnpackBytes, LZMA::classwide().unpackFreeMargin);
            totalNum = countEntries(ZipReader::overFile(zipFilePath, password));
            engine::logInfoF("zip totalNum:{}", totalNum);
            reader.emplace(ZipReader::overFile(zipFilePath, password));
            int32_t fileCount = 0;
            while (reader->next()) {
                std::string name = reader->name();
                if (name.empty()) continue;
                if (fileCount % kUnzipFileWaitEvery == 0) co_await engine::endOfFrame();
                ++fileCount;
                std::string fileName = formTargetPath(saveDir, name);
                if (fileName.back() == '/') {
                    target->makeDirectory(checkedPath(name), fileName);
                    continue;
                }
                writeFile(*reader, *target, name, fileName, data);
                ++current;
                progressCallback(name, current, totalNum);
            }
        } catch (const std::exception& e) {
            error = e.what();
            result = false;
            engine::logInfo(error);
        }
    }
    callback(result, error);
}

}  // namespace

engine::Task LZMA::unzip(std::string zipFilePath, std::string saveDir, std::string password, Callback callback,
                         ProgressCallback progressCallback) {
    requireCallbacks(callback, progressCallback);
    return unzipTask(std::move(zipFilePath), std::move(saveDir), std::move(password), std::move(callback),
                     std::move(progressCallback));
}

engine::Task LZMA::unzipFile(std::string zipFilePath, std::string saveDir, std::string password, Callback callback,
                             ProgressCallback progressCallback) {
    requireCallbacks(callback, progressCallback);
    return unzipFileTask(std::move(zipFilePath), std::move(saveDir), std::move(password), std::move(callback),
                         std::move(progressCallback));
}

}  // namespace moon::resources
