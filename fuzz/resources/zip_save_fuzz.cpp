// ZIP archives from outside unpacked by SaveZip into a scratch directory: never a crash, and
// nothing may appear beside the save directory, nor any link inside it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "engine/log.h"
#include "resources/lzma.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    std::string jail;
    std::string save;
    Scratch() {
        char tmpl[] = "/tmp/moon-zipfuzz-XXXXXX";
        jail = mkdtemp(tmpl);
        save = jail + "/save";
        moon::engine::Log::setConsole(false);
    }
    ~Scratch() { fs::remove_all(jail); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    moon::resources::LZMA::SaveZip(scratch.save, std::span<const uint8_t>(data, size), "secret");
    for (const auto& e : fs::directory_iterator(scratch.jail))
        if (e.path().filename() != "save") std::abort();
    for (const auto& e : fs::recursive_directory_iterator(scratch.save))
        if (e.is_symlink()) std::abort();
    fs::remove_all(scratch.save);
    return 0;
}
