// LZMA::SaveZip, and the steps every unpacker shares.
#include "resources/lzma_unzip.h"

#include <stdexcept>

#include "engine/log.h"
#include "resources/lzma.h"

namespace moon::resources {
namespace unpack {

EntryPath checkedPath(const std::string& name) {
    EntryPath p = sanitizeEntryName(name);
    if (p.refused()) throw std::runtime_error(p.refusal);
    return p;
}

void writeFile(ZipReader& reader, ZipTarget& target, const std::string& name, const std::string& fileName,
               CopyBuffer& data) {
    ZipTarget::File file = target.createFile(checkedPath(name), fileName);
    for (;;) {
        size_t n = reader.read(data);
        if (n < 1) break;
        file.write(std::span<const uint8_t>(data.data(), n));
    }
    file.close();
}

int32_t countEntries(ZipReader reader) {
    int32_t n = 0;
    while (reader.next()) ++n;
    return n;
}

}  // namespace unpack

bool LZMA::SaveZip(const std::string& saveDir, std::span<const uint8_t> ZipByte, const std::string& password) {
    engine::logInfo(saveDir);
    try {
        ZipTarget target(saveDir);
        ZipReader reader = ZipReader::overMemory(ZipByte, password);
        unpack::CopyBuffer data;
        while (reader.next()) {
            const std::string name = reader.name();
            if (name.empty()) continue;
            std::string fileName = formTargetPath(saveDir, name);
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
