// Reads files out of an application package (a ZIP file) by name, from its central
// directory. Packages stay indexed once opened; entries are stored or deflated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moon::engine {

class PackageReader {
public:
    // The entry's bytes, or none with `error` set (missing package, missing entry, damage).
    static std::optional<std::vector<uint8_t>> read(const std::string& packagePath, const std::string& entry,
                                                    std::string& error);
    // The same into `out`, whose capacity is reused: true with `out` holding exactly the entry,
    // or false with `out` empty and `error` set. Once the package is indexed and `out` is large
    // enough this allocates nothing (each thread keeps its own inflate state), so it can serve
    // reads that must not allocate.
    static bool readInto(std::string_view packagePath, std::string_view entry, std::vector<uint8_t>& out,
                         std::string& error);
    static bool exists(const std::string& packagePath, const std::string& entry);
    // Names of every entry, in directory order.
    static std::vector<std::string> list(const std::string& packagePath);
    // Forgets cached indices (a package rewritten on disk).
    static void forget();
};

// Splits "jar:file://PKG!/path" into the package path and the entry name.
bool splitJarUrl(const std::string& url, std::string& package, std::string& entry);
// The same as views into `url`.
bool splitJarUrl(std::string_view url, std::string_view& package, std::string_view& entry);

}  // namespace moon::engine
