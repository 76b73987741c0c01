// The entry-name sanitizer's promise: a name is refused, or it becomes segments that stay
// strictly inside the save directory.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "resources/path_sanitizer.h"

using namespace moon::resources;

// Takes the raw input as an entry name, runs formTargetPath on it just to see that it returns,
// then checks what sanitizeEntryName accepts twice: segment by segment, and as one normalized path
// under /save.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view name(reinterpret_cast<const char*>(data), size);
    formTargetPath("/save", name);
    EntryPath p = sanitizeEntryName(name);
    if (p.refused()) return 0;
    if (!p.directory && p.segments.empty()) std::abort();
    for (const auto& s : p.segments) {
        if (s.empty() || s == "." || s == ".." || s.size() > kMaxSegmentBytes) std::abort();
        // The explicit length 3 keeps the NUL in the searched set.
        if (s.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) std::abort();
    }
    std::filesystem::path joined = (std::filesystem::path("/save") / p.relative()).lexically_normal();
    std::string text = joined.string();
    // The slash in "/save/" matters: a bare "/save" prefix would also accept "/saved/x".
    if (text != "/save" && text != "/save/" && text.rfind("/save/", 0) != 0) std::abort();
    if (!p.directory && (text == "/save" || text == "/save/")) std::abort();
    return 0;
}
