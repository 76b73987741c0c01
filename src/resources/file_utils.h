// FileUtils: local file operations for the boot, the loaders and scripts. Every operation is
// static and synchronous; failures are exceptions carrying the failure's text, except where
// an operation says it returns none or logs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace moon::resources {

class FileUtils {
public:
    // Whole text of the file (byte-order mark honoured); none on any failure, silently.
    static std::optional<std::string> read(const std::string& filename);
    // Create or truncate, parent directory created first.
    static void create(const std::string& filePath, const std::string& content);
    static void create(const std::string& filePath, std::span<const uint8_t> content);
    // Appends text; an open or write failure is logged "文件打开失败{0}" and not raised.
    static void writeAppend(const std::string& filePath, const std::string& content);
    static void copy(const std::string& srcPath, const std::string& destPath);
    static void deleteFile(const std::string& filePath);
    static void DeleteDirectory(const std::string& target);
    static void createDir(const std::string& dirPath);
    static bool exists(const std::string& path);      // a directory
    static bool fileExists(const std::string& path);  // a file
    // Files directly in path.
    static std::vector<std::string> getFiles(const std::string& path);
    // Files matching the pattern ('*' and '?') in path and below.
    static std::vector<std::string> getFiles(const std::string& path, const std::string& searchPattern);
    static int32_t getSize(const std::string& filePath);
    // Whole seconds since 1970-01-01 UTC, halves to even, in decimal.
    static std::string getLastWriteTime(const std::string& filePath);
    static std::string bytesToString(std::span<const uint8_t> bytes);
    // MD5 of the 7-bit form of the text, 32 lower-case hex digits.
    static std::string Md5Sum(const std::string& input);
    // The script locator keeps no search list: accepted and changes nothing.
    static void AddSearchPath(const std::string& fullPath) {}
    static void RemoveSeachPath(const std::string& fullPath) {}
};

class Util {
public:
    // Create or truncate as text; the directory is not created.
    static void str2file(const std::string& str, const std::string& filename);
    // None when the file cannot be opened; a failure while reading is raised.
    static std::optional<std::string> file2str(const std::string& filename);
    // Hands the package file at path to the platform's package installer: through the system's
    // own installer activity with a new task, or, when bReTry, with an implicit intent that lets
    // the system choose. "" on success; on failure the error text, also logged. Never raises.
    static std::string installAPK(const std::string& path, bool bReTry);
};

}  // namespace moon::resources
