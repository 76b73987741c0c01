// FileUtils and Util as scripts see them. From scripts `create` takes the byte form first, so
// a script string is written byte for byte; `getFiles` picks its form by argument count.
#include "resources/bind/file_utils_bind.h"

#include "resources/file_utils.h"
#include "resources/util.h"
#include "vellum/registry.h"

namespace moon::resources {

namespace {
// create is overloaded, so its bare address would be ambiguous in overloads(). These two wrappers
// each fix one signature: raw bytes here, text below.
void createBytes(const std::string& path, std::span<const uint8_t> content) { FileUtils::create(path, content); }
void createText(const std::string& path, const std::string& content) { FileUtils::create(path, content); }
// One script argument lands here and two land in filesDeep, so the two wrappers must keep
// different argument counts.
std::vector<std::string> filesFlat(const std::string& path) { return FileUtils::getFiles(path); }
std::vector<std::string> filesDeep(const std::string& path, const std::string& pattern) {
    return FileUtils::getFiles(path, pattern);
}
}  // namespace

void bindFileUtils(vellum::Registry& r) {
    using F = FileUtils;
    // The quoted names are what scripts call, so changing one breaks its callers even though the
    // C++ still compiles. "RemoveSeachPath" has to be spelled this way in scripts as well, and
    // "delete" maps to deleteFile because delete is a reserved word in C++.
    r.defineClass<F>("FileUtils")
        .constructor("New")
        .function("getFiles", vellum::overloads(&filesFlat, &filesDeep))
        .function("copy", &F::copy)
        .function("exists", &F::exists)
        .function("fileExists", &F::fileExists)
        .function("AddSearchPath", &F::AddSearchPath)
        .function("RemoveSeachPath", &F::RemoveSeachPath)
        .function("createDir", &F::createDir)
        .function("read", &F::read)
        .function("create", vellum::overloads(&createBytes, &createText))
        .function("delete", &F::deleteFile)
        .function("writeAppend", &F::writeAppend)
        .function("getSize", &F::getSize)
        .function("getLastWriteTime", &F::getLastWriteTime)
        .function("bytesToString", &F::bytesToString)
        .function("Md5Sum", &F::Md5Sum)
        .function("DeleteDirectory", &F::DeleteDirectory);
}

void bindUtil(vellum::Registry& r) {
    // Util is a script class of its own with a separate bind function, so registering FileUtils
    // does not make it available.
    r.defineClass<Util>("Util")
        .constructor("New")
        .function("str2file", &Util::str2file)
        .function("file2str", &Util::file2str)
        .function("installAPK", &Util::installAPK);
}

}  // namespace moon::resources
