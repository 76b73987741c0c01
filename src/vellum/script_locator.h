// The script locator: the one place every script file is read through. A host-installed read
// hook decides where files come from; without one, files are read from the file system into
// the shared read buffer. Search paths are accepted and change nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace moon::vellum {

class ScriptLocator {
public:
    // READ_FILE_PROXY: (file name, out size) -> bytes or none; only the first size bytes count.
    using READ_FILE_PROXY = std::function<std::shared_ptr<std::vector<uint8_t>>(const std::string& fileName, int& size)>;
    // EXISTS_FILE_PROXY: (path) -> exists.
    using EXISTS_FILE_PROXY = std::function<bool(const std::string& path)>;

    // Class-wide state (tests reset it with resetForTests()).
    struct Shared {
        int MAX_BUFF_SIZE = 4194304;
        std::shared_ptr<std::vector<uint8_t>> buffer;
    };
    static Shared& shared();

    // The singleton, created on first use.
    static ScriptLocator& Instance();

    READ_FILE_PROXY ReadFileProxy;
    EXISTS_FILE_PROXY ExistsFileProxy;

    // Normalises the name (a non-empty name gets ".lua" unless it ends so) and reads it through
    // the hook, or from the file system when none is installed.
    std::shared_ptr<std::vector<uint8_t>> ReadFile(const std::string& fileName, int& size);
    // Asks the existence hook; false when none is installed.
    bool ExistsFile(const std::string& path);

    // The shared read buffer, at least length bytes: made with max(MAX_BUFF_SIZE, length) bytes
    // on first use, replaced by one of exactly length bytes when a request is larger.
    static std::shared_ptr<std::vector<uint8_t>> getBuffer(int length);

    // Accepted for compatibility: lookup is the read hook's alone.
    void AddSearchPath(const std::string& path, bool front = false);
    void RemoveSearchPath(const std::string& path);

    static std::string normalise(const std::string& fileName);
    // Reads a file whole into the shared buffer; none (size 0) when it is missing or unreadable.
    static std::shared_ptr<std::vector<uint8_t>> readDisk(const std::string& path, int& size);
    // Drops the hooks and the shared buffer.
    static void resetForTests();

private:
    ScriptLocator() = default;
};

}  // namespace moon::vellum
