// LZMA and LzmaHelper as scripts see them. A Lua string given to isCompress is a file name; a
// host byte array is data. unzip and unzipFile return the frame-stepped task as an LZMA.Task
// object: it does nothing until task:Start() hands it to the engine's scheduler, task:Stop()
// abandons it, and a script coroutine can wait for it (coroutine.waitfor(task)).
#include "resources/bind/lzma_bind.h"

#include <memory>
#include <optional>

#include "engine/task.h"
#include "resources/lzma.h"
#include "resources/lzma_helper.h"
#include "vellum/registry.h"

namespace moon::resources {
namespace {

std::shared_ptr<engine::PendingTask> wrap(engine::Task t) { return std::make_shared<engine::PendingTask>(std::move(t)); }

bool isCompressFile(const std::string& inFile) { return LZMA::isCompress(inFile); }
bool isCompressBytes(std::span<const uint8_t> bytes) { return LZMA::isCompress(bytes); }

std::vector<uint8_t> streamWhole(std::span<const uint8_t> in) { return LzmaHelper::StreamDecompress(in); }
std::vector<uint8_t> streamSized(std::span<const uint8_t> in, int64_t outSize) {
    return LzmaHelper::StreamDecompress(in, outSize);
}

}  // namespace

void bindLzma(vellum::Registry& r) {
    using L = LZMA;
    r.defineClass<L>("LZMA")
        .function("CompressFileLZMA", &L::CompressFileLZMA)
        .function("DecompressFileLZMA", &L::DecompressFileLZMA)
        .function("DecompressString", &L::DecompressString)
        .function("DecompressBytes", &L::DecompressBytes)
        .function("isCompress", vellum::overloads(&isCompressFile, &isCompressBytes))
        .function("SaveZip",
                  [](const std::string& saveDir, std::span<const uint8_t> zip, std::optional<std::string> password) {
                      return L::SaveZip(saveDir, zip, password.value_or(""));
                  })
        .function("unzip",
                  [](std::string zipFilePath, std::string saveDir, std::optional<std::string> password,
                     L::Callback callback, L::ProgressCallback progressCallback) {
                      return wrap(L::unzip(std::move(zipFilePath), std::move(saveDir), password.value_or(""),
                                           std::move(callback), std::move(progressCallback)));
                  })
        .function("unzipFile",
                  [](std::string zipFilePath, std::string saveDir, std::optional<std::string> password,
                     L::Callback callback, L::ProgressCallback progressCallback) {
                      return wrap(L::unzipFile(std::move(zipFilePath), std::move(saveDir), password.value_or(""),
                                               std::move(callback), std::move(progressCallback)));
                  });

    using T = engine::PendingTask;
    r.defineClass<T>("LZMA.Task")
        .function("Start", &T::Start)
        .function("Stop", &T::Stop)
        .property("isDone", &T::isDone)
        .waitCondition(&T::isDone);
}

void bindLzmaHelper(vellum::Registry& r) {
    using H = LzmaHelper;
    r.defineClass<H>("LzmaHelper")
        .function("Compress", [](std::span<const uint8_t> in) { return H::Compress(in); })
        .function("Decompress", [](std::span<const uint8_t> in) { return H::Decompress(in); })
        .function("StreamDecompress", vellum::overloads(&streamWhole, &streamSized));
}

}  // namespace moon::resources
