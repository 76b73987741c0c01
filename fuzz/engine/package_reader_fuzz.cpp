// Any bytes as an application package: indexing, listing and reading every entry never
// crash, and a read into a vector kept from the previous entry answers exactly what a fresh
// read does (bytes and error alike).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/package_reader.h"

namespace {

const std::string& packagePath() {
    static const std::string path = [] {
        std::string p = "/tmp/moon-package-fuzz-" + std::to_string(::getpid()) + ".zip";
        std::atexit([] { std::remove(packagePath().c_str()); });
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using moon::engine::PackageReader;
    const std::string& path = packagePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    PackageReader::forget();

    std::vector<uint8_t> kept{1, 2, 3};
    std::string keptError, freshError;
    std::vector<std::string> names = PackageReader::list(path);
    names.push_back("no such entry");
    for (const std::string& name : names) {
        const bool ok = PackageReader::readInto(path, name, kept, keptError);
        const auto fresh = PackageReader::read(path, name, freshError);
        if (ok != fresh.has_value()) std::abort();
        if (ok && kept != *fresh) std::abort();
        if (!ok && (!kept.empty() || keptError != freshError)) std::abort();
        if (ok && !PackageReader::exists(path, name)) std::abort();
    }
    return 0;
}
