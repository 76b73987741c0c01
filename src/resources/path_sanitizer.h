// Archive entry names turned into paths that stay strictly inside a root directory, and the
// target path text the unpackers log and report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace moon::resources {

// Longest entry name accepted, and longest single path segment (the file systems' NAME_MAX).
inline constexpr size_t kMaxEntryNameBytes = 4096;
inline constexpr size_t kMaxSegmentBytes = 255;

struct EntryPath {
    // Each segment is non-empty, never "." or "..", and holds neither '/' nor '\0'.
    std::vector<std::string> segments;
    bool directory = false;  // the name ended in a separator
    std::string refusal;     // why the name was refused; empty when it is usable

    bool refused() const { return !refusal.empty(); }
    std::string relative() const;  // segments joined by '/'
};

// Backslashes count as separators; "." and empty segments are dropped and ".." removes the
// segment before it. Refused: absolute names ("/x", "\\srv\x", "C:\x"), names that climb
// above the root, NUL bytes, over-long names, and file names that name no file.
EntryPath sanitizeEntryName(std::string_view name);

// The save directory joined with the entry name (a rooted name replaces the directory), then
// every '\' replaced by '/'. A result ending in '/' names a directory entry.
std::string formTargetPath(std::string_view saveDir, std::string_view name);

}  // namespace moon::resources
