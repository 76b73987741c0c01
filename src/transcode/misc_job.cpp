// The transcode and file-read steps of the runner, as pure functions of the job and the work
// buffer.
#include "transcode/misc_job.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transcode/assets_file.h"
#include "transcode/astc_texture.h"
#include "transcode/describe.h"
#include "transcode/engine_constants.h"
#include "transcode/texture2d.h"
#include "transcode/usinit.h"

namespace moon::transcode {
namespace {

namespace fs = std::filesystem;
using C = MiscConstants;

std::vector<std::unique_ptr<US::AF>> parseValidFiles(const US::BF& bundle, const std::optional<std::string>& path) {
    // The one file whose own version is kept: a bundle file named exactly "mainData".
    const bool mainData = path && fs::path(*path).filename() == "mainData";
    std::vector<std::unique_ptr<US::AF>> files;
    for (const auto& f : bundle.MemoryAssetsFileList) {
        auto file = std::make_unique<US::AF>(f.fileName, US::EndianBinaryReader(f.memStream, US::EndianType::BigEndian));
        if (!file->valid) continue;
        if (file->fileGen == 6 && !mainData) {
            file->m_Version = bundle.versionEngine;
            file->version = US::AF::versionNumbers(bundle.versionEngine, false);
            file->buildType = US::AF::buildTypeParts(bundle.versionEngine);
        }
        files.push_back(std::move(file));
    }
    return files;
}

// True when `array` is held by no one but the caller's own reference: nothing else can read or
// write it, now or later. The copy's count increment is an acquire-release step, so whatever
// another thread did with the array before letting it go happens before the caller's use.
bool heldOnlyHere(const ByteArray& array) {
    const ByteArray probe = array;
    return probe.use_count() == 2;
}

// Makes sure of the decode buffer (num x 4 MiB, reused only when that is at most
// MAX_BUFF_SIZE and the buffer is long enough) after checking that the decoder's output and the
// reported pixels fit in it, so neither the decoder nor the output file reads or writes past it.
// `writes` is what the decoder will write from the start; `recycle` allows a buffer no one else
// holds to serve as the new array (only when the decoder is known to write all of `writes`).
ByteArray decodeBuffer(MiscBuffer& work, int32_t num, int32_t width, int32_t height, int decoderBytesPerPixel,
                       bool recycle) {
    if (num <= 0 || int64_t{num} * C::kDecodeUnit > std::numeric_limits<int32_t>::max())
        throw std::out_of_range("decode buffer of num " + std::to_string(num) + " x 4194304 bytes is not possible");
    const int64_t size = int64_t{num} * C::kDecodeUnit;
    const int64_t pixels = int64_t{width} * height;
    // Divided rather than multiplied: width x height from a bundle may be near 2^62.
    if (pixels > size / decoderBytesPerPixel || pixels > size / num)
        throw std::out_of_range("decode buffer of " + std::to_string(size) + " bytes (num " + std::to_string(num) +
                                ") cannot hold " + std::to_string(width) + "x" + std::to_string(height) +
                                " pixels of " + std::to_string(std::max(num, decoderBytesPerPixel)) + " bytes");
    // A decoder other than the native one may write anywhere in the buffer, as far as this
    // side knows.
    const size_t writes = width > 0 && height > 0 ? static_cast<size_t>(pixels * decoderBytesPerPixel) : 0;
    const size_t mayWrite = recycle ? writes : static_cast<size_t>(size);
    if (!work.buffer || size > C::MAX_BUFF_SIZE || static_cast<int64_t>(work.buffer->size()) < size) {
        if (recycle && work.buffer && static_cast<int64_t>(work.buffer->size()) == size && heldOnlyHere(work.buffer)) {
            if (work.used > writes)
                std::fill(work.buffer->begin() + static_cast<ptrdiff_t>(writes),
                          work.buffer->begin() + static_cast<ptrdiff_t>(work.used), uint8_t{0});
        } else {
            work.buffer = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
        }
        work.used = mayWrite;
    } else {
        work.used = std::max(work.used, mayWrite);
    }
    return work.buffer;
}

void decodeTexture(const MiscJob& job, const US::T2D& t, int block, MiscBuffer& work, MiscResult& r) {
    r.flag2 = true;
    r.a = t.a;
    r.b = t.b;
    const DecodeFn& decoder = job._flag ? job.ops.dech : job.ops.dec;
    const char* name = job._flag ? "DECH" : "DEC";
    if (!decoder) throw std::runtime_error(std::string("Misc.") + name + " is not set (USINIT.init was not called)");
    const int own = job._flag ? C::kDechBytesPerPixel : C::kDecBytesPerPixel;
    // The native decoder behind USINIT's operations takes the block data where it lies and
    // writes every pixel; any other operation gets the data as an array of its own.
    const AstcDecodeFn native = USINIT::nativeEntryPoint(decoder);
    ByteArray out = decodeBuffer(work, job._num, t.a, t.b, own, native != nullptr);
    r.bytes = out;
    if (t.a <= 0 || t.b <= 0) return;
    const int64_t need = astcDataBytes(t.a, t.b, block);
    const size_t have = t.d ? t.d->size() : 0;
    if (static_cast<int64_t>(have) < need)
        throw AstcError("ASTC data of " + std::to_string(have) + " bytes is too short for " + std::to_string(t.a) + "x" +
                        std::to_string(t.b) + " in " + std::to_string(block) + "x" + std::to_string(block) +
                        " blocks (" + std::to_string(need) + " bytes)");
    if (native) {
        native(t.d->data(), t.a, t.b, out->data(), block, block);
        return;
    }
    auto source = std::make_shared<std::vector<uint8_t>>(t.d->begin(), t.d->end());
    decoder(source, t.a, t.b, out, block, block);
}

void passTexture(const US::T2D& t, MiscResult& r) {
    r.flag2 = false;
    r.a = t.a;
    r.b = t.b;
    r.textureFormat = t.tt;
    r.textureFormatSet = true;
    if (!t.d)
        throw std::runtime_error("texture '" + t.n + "' keeps its image data in the external file '" + t.path +
                                 "', which is not read");
    r.bytes = std::make_shared<std::vector<uint8_t>>(t.d->begin(), t.d->end());
}

void writeOutput(const std::string& path3, const ByteArray& bytes, int64_t size) {
    const fs::path out(path3);
    if (out.has_parent_path()) fs::create_directories(out.parent_path());
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("Could not create the output file " + path3 + ": " + std::strerror(errno));
    if (size > 0) f.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(size));
    f.close();
    if (!f) throw std::runtime_error("Could not write the output file " + path3);
}

}  // namespace

