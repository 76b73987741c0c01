// LZMA's frame-stepped unpacker behind unzip (archive fetched from a URL) and unzipFile (a local
// file): a counting pass, waits, progress and completion callbacks.
#include <optional>
#include <stdexcept>

#include "engine/log.h"
#include "engine/url_fetch.h"
#include "resources/lzma.h"
#include "resources/lzma_unzip.h"

namespace moon::resources {
namespace {

using namespace unpack;

// Where the archive comes from, and the pacing that goes with it: a fetched archive waits every
// 50 entries and reports progress only after a wait, skipping directory entries; a local file
// waits every 25, reports every file and creates directory entries.
struct UnzipSource {
    enum Kind : uint8_t { Fetched, File } kind;
    std::string path;  // the URL or the file
    int32_t waitEvery() const { return kind == Fetched ? 50 : 25; }
    bool progressEveryFile() const { return kind == File; }
    bool makesDirectories() const { return kind == File; }
};

void requireCallbacks(const LZMA::Callback& callback, const LZMA::ProgressCallback& progressCallback) {
    if (!callback || !progressCallback) throw std::invalid_argument("callback and progressCallback must both be given");
}

engine::Task unzipTask(UnzipSource source, std::string saveDir, std::string password, LZMA::Callback callback,
                       LZMA::ProgressCallback progressCallback) {
    std::vector<uint8_t> bytes;
    std::string fetchError;
    if (source.kind == UnzipSource::Fetched) {
        auto fetch = engine::UrlFetch::start(source.path);
        co_await engine::fetchDone(fetch);
        bytes = fetch->bytes();
        fetchError = fetch->error();
        fetch.reset();
    }
    auto open = [&] {
        return source.kind == UnzipSource::Fetched ? ZipReader::overMemory(bytes, password)
                                                   : ZipReader::overFile(source.path, password);
    };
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
            totalNum = countEntries(open());
            engine::logInfoF("zip totalNum:{}", totalNum);
            reader.emplace(open());
            int32_t count = 0;
            while (reader->next()) {
                std::string name = reader->name();
                if (name.empty()) continue;
                bool waits = count % source.waitEvery() == 0;
                ++count;
                if (waits) co_await engine::endOfFrame();
                std::string fileName = formTargetPath(saveDir, name);
                if (fileName.back() == '/') {
                    if (source.makesDirectories()) target->makeDirectory(checkedPath(name), fileName);
                    continue;
                }
                writeFile(*reader, *target, name, fileName, data);
                ++current;
                if (waits || source.progressEveryFile()) progressCallback(name, current, totalNum);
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

}  // namespace

engine::Task LZMA::unzip(std::string zipFilePath, std::string saveDir, std::string password, Callback callback,
                         ProgressCallback progressCallback) {
    requireCallbacks(callback, progressCallback);
    return unzipTask({UnzipSource::Fetched, std::move(zipFilePath)}, std::move(saveDir), std::move(password),
                     std::move(callback), std::move(progressCallback));
}

engine::Task LZMA::unzipFile(std::string zipFilePath, std::string saveDir, std::string password, Callback callback,
                             ProgressCallback progressCallback) {
    requireCallbacks(callback, progressCallback);
    return unzipTask({UnzipSource::File, std::move(zipFilePath)}, std::move(saveDir), std::move(password),
                     std::move(callback), std::move(progressCallback));
}

}  // namespace moon::resources
