// Digests over OpenSSL's EVP interface, read in 1 MiB pieces.
#include "resources/file_digest.h"

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "resources/update_tree.h"

namespace moon::resources {
namespace {

// Computes MD5 or SHA-256 as hex text. A Hasher owns one OpenSSL context for one digest:
// digestBytes feeds it in a single call, digestFile in a loop up to end of file, and both then
// read the result with hex.
struct Hasher {
    explicit Hasher(DigestKind kind) : ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        if (!ctx || EVP_DigestInit_ex(ctx.get(), kind == DigestKind::Sha256 ? EVP_sha256() : EVP_md5(), nullptr) != 1)
            throw std::runtime_error("digest unavailable");
    }
    void update(const void* data, size_t n) { EVP_DigestUpdate(ctx.get(), data, n); }
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        // Finalising ends the computation, so hex is called once per Hasher and no update may
        // follow it.
        EVP_DigestFinal_ex(ctx.get(), out, &n);
        static const char* kHex = "0123456789abcdef";
        std::string s;
        for (unsigned i = 0; i < n; ++i) {
            // High half first: the byte 0xa7 becomes "a7".
            s += kHex[out[i] >> 4];
            s += kHex[out[i] & 15];
        }
        return s;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx;
};

}  // namespace

std::optional<DigestKind> digestKindOf(std::string_view hex) {
    // Upper-case digits give none; hex() writes lower case, so an accepted text can be compared
    // with its result as it stands.
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    if (hex.size() == 64) return DigestKind::Sha256;
    if (hex.size() == 32) return DigestKind::Md5;
    return std::nullopt;
}

const char* digestName(DigestKind kind) { return kind == DigestKind::Sha256 ? "SHA-256" : "MD5"; }

std::string digestBytes(std::span<const uint8_t> bytes, DigestKind kind) {
    Hasher h(kind);
    h.update(bytes.data(), bytes.size());
    return h.hex();
}

std::string digestFile(int fd, DigestKind kind, const std::string& shown) {
    Hasher h(kind);
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        // Reading starts at the descriptor's current offset and leaves it at the end; the caller
        // still owns and closes fd.
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            // A signal interrupted the call before any data came, so the same read is tried again.
            if (errno == EINTR) continue;
            failErrno("Could not read file", shown, errno);
        }
        if (n == 0) break;
        h.update(buf.data(), size_t(n));
    }
    return h.hex();
}

}  // namespace moon::resources
