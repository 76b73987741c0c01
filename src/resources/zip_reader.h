// Streaming ZIP reader over bytes in memory or a local file: entries front to back from their
// local headers, stored or deflated, traditional or AES encryption with a password. Names come
// out as UTF-8: taken as UTF-8 when the entry's flag bit 11 is set, otherwise as code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

struct archive;

namespace moon::resources {

// A failure of the reader (corrupt or truncated archive, wrong password), with its text.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZipReader {
public:
    // The bytes must outlive the reader. An empty password sets none.
    static ZipReader overMemory(std::span<const uint8_t> bytes, const std::string& password);
    // Opens the file read-only; a missing file raises "Could not find file '{path}'.".
    static ZipReader overFile(const std::string& path, const std::string& password);

    ZipReader(ZipReader&& other) noexcept;
    ZipReader& operator=(ZipReader&&) = delete;
    ~ZipReader();

    // Moves to the next entry; false after the last one.
    bool next();
    // The current entry's name.
    const std::string& name() const { return name_; }
    // The expanded size the entry's header declares, or -1 when it declares none.
    int64_t declaredSize() const { return declaredSize_; }
    // Up to `out.size()` bytes of the current entry's data; 0 at its end.
    size_t read(std::span<uint8_t> out);
    // Releases the reader and its file; later calls fail.
    void close();

private:
    ZipReader();
    void open(const std::string& password);
    [[noreturn]] void fail() const;

    archive* a_ = nullptr;
    int fd_ = -1;
    std::string name_;
    int64_t declaredSize_ = -1;
    std::string pendingLink_;  // a link entry's target, served as its data
    size_t linkPos_ = 0;
};

}  // namespace moon::resources
