// Entry-name normalisation: separators unified first, then every segment checked, so that no
// spelling of ".." or of a root can reach outside the save directory.
#include "resources/path_sanitizer.h"

#include <algorithm>

#include <fmt/format.h>

namespace moon::resources {
namespace {

// Turns archive entry names into lists of path segments below the save directory, or into a
// refusal text. sanitizeEntryName resolves ".." by popping segments and returns its failures
// through refuse rather than throwing. formTargetPath works separately on plain text: it joins and
// unifies separators but neither resolves nor rejects anything, so its result does not replace the
// check.
bool isDriveLetter(std::string_view s) {
    return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

EntryPath refuse(std::string_view name, std::string_view why) {
    EntryPath p;
    p.refusal = fmt::format("Entry '{}' {}", name, why);
    return p;
}

}  // namespace

std::string EntryPath::relative() const {
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

EntryPath sanitizeEntryName(std::string_view name) {
    if (size_t nul = name.find('\0'); nul != std::string_view::npos)
        return refuse(name.substr(0, nul), "contains a NUL byte");
    if (name.size() > kMaxEntryNameBytes) return refuse(name.substr(0, 64), "has a name that is too long");
    std::string unified(name);
    std::replace(unified.begin(), unified.end(), '\\', '/');
    // Runs after backslashes are unified, so a leading backslash is refused too.
    if (!unified.empty() && unified.front() == '/') return refuse(name, "has an absolute path");
    if (isDriveLetter(unified)) return refuse(name, "has an absolute path");

    EntryPath p;
    p.directory = !unified.empty() && unified.back() == '/';
    size_t pos = 0;
    bool endsInDots = false;  // "a/." or "a/..": a directory, however it is read
    // The <= lets an empty name or a trailing slash yield one last empty segment; end + 1 then
    // passes the size and ends the loop.
    while (pos <= unified.size()) {
        size_t end = unified.find('/', pos);
        if (end == std::string::npos) end = unified.size();
        std::string_view seg(unified.data() + pos, end - pos);
        pos = end + 1;
        endsInDots = seg == "." || seg == "..";
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // For "a/../../b" the first ".." removes a and the second finds nothing left, so the
            // name is refused; "a/../b" yields just b.
            if (p.segments.empty()) return refuse(name, "lies outside the save directory");
            p.segments.pop_back();
            continue;
        }
        if (seg.size() > kMaxSegmentBytes) return refuse(name, "has a path segment that is too long");
        p.segments.emplace_back(seg);
    }
    // Without a trailing slash, "a/b/.." is refused although a remains, since its last segment is
    // dots; "a/b/../" passes as the directory a.
    if (!p.directory && (p.segments.empty() || endsInDots)) return refuse(name, "names no file");
    return p;
}

std::string formTargetPath(std::string_view saveDir, std::string_view name) {
    std::string out;
    if (!name.empty() && name.front() == '/') {
        out = name;
    } else if (saveDir.empty() || saveDir.back() == '/') {
        out = std::string(saveDir) + std::string(name);
    } else {
        out = std::string(saveDir) + "/" + std::string(name);
    }
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace moon::resources
