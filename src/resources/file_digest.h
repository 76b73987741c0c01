// SHA-256 and MD5 digests of files and bytes as lower-case hex, the two kinds an update
// manifest may give.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace moon::resources {

enum class DigestKind { Sha256, Md5 };

// The kind a hex digest is written in, told by its length (64 or 32 hex digits); none when the
// text is neither.
std::optional<DigestKind> digestKindOf(std::string_view hex);
const char* digestName(DigestKind kind);

std::string digestBytes(std::span<const uint8_t> bytes, DigestKind kind);
// Digest of everything read from `fd` up to its end; a read failure throws naming `shown`.
std::string digestFile(int fd, DigestKind kind, const std::string& shown);

}  // namespace moon::resources
