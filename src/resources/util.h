// Util: two text helpers scripts use for whole-file reads and writes, and the package installer.
#pragma once

#include <optional>
#include <string>

namespace moon::resources {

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
