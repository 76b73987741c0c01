// Local file operations over std::filesystem and POSIX calls, with the texts callers expect.
#include "resources/file_utils.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "engine/log.h"
#include "engine/utf8_text.h"
#include "resources/text_codec.h"

namespace moon::resources {
namespace fs = std::filesystem;

namespace {

// Carries out local file operations directly on the file system, keeping no state between calls.
// Writers first make the parent directory with ensureParent, then writeAll opens, writes and
// closes. Listings check the directory with requireDirectory and build results with joinPath, so
// each path begins with the caller's own directory text. Failures mostly leave as exceptions, but
// read answers none, a failed append is logged, and the two existence tests answer false.
[[noreturn]] void fail(const std::string& what, const std::string& path, int err = errno) {
    throw std::runtime_error(fmt::format("{} '{}': {}", what, path, std::strerror(err)));
}

void ensureParent(const std::string& filePath) {
    fs::path parent = fs::path(filePath).parent_path();
    // A bare file name such as "a.txt" has an empty parent, which is skipped because there is no
    // directory to create.
    if (!parent.empty()) fs::create_directories(parent);  // throws filesystem_error with the path
}

void writeAll(const std::string& filePath, const void* data, size_t size, std::ios::openmode mode) {
    std::ofstream out(filePath, std::ios::binary | mode);
    // fail picks up errno through its default argument, so no call that could change errno may
    // come between the failed open and this one.
    if (!out) fail("Could not open file", filePath);
    // data may be null when size is 0, as writeAppend passes it to create an empty file.
    if (size) out.write(static_cast<const char*>(data), std::streamsize(size));
    // Closing flushes what the stream still buffers. The check comes after it so that a failure in
    // that last flush, such as a full disk, is raised too.
    out.close();
    if (!out) fail("Could not write file", filePath);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    // "maps/" and "a" give "maps/a", the same as "maps" and "a", with no doubled slash.
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

void requireDirectory(const std::string& path) {
    if (!fs::is_directory(path)) throw std::runtime_error("Could not find a part of the path '" + path + "'.");
}

void collect(const std::string& dir, const std::string& pattern, std::vector<std::string>& out) {
    std::vector<std::string> subdirs;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        // The pattern is tested against file names only, so "*.lua" still goes down into a
        // directory called "ui". is_directory follows links, so linked directories are walked as
        // well.
        if (e.is_directory()) subdirs.push_back(joinPath(dir, name));
        else if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) out.push_back(joinPath(dir, name));
    }
    // Subdirectories wait until this level is done, so a directory's own files come before those
    // below it. Within one level the order is whatever the file system gives.
    for (const auto& d : subdirs) collect(d, pattern, out);
}

}  // namespace

