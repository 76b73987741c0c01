// The native-library loader's search order, seen through which file an entry point came from:
// a set path, else beside the executable, else the build folder, else the loader's own search.
#include "platform/native/native_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace moon::platform {
namespace {

namespace fs = std::filesystem;

struct SearchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
void raise(const std::string& text) { throw SearchError(text); }

// The file an address was loaded from.
std::string fileOf(void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return fs::weakly_canonical(info.dli_fname).string();
}

class NativeLibrarySearch : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tag = std::to_string(::getpid());
        file = "libmoon-search-" + tag + ".so";
        root = fs::temp_directory_path() / ("moon-native-" + tag);
        fs::create_directories(root / "build");
        fs::create_directories(root / "set");
        besideExe = fs::read_symlink("/proc/self/exe").parent_path() / file;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(besideExe, ec);
        fs::remove_all(root, ec);
    }
    // A copy of a real library with the entry point "dec" (the decoder library).
    fs::path copyTo(const fs::path& dir) const {
        const fs::path to = dir / file;
        fs::copy_file(MOON_PROBE_LIBRARY, to, fs::copy_options::overwrite_existing);
        return fs::weakly_canonical(to);
    }

    std::string file;
    fs::path root;
    fs::path besideExe;
};

TEST_F(NativeLibrarySearch, SetPathThenBesideTheExecutableThenBuildFolderThenLoader) {
    NativeLibrary lib("probe", file, (root / "build").string(), {"dec"}, raise);
    EXPECT_EQ(lib.searchOrder(), (std::vector<std::string>{besideExe.string(), (root / "build" / file).string(), file}));

    // Only the build folder has it.
    const fs::path built = copyTo(root / "build");
    EXPECT_EQ(fileOf(lib.address(0)), built.string());

    // Beside the executable comes first (once the old entry points are forgotten).
    const fs::path beside = copyTo(besideExe.parent_path());
    lib.setPath("");
    EXPECT_EQ(fileOf(lib.address(0)), beside.string());

    // A set path is the only place looked at.
    const fs::path set = copyTo(root / "set");
    lib.setPath(set.string());
    EXPECT_EQ(lib.searchOrder(), std::vector<std::string>{set.string()});
    EXPECT_EQ(fileOf(lib.address(0)), set.string());
    lib.setPath((root / "none.so").string());
    EXPECT_THROW(lib.address(0), SearchError);
}

TEST_F(NativeLibrarySearch, TheLoadersOwnSearchLast) {
    // Not beside the executable, no build folder: the loader finds a system library by name.
    NativeLibrary lib("z", "libz.so.1", "", {"zlibVersion", "no_such_entry"}, raise);
    EXPECT_EQ(lib.searchOrder().back(), "libz.so.1");
    EXPECT_NE(fileOf(lib.address(0)).find("libz.so"), std::string::npos);
    try {
        lib.address(1);
        ADD_FAILURE() << "no failure";
    } catch (const SearchError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("native entry point no_such_entry of library z not found: ", 0), 0u)
            << e.what();
    }
}

}  // namespace
}  // namespace moon::platform
