// The script locator's name rule, disk read into the shared buffer and buffer growth.
#include "vellum/script_locator.h"

#include <algorithm>
#include <cstdio>

namespace moon::vellum {

ScriptLocator::Shared& ScriptLocator::shared() {
    static Shared s;
    return s;
}

ScriptLocator& ScriptLocator::Instance() {
    static ScriptLocator instance;
    return instance;
}

// The match is case-sensitive: "Main" becomes "Main.lua", "Main.lua" stays, "Main.LUA" becomes
// "Main.LUA.lua". Checking the size first keeps the subtraction from wrapping on names shorter
// than the extension.
std::string ScriptLocator::normalise(const std::string& fileName) {
    static const std::string kExt = ".lua";
    if (fileName.empty()) return fileName;
    if (fileName.size() >= kExt.size() && fileName.compare(fileName.size() - kExt.size(), kExt.size(), kExt) == 0)
        return fileName;
    return fileName + kExt;
}

std::shared_ptr<std::vector<uint8_t>> ScriptLocator::getBuffer(int length) {
    auto& s = shared();
    size_t want = length > 0 ? size_t(length) : 0;
    if (!s.buffer) {
        // A negative MAX_BUFF_SIZE counts as 0, so the request alone then sets the size.
        size_t first = std::max<size_t>(s.MAX_BUFF_SIZE > 0 ? size_t(s.MAX_BUFF_SIZE) : 0, want);
        s.buffer = std::make_shared<std::vector<uint8_t>>(first);
    } else if (want > s.buffer->size()) {
        // A new vector rather than a resize, so holders of the old buffer keep their bytes. A
        // request that fits returns the same buffer, whose contents the next disk read overwrites.
        s.buffer = std::make_shared<std::vector<uint8_t>>(want);
    }
    return s.buffer;
}

std::shared_ptr<std::vector<uint8_t>> ScriptLocator::ReadFile(const std::string& fileName, int& size) {
    std::string name = normalise(fileName);
    // The hook gets the normalised name and must set size itself.
    if (ReadFileProxy) return ReadFileProxy(name, size);
    return readDisk(name, size);
}

std::shared_ptr<std::vector<uint8_t>> ScriptLocator::readDisk(const std::string& name, int& size) {
    size = 0;
    if (name.empty()) return nullptr;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return nullptr;
    std::shared_ptr<std::vector<uint8_t>> out;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long len = std::ftell(f);
        // ftell gives -1 on failure; the upper bound keeps the cast to int exact.
        if (len >= 0 && len <= 0x7fffffffL && std::fseek(f, 0, SEEK_SET) == 0) {
            auto buf = getBuffer(int(len));
            if (std::fread(buf->data(), 1, size_t(len), f) == size_t(len)) {
                // Set only after a full read, so a short one returns none with size 0, while an
                // empty file returns the buffer with size 0.
                size = int(len);
                out = buf;
            }
        }
    }
    std::fclose(f);
    return out;
}

bool ScriptLocator::ExistsFile(const std::string& path) { return ExistsFileProxy ? ExistsFileProxy(path) : false; }

void ScriptLocator::AddSearchPath(const std::string&, bool) {}
void ScriptLocator::RemoveSearchPath(const std::string&) {}

void ScriptLocator::resetForTests() {
    auto& l = Instance();
    l.ReadFileProxy = nullptr;
    l.ExistsFileProxy = nullptr;
    // Also puts MAX_BUFF_SIZE back to its default; buffers still held elsewhere stay alive.
    shared() = Shared{};
}

}  // namespace moon::vellum