std::optional<std::string> FileUtils::read(const std::string& filename) {
    // Every failure is an answer of none: the stream raises for a directory or a read error
    // midway, and nothing of that reaches the caller.
    try {
        std::ifstream in(filename, std::ios::binary);
        if (!in) return std::nullopt;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (in.bad()) return std::nullopt;
        return decodeText(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

void FileUtils::create(const std::string& filePath, const std::string& content) {
    ensureParent(filePath);
    writeAll(filePath, content.data(), content.size(), std::ios::trunc);
}

void FileUtils::create(const std::string& filePath, std::span<const uint8_t> content) {
    ensureParent(filePath);
    writeAll(filePath, content.data(), content.size(), std::ios::trunc);
}

void FileUtils::writeAppend(const std::string& filePath, const std::string& content) {
    ensureParent(filePath);
    if (!fs::exists(filePath)) writeAll(filePath, nullptr, 0, std::ios::trunc);
    std::ofstream out(filePath, std::ios::binary | std::ios::app);
    if (out) {
        out.write(content.data(), std::streamsize(content.size()));
        out.close();
    }
    if (!out) {
        engine::logInfo(fmt::format("文件打开失败{}", fmt::format("Could not append to file '{}': {}", filePath,
                                                                     std::strerror(errno))));
    }
}

void FileUtils::copy(const std::string& srcPath, const std::string& destPath) {
    if (!fs::is_regular_file(srcPath)) throw std::runtime_error("Could not find file '" + srcPath + "'.");
    ensureParent(destPath);
    fs::copy_file(srcPath, destPath, fs::copy_options::overwrite_existing);
}

void FileUtils::deleteFile(const std::string& filePath) {
    // The link test also covers a link whose target is gone, which is no regular file. remove
    // takes the link itself, and a missing path or a directory is passed over silently.
    if (fs::is_regular_file(filePath) || fs::is_symlink(filePath)) fs::remove(filePath);
}

void FileUtils::DeleteDirectory(const std::string& target) {
    // This check follows links, so a link to a directory passes it and is dealt with next.
    requireDirectory(target);
    // A link to a directory: the link goes, never the tree it points to.
    if (fs::is_symlink(target)) {
        fs::remove(target);
        return;
    }
    // What stops a deletion here is the directory's own write permission (a file's mode never
    // does): it is given back first, as read-only attributes are cleared elsewhere.
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
    // Entries are gathered before any is removed, because changing a directory while iterating
    // over it may or may not show in the iteration.
    std::vector<fs::path> files, dirs;
    for (const auto& e : fs::directory_iterator(target)) {
        // A link to a directory is removed as a file: the tree it points into is not ours.
        if (e.is_directory() && !e.is_symlink()) dirs.push_back(e.path());
        else files.push_back(e.path());
    }
    for (const auto& f : files) {
        // permissions follows links, so for a link it would change the mode of the target, or fail
        // if the target is gone.
        if (!fs::is_symlink(f)) fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        fs::remove(f);
    }
    // Each subdirectory goes through the same steps, including getting its permissions back, so
    // the target is empty when it is removed below.
    for (const auto& d : dirs) DeleteDirectory(d.string());
    fs::remove(target);
}

void FileUtils::createDir(const std::string& dirPath) {
    if (!fs::is_directory(dirPath)) fs::create_directories(dirPath);
}

bool FileUtils::exists(const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined answer false instead of
    // raising.
    return !path.empty() && fs::is_directory(path, ec);
}

bool FileUtils::fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::vector<std::string> FileUtils::getFiles(const std::string& path) {
    requireDirectory(path);
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path))
        if (!e.is_directory()) out.push_back(joinPath(path, e.path().filename().string()));
    return out;
}

std::vector<std::string> FileUtils::getFiles(const std::string& path, const std::string& searchPattern) {
    requireDirectory(path);
    std::vector<std::string> out;
    collect(path, searchPattern.empty() ? "*" : searchPattern, out);
    return out;
}

int32_t FileUtils::getSize(const std::string& filePath) {
    struct stat st {};
    // A directory is refused with the same text as a missing file.
    if (stat(filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw std::runtime_error("Could not find file '" + filePath + "'.");
    return static_cast<int32_t>(st.st_size);
}

std::string FileUtils::getLastWriteTime(const std::string& filePath) {
    struct stat st {};
    if (stat(filePath.c_str(), &st) != 0) throw std::runtime_error("Could not find file '" + filePath + "'.");
    double secs = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) * 1e-9;
    // 10.5 seconds gives "10" and 11.5 gives "12".
    return std::to_string(static_cast<int64_t>(std::nearbyint(secs)));  // default mode: halves to even
}

std::string FileUtils::bytesToString(std::span<const uint8_t> bytes) { return engine::decodeUtf8(bytes); }

std::string FileUtils::Md5Sum(const std::string& input) {
    // The digest covers the reduced text, so two inputs that reduce to the same characters share
    // one MD5.
    std::string ascii = toSevenBit(input);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(ascii.data(), ascii.size(), digest, &len, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest failed");
    std::string hex;
    // The two-digit padding keeps leading zeros: the byte 7 becomes "07", so 16 bytes make 32
    // digits.
    for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

}  // namespace moon::resources
