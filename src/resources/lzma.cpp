// LZMA: the file and buffer forms of the LZMA-alone container, and its recognition.
#include "resources/lzma.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "engine/log.h"
#include "engine/utf8_text.h"
#include "resources/lzma_codec.h"
#include "resources/lzma_helper.h"

namespace moon::resources {
namespace {

// Packs and expands single files and byte buffers, with a five-byte prefix test deciding what
// counts as a package. Files are read whole by readWholeFile; compression builds the package in
// memory, while file expansion streams pieces from lzmaDecodeTo straight into an OutFile. Buffer
// expansion goes through LzmaHelper::Decompress instead. Both routes read their output limit from
// the shared Classwide object at the time of the call. Input that fails the prefix test is passed
// through or logged, not raised as an error.
constexpr uint8_t kPackageHeader[5] = {0x5D, 0x00, 0x00, 0x40, 0x00};

// These settings must keep producing kPackageHeader: (2 * 5 + 0) * 9 + 3 = 93 = 0x5D, and 1 << 22
// = 0x00400000 is stored low byte first as 00 00 40 00. If lc, lp, pb or the dictionary size
// changes alone, isCompress no longer recognises the files written here.
const LzmaEncoderSettings kFileSettings{
    .dictionarySize = 1u << 22, .lc = 3, .lp = 0, .pb = 2, .fastBytes = 32, .mode = LzmaMode::Normal};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: with fd_ at -1 the destructor closes nothing, so the descriptor is not
    // closed twice.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
    throw std::runtime_error(fmt::format("{} '{}': {}", what, path, std::strerror(err)));
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) throw std::runtime_error("Could not find file '" + path + "'.");
        fail("Could not open file", path, errno);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) fail("Could not read file", path, errno);
    // open with O_RDONLY succeeds on a directory, so that case has to be caught here.
    if (S_ISDIR(st.st_mode)) fail("Could not open file", path, EISDIR);
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t got = 0;
    for (;;) {
        // A zero-length read returns 0 and would look like the end of the file, so a full buffer
        // is enlarged first. A 100-byte file fills 100 bytes, grows to 65636, reads 0 and is cut
        // back to 100.
        if (got == bytes.size()) bytes.resize(bytes.size() + 64 * 1024);  // the file grew meanwhile
        ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Could not read file", path, errno);
        }
        if (n == 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

class OutFile {
public:
    explicit OutFile(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
        if (fd_.get() < 0) fail("Could not open file", path_, errno);
    }
    void write(std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("Could not write file", path_, errno);
            }
            bytes = bytes.subspan(size_t(n));
        }
    }
    // Reports an error that surfaces only at close, which the Fd destructor would drop.
    void close() {
        if (::close(fd_.release()) != 0) fail("Could not write file", path_, errno);
    }

private:
    std::string path_;
    Fd fd_;
};

std::vector<uint8_t> expand(std::span<const uint8_t> package) {
    return LzmaHelper::Decompress(package, LzmaLimit{LZMA::classwide().maxOutputBytes});
}

}  // namespace

LZMA::Classwide& LZMA::classwide() {
    static Classwide c{kLzmaDefaultMaxOutput};
    return c;
}

bool LZMA::isCompress(std::span<const uint8_t> bytes) {
    return bytes.size() >= sizeof kPackageHeader &&
           std::memcmp(bytes.data(), kPackageHeader, sizeof kPackageHeader) == 0;
}

bool LZMA::isCompress(const std::string& inFile) { return isCompress(readWholeFile(inFile)); }

// The input is read and encoded before outFile is opened, so both paths may name the same file and
// a failed encode leaves outFile as it was.
void LZMA::CompressFileLZMA(const std::string& inFile, const std::string& outFile) {
    std::vector<uint8_t> content = readWholeFile(inFile);
    if (isCompress(content)) {
        engine::logInfo(fmt::format("{} 文件已经压缩过了", inFile));
        return;
    }
    std::vector<uint8_t> package = lzmaEncodeAlone(content, kFileSettings);
    OutFile out(outFile);
    out.write(package);
    out.close();
}

void LZMA::DecompressFileLZMA(const std::string& inFile, const std::string& outFile) {
    std::vector<uint8_t> package = readWholeFile(inFile);
    if (!isCompress(package)) {
        engine::logInfo(fmt::format("{} 不是压缩文件", inFile));
        return;
    }
    OutFile out(outFile);
    // The prefix test needs only 5 bytes, so packages of 5 to 12 bytes get this far without a full
    // 13-byte header.
    if (package.size() < kLzmaHeaderBytes) throw LzmaError("Can't Read 1");
    LzmaProps props;
    std::memcpy(props.data(), package.data(), props.size());
    uint64_t field = 0;
    for (size_t i = 0; i < 8; ++i) field |= uint64_t(package[kLzmaPropsBytes + i]) << (8 * i);
    lzmaDecodeTo(props, std::span<const uint8_t>(package).subspan(kLzmaHeaderBytes), lzmaLengthField(int64_t(field)),
                 classwide().maxOutputBytes, [&](std::span<const uint8_t> piece) { out.write(piece); });
    out.close();
}

std::string LZMA::DecompressString(std::span<const uint8_t> bytes) {
    if (!isCompress(bytes)) return engine::decodeUtf8(bytes);
    return engine::decodeUtf8(expand(bytes));
}

LZMA::ByteArray LZMA::DecompressBytes(const ByteArray& bytes) {
    if (!bytes || !isCompress(*bytes)) return bytes;
    return std::make_shared<std::vector<uint8_t>>(expand(*bytes));
}

}  // namespace moon::resources
