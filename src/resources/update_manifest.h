// The manifest a commit is checked against: one line per file, "<digest> <size> <path>", the
// digest as lower-case hex (64 digits SHA-256, 32 digits MD5), the size in bytes, the path
// relative to the persistent directory as the rest of the line. Blank lines are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/file_digest.h"

namespace moon::resources {

struct ManifestEntry {
    std::string path;  // normalised by the archive sanitizer
    uint64_t size = 0;
    std::string digest;
    DigestKind kind = DigestKind::Sha256;
};

// Throws with the line number and what is wrong: a malformed line, a refused path, a path
// listed twice.
std::vector<ManifestEntry> parseManifest(const std::string& text);

}  // namespace moon::resources
