// Manifest lines split at the first two spaces, so paths may hold spaces.
#include "resources/update_manifest.h"

#include <charconv>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "resources/path_sanitizer.h"

namespace moon::resources {

// Reads the manifest text line by line into entries, throwing at the first bad line, so a caller
// gets the whole list or none of it. Each line passes the digest, the size and then the path
// check, and the stored path is the sanitizer's form, not the text as written. Empty text gives an
// empty list.
std::vector<ManifestEntry> parseManifest(const std::string& text) {
    std::vector<ManifestEntry> out;
    std::set<std::string> seen;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        auto bad = [&](std::string_view why) {
            return std::runtime_error(fmt::format("manifest line {}: {}", lineNo, why));
        };
        size_t s1 = line.find(' ');
        // With a 64-digit digest and the size 58, s1 is 64, s2 is 67 and the path starts at 68,
        // whatever spaces it holds.
        size_t s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
        if (s2 == std::string::npos || s2 + 1 >= line.size()) throw bad("expected '<digest> <size> <path>'");
        ManifestEntry e;
        e.digest = line.substr(0, s1);
        auto kind = digestKindOf(e.digest);
        if (!kind) throw bad("the digest must be 64 (SHA-256) or 32 (MD5) lower-case hex digits");
        e.kind = *kind;
        std::string size = line.substr(s1 + 1, s2 - s1 - 1);
        auto [ptr, ec] = std::from_chars(size.data(), size.data() + size.size(), e.size);
        // Parsing stops at the first non-digit, so "58x" leaves ptr short of the end; a number too
        // large for 64 bits sets ec.
        if (size.empty() || ec != std::errc() || ptr != size.data() + size.size()) throw bad("the size must be a whole number of bytes");
        EntryPath p = sanitizeEntryName(line.substr(s2 + 1));
        if (p.refused()) throw bad(p.refusal);
        if (p.directory) throw bad(fmt::format("'{}' names a directory", line.substr(s2 + 1)));
        e.path = p.relative();
        // Compared after sanitizing, so "a/./b" and "a/b" count as the same file.
        if (!seen.insert(e.path).second) throw bad(fmt::format("'{}' is listed twice", e.path));
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace moon::resources
