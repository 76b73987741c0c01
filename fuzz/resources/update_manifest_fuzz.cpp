// The update manifest parser's promise: a text is refused, or every entry has a digest of the
// kind its length says, a path that stays inside the persistent directory, and no path twice.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "resources/update_manifest.h"

using namespace moon::resources;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ManifestEntry> entries;
    try {
        entries = parseManifest(text);
    } catch (const std::exception&) {
        return 0;
    }
    std::set<std::string> seen;
    for (const auto& e : entries) {
        if (digestKindOf(e.digest) != e.kind) std::abort();
        if (e.path.empty() || e.path.front() == '/' || !seen.insert(e.path).second) std::abort();
        if (e.path == ".." || e.path.rfind("../", 0) == 0 || e.path.find("/../") != std::string::npos) std::abort();
        if (e.path.find('\0') != std::string::npos || e.path.find('\\') != std::string::npos) std::abort();
    }
    return 0;
}
