// `bundle info` and `bundle textures`: a reading of a bundle for people.
#include "transcode/bundle_tool.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "platform/misc/misc_library.h"
#include "transcode/assets_file.h"
#include "transcode/bundle_file.h"
#include "transcode/engine_constants.h"
#include "engine/png_writer.h"
#include "transcode/texture2d.h"

namespace moon::transcode {
namespace {

namespace fs = std::filesystem;
using engine::writePng;

// Implements the two bundle subcommands on top of US::BF. runBundleCommand checks the words, opens
// the bundle and passes it to printInfo or writeTextures; both call parseFiles to read every
// contained file as a serialized file and then walk the object tables of the valid ones. Textures
// end up as PNG when their format and data allow it, otherwise as raw bytes. A failing texture is
// reported and the rest go on, while a failure to open or parse ends the command with exit code 1.
constexpr int32_t kFormatRgb24 = 3;
constexpr int32_t kFormatRgba32 = 4;
constexpr int32_t kFormatArgb32 = 5;

// Keeps the order of the bundle's list, including files that turn out not valid. Objects refer
// back to their file through sourceFile, so each AF is held by pointer and keeps its address while
// the vector grows.
std::vector<std::unique_ptr<US::AF>> parseFiles(const US::BF& bundle) {
    std::vector<std::unique_ptr<US::AF>> files;
    for (const auto& f : bundle.MemoryAssetsFileList)
        files.push_back(std::make_unique<US::AF>(f.fileName, US::EndianBinaryReader(f.memStream, US::EndianType::BigEndian)));
    return files;
}

void printInfo(const US::BF& bundle, std::ostream& out) {
    out << "container: " << US::containerKindName(bundle.kind) << (bundle.lz4Wrapped ? " (lz4 file)" : "") << "\n"
        << "format: " << bundle.format << "\n"
        << "player version: " << bundle.versionPlayer << "\n"
        << "engine version: " << bundle.versionEngine << "\n"
        << "files: " << bundle.MemoryAssetsFileList.size() << "\n";
    for (const auto& f : bundle.MemoryAssetsFileList) out << "  " << f.fileName << " " << f.memStream.length << " bytes\n";
    // Parsing starts only after the list above is printed, so a damaged file that raises here
    // still leaves the container summary in the output.
    for (const auto& file : parseFiles(bundle)) {
        out << "serialized file " << file->fullName << ": generation " << file->fileGen << ", "
            << (file->valid ? "valid" : "not valid");
        if (file->valid) {
            out << ", version " << file->m_Version << ", platform " << file->platform << ", objects "
                << file->preloadTable.size() << "\n";
            for (const auto& o : file->preloadTable)
                out << "  path id " << o.m_PathID << " class " << o.Type2 << " offset " << o.Offset << " size " << o.Size
                    << "\n";
        } else {
            out << "\n";
        }
    }
}

// Names from inside a bundle become file names: only a safe alphabet survives.
std::string safeName(const std::string& name) {
    // Works byte by byte: "ui/icon.a" becomes "ui_icon_a", so no separator or dot is left to lead
    // out of the output directory. Different names may become equal; writeTextures keeps files
    // apart by index and path id.
    std::string s;
    for (char c : name) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return s.empty() ? "unnamed" : s.substr(0, 80);
}

void writeRaw(const fs::path& path, std::span<const uint8_t> data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // One test covers both steps, since a stream that failed to open also fails the write.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

// Writes one texture; returns the file written.
fs::path writeTexture(const US::T2D& t, const fs::path& base, AstcDecodeFn decoder) {
    // The texture must hold its data (`t.d` set); writeTextures skips the others beforehand.
    const auto& data = *t.d;
    // Multiplied as size_t because 65536 x 65536 would overflow an int. A zero or negative side
    // gives 0 pixels, which sends the data to the raw branch.
    const size_t pixels = t.a > 0 && t.b > 0 ? size_t(t.a) * size_t(t.b) : 0;
    if (const int block = astcBlockSize(t.tt); block != 0 && pixels != 0) {
        std::vector<uint8_t> rgba(pixels * 4);
        decodeAstc(decoder, data, t.a, t.b, block, rgba, 4);
        writePng(base.string() + ".png", rgba, uint32_t(t.a), uint32_t(t.b), 4);
        return base.string() + ".png";
    }
    const int channels = t.tt == kFormatRgb24 ? 3 : (t.tt == kFormatRgba32 || t.tt == kFormatArgb32) ? 4 : 0;
    // Data beyond the first width x height pixels is left out of the PNG. Too little data falls
    // through to the raw file instead of being read past its end.
    if (channels != 0 && pixels != 0 && data.size() >= pixels * size_t(channels)) {
        std::vector<uint8_t> px(data.begin(), data.begin() + static_cast<ptrdiff_t>(pixels * size_t(channels)));
        // Moves alpha from first to last place, as the PNG writer gets RGBA: 255,10,20,30 becomes
        // 10,20,30,255.
        if (t.tt == kFormatArgb32)
            for (size_t i = 0; i < pixels; ++i) std::rotate(&px[i * 4], &px[i * 4 + 1], &px[i * 4 + 4]);
        writePng(base.string() + ".png", px, uint32_t(t.a), uint32_t(t.b), channels);
        return base.string() + ".png";
    }
    writeRaw(base.string() + ".raw", data);
    return base.string() + ".raw";
}

int writeTextures(const US::BF& bundle, const fs::path& dir, std::ostream& out, std::ostream& err,
                  AstcDecodeFn decoder) {
    fs::create_directories(dir);
    int status = 0;
    size_t fileIndex = 0;
    for (const auto& file : parseFiles(bundle)) {
        // Counted before the validity check, so the number in a file name is the file's place in
        // the bundle's list, starting at 1.
        ++fileIndex;
        if (!file->valid) continue;
        for (const auto& o : file->preloadTable) {
            if (o.Type2 != kClassTexture) continue;
            // The try encloses a single object: its failure sets the exit code to 1 and the loop
            // goes on with the next.
            try {
                const US::T2D t(o);
                out << "texture " << file->fullName << " path id " << o.m_PathID << " \"" << t.n << "\" " << t.a << "x"
                    << t.b << " format " << t.tt << " -> ";
                // Pixels kept outside the object are only mentioned; this does not count as a
                // failure.
                if (!t.d) {
                    out << "external data in " << t.path << ", not written\n";
                    continue;
                }
                // The first file's object 42 named "icon" gets the base "1_42_icon"; writeTexture
                // adds the extension.
                const fs::path base =
                    dir / (std::to_string(fileIndex) + "_" + std::to_string(o.m_PathID) + "_" + safeName(t.n));
                out << writeTexture(t, base, decoder).string() << "\n";
            } catch (const std::exception& e) {
                out << "failed\n";
                err << "texture path id " << o.m_PathID << ": " << e.what() << "\n";
                status = 1;
            }
        }
    }
    return status;
}

// What a file that did not open as a bundle holds, for the one-line failure: its size and its
// first bytes as text (other bytes shown as '.').
std::string whatWasFound(const std::string& path) {
    // The error_code form returns a message for a missing file instead of throwing, which matters
    // because this runs inside catch handlers.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return ec.message();
    char head[16] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    std::string text;
    // gcount() is the number of bytes really read, so a file shorter than 16 bytes shows only its
    // own.
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        text += (c >= 0x20 && c < 0x7f) ? char(c) : '.';
    }
    return std::to_string(size) + " bytes, starting \"" + text + "\"";
}

}  // namespace

int runBundleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return runBundleCommand(args, out, err, &platform::MiscLibrary::dec);
}

int runBundleCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, AstcDecodeFn decoder) {
    // The size is tested first, so args[0] and args[2] are read only when they exist.
    const bool info = args.size() == 2 && args[0] == "info";
    const bool textures = args.size() == 4 && args[0] == "textures" && args[2] == "--out";
    if (!info && !textures) {
        err << "usage: bundle info FILE | bundle textures FILE --out DIR\n";
        return 2;
    }
    try {
        const US::BF bundle(args[1]);
        // An unknown signature raises nothing in US::BF, so it has to be caught here by its kind.
        if (bundle.kind == US::ContainerKind::None) {
            err << args[1] << ": not an asset bundle (" << whatWasFound(args[1]) << ")\n";
            return 1;
        }
        if (info) {
            printInfo(bundle, out);
            return 0;
        }
        return writeTextures(bundle, args[3], out, err, decoder);
    } catch (const BundleError& e) {
        // BundleError derives from std::exception, so its handler must come first or the general
        // one below would take it.
        err << args[1] << ": " << e.what() << " (" << whatWasFound(args[1]) << ")\n";
        return 1;
    } catch (const std::exception& e) {
        err << args[1] << ": truncated or damaged asset bundle: " << e.what() << " (" << whatWasFound(args[1]) << ")\n";
        return 1;
    }
}

}  // namespace moon::transcode
