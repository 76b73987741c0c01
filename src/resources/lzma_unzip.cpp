// LZMA's three ZIP unpackers: SaveZip at once from memory, and the unzip (URL) and unzipFile
// (local file) tasks with their counting pass, waits and callbacks.
#include <array>
#include <optional>
#include <stdexcept>

#include "engine/log.h"
#include "engine/url_fetch.h"
#include "resources/lzma.h"
#include "resources/path_sanitizer.h"
#include "resources/zip_reader.h"
#include "resources/zip_target.h"

namespace moon::resources {
namespace {

constexpr int32_t kUnzipWaitEvery = 50;
constexpr int32_t kUnzipFileWaitEvery = 25;

using CopyBuffer = std::array<uint8_t, 2048>;

EntryPath checkedPath(const std::string& name) {
    EntryPath p = sanitizeEntryName(name);
    if (p.refused()) throw std::runtime_error(p.refusal);
    return p;
}

void writeFile(ZipReader& reader, ZipTarget& target, const std::string& name, const std::string& fileName,
               CopyBuffer& data) {
    ZipTarget::File file = target.createFile(checkedPath(name), fileName);
    for (;;) {
        size_t n = reader.read(data);
        if (n < 1) break;
        file.write(std::span<const uint8_t>(data.data(), n));
    }
    file.close();
}

int32_t countEntries(ZipReader reader) {
    int32_t n = 0;
    while (reader.next()) ++n;
    return n;
}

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
            target.emplace(saveDir);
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
            target.emplace(saveDir);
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

bool LZMA::SaveZip(const std::string& saveDir, std::span<const uint8_t> ZipByte, const std::string& password) {
    engine::logInfo(saveDir);
    try {
        ZipTarget target(saveDir);
        ZipReader reader = ZipReader::overMemory(ZipByte, password);
        CopyBuffer data;
        while (reader.next()) {
            const std::string name = reader.name();
            if (name.empty()) continue;
            std::string fileName = formTargetPath(saveDir, name);
            if (fileName.back() == '/') target.makeDirectory(checkedPath(name), fileName);
            else writeFile(reader, target, name, fileName, data);
        }
        return true;
    } catch (const std::exception& e) {
        engine::logInfo(e.what());
        return false;
    }
}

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
