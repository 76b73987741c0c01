// Pieces the three ZIP unpackers share: the copy buffer, the checked target of an entry, one
// file entry written out, and the counting pass.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "resources/path_sanitizer.h"
#include "resources/zip_reader.h"
#include "resources/zip_target.h"

namespace moon::resources::unpack {

using CopyBuffer = std::array<uint8_t, 2048>;

// The entry's path inside the save directory; a refused name raises its refusal.
EntryPath checkedPath(const std::string& name);
// Creates or truncates the file and copies the entry's data into it through `data`.
void writeFile(ZipReader& reader, ZipTarget& target, const std::string& name, const std::string& fileName,
               CopyBuffer& data);
// The save directory with the class-wide unpack budget.
ZipTarget openTarget(const std::string& saveDir);
// Every entry, empty names and directories included.
int32_t countEntries(ZipReader reader);

}  // namespace moon::resources::unpack