MiscResult runTranscode(const MiscJob& job, MiscBuffer& work) {
    std::optional<US::BF> bundle;
    if (job.state == 15) {
        if (!job.fileBuffer) throw BundleError("no bundle bytes were given (buffer is null)");
        bundle.emplace(job.fileBuffer, job.ops.bundle);
    } else {
        bundle.emplace(job.path.value_or(""), job.ops.bundle);
    }
    const auto files = parseValidFiles(*bundle, job.path);

    MiscResult r;
    r.desList = std::make_shared<DescriptionList>();
    int64_t size = 0;
    for (const auto& file : files) {
        for (const auto& o : file->preloadTable) {
            if (o.Type2 == kClassSprite) {
                if (o.Offset + 4 > file->a_Stream.Length()) continue;
                auto dic = std::make_shared<Dictionary>();
                r.desList->items.push_back(dic);
                Describe::collect(o, *dic);
            } else if (o.Type2 == kClassTexture) {
                const US::T2D t(o);
                if (const int block = astcBlockSize(t.tt); block != 0) {
                    decodeTexture(job, t, block, work, r);
                    size = int64_t{t.a} * t.b * job._num;
                    if (size < 0) size = 0;
                } else {
                    passTexture(t, r);
                    size = static_cast<int64_t>(r.bytes->size());
                }
            }
        }
    }
    if (!r.bytes) {
        r = MiscResult{};
        r.error = "[MISC] decode error bytes==null";
        return r;
    }
    if (job.path3) writeOutput(*job.path3, r.bytes, size);
    return r;
}

MiscResult runFileRead(const MiscJob& job, MiscBuffer& work) {
    MiscResult r;
    const std::string path = job.path.value_or("");
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        r.error = "not File.Exists";
        return r;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Could not open file " + path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0) throw std::runtime_error("Could not read file " + path + ": " + std::strerror(errno));
    if (st.st_size >= int64_t{1} << 31)
        throw std::runtime_error("Could not read file " + path + ": " + std::to_string(st.st_size) +
                                 " bytes is beyond what a byte count of 32 bits holds");
    const auto length = static_cast<size_t>(st.st_size);
    if (!work.buffer || work.buffer->size() < length) {
        work.buffer = std::make_shared<std::vector<uint8_t>>(work.buffer ? length : std::max<size_t>(C::MAX_BUFF_SIZE, length));
        work.used = 0;
    }
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::read(fd, work.buffer->data() + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("Could not read file " + path + ": " + std::strerror(errno));
        if (n == 0) throw std::runtime_error("Could not read file " + path + ": it ended after " + std::to_string(got) +
                                             " of " + std::to_string(length) + " bytes");
        got += size_t(n);
    }
    work.used = std::max(work.used, length);
    r.fileSize = static_cast<int32_t>(length);
    r.bytes = work.buffer;
    return r;
}

}  // namespace moon::transcode
