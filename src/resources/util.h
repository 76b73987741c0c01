// Util: two text helpers scripts use for whole-file reads and writes.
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
};

}  // namespace moon::resources
