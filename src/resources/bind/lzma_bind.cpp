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

struct ScriptTask {
    engine::Task task;  // until started
    engine::TaskId id = 0;
    bool started = false;

    bool done() const { return started && !engine::Scheduler::running(id); }
};

std::shared_ptr<ScriptTask> wrap(engine::Task t) {
    auto s = std::make_shared<ScriptTask>();
    s->task = std::move(t);
    return s;
}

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

    r.defineClass<ScriptTask>("LZMA.Task")
        .method("Start",
                [](ScriptTask& t) {
                    if (t.started) return;
                    t.started = true;
                    t.id = engine::Scheduler::start(std::move(t.task));
                })
        .method("Stop", [](ScriptTask& t) { engine::Scheduler::stop(t.id); })
        .property("isDone", [](const ScriptTask& t) { return t.done(); })
        .waitCondition([](ScriptTask& t) { return t.done(); });
}

void bindLzmaHelper(vellum::Registry& r) {
    using H = LzmaHelper;
    r.defineClass<H>("LzmaHelper")
        .function("Compress", [](std::span<const uint8_t> in) { return H::Compress(in); })
        .function("Decompress", [](std::span<const uint8_t> in) { return H::Decompress(in); })
        .function("StreamDecompress", vellum::overloads(&streamWhole, &streamSized));
}

}  // namespace moon::resources
