// LZMA::SaveZip, and the steps every unpacker shares.
#include "resources/lzma_unzip.h"

#include <stdexcept>

#include <fmt/format.h>

#include "engine/log.h"
#include "resources/lzma.h"

namespace moon::resources {
namespace unpack {

// Unpacks a ZIP held in memory into a directory and supplies steps for other unpackers. SaveZip
// opens the target, walks the reader entry by entry, and either makes a directory or calls
// writeFile, which copies in blocks of up to 2048 bytes. An entry's name goes through checkedPath
// before anything is created for it, and a refusal is thrown, which ends the whole unpack. SaveZip
// turns such exceptions into a log line and false.
EntryPath checkedPath(const std::string& name) {
    EntryPath p = sanitizeEntryName(name);
    if (p.refused()) throw std::runtime_error(p.refusal);
    return p;
}

void writeFile(ZipReader& reader, ZipTarget& target, const std::string& name, const std::string& fileName,
               CopyBuffer& data) {
    ZipTarget::File file = target.createFile(checkedPath(name), fileName);
    // An entry may not expand past the size its header declares (a header that lies is how a
    // small archive fills a disk); link entries are their target text.
    const int64_t declared = reader.declaredSize();
    uint64_t written = 0;
    try {
        for (;;) {
            size_t n = reader.read(data);
            if (n < 1) break;
            written += n;
            // A declared size below zero switches this test off. With 3000 declared, a second full
            // block makes 4096 and raises before that block is written.
            if (declared >= 0 && written > uint64_t(declared))
                throw std::runtime_error(fmt::format("Unpacking stopped at '{}': the entry expands past its declared "
                                                     "size of {} bytes",
                                                     fileName, declared));
            file.write(std::span<const uint8_t>(data.data(), n));
        }
        // Closed inside the try, so a close that throws also discards the file.
        file.close();
    } catch (...) {
        file.discard();
        throw;
    }
}

ZipTarget openTarget(const std::string& saveDir) {
    const auto& c = LZMA::classwide();
    return ZipTarget(saveDir, c.maxUnpackBytes, c.unpackFreeMargin);
}

// Uses up the reader it is given, so unpacking afterwards needs a newly opened one.
int32_t countEntries(ZipReader reader) {
    int32_t n = 0;
    while (reader.next()) ++n;
    return n;
}

}  // namespace unpack

bool LZMA::SaveZip(const std::string& saveDir, std::span<const uint8_t> ZipByte, const std::string& password) {
    engine::logInfo(saveDir);
    try {
        ZipTarget target = unpack::openTarget(saveDir);
        ZipReader reader = ZipReader::overMemory(ZipByte, password);
        unpack::CopyBuffer data;
        while (reader.next()) {
            const std::string name = reader.name();
            if (name.empty()) continue;
            std::string fileName = formTargetPath(saveDir, name);
            // formTargetPath has already turned backslashes into slashes, so a name ending in
            // either counts as a directory.
            if (fileName.back() == '/') target.makeDirectory(unpack::checkedPath(name), fileName);
            else unpack::writeFile(reader, target, name, fileName, data);
        }
        return true;
    } catch (const std::exception& e) {
        engine::logInfo(e.what());
        return false;
    }
}

}  // namespace moon::resources
