// The script locator and the module loader: name rules, the hook, the shared buffer, the
// file-system read, and what require, DoFile and GetFunction do with them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "vellum/layer_bind.h"
#include "vellum_fixture.h"

namespace vellum = moon::vellum;
namespace fs = std::filesystem;
using vellum::ScriptLocator;

namespace {

// The tests run scripts in the fixture's Lua state while the one shared ScriptLocator answers
// reads, from the files map unless a test replaces or clears ReadFileProxy. Reads come from
// require, DoFile, Require or a direct ReadFile call, and the default hook logs each name in
// asked, so a test can check the script's result as well as the name requested. The locator is
// reached through Instance() and not owned by the fixture, so SetUp installs the read hook afresh
// for each test. That hook captures the fixture, so it must not be called once the test object is
// gone.
class LocatorTest : public VellumTest {
protected:
    void SetUp() override {
        VellumTest::SetUp();
        vellum::bindScriptLocator(state->registry());
        // A read hook over an in-memory tree; each answer is padded with junk past `size`.
        ScriptLocator::Instance().ReadFileProxy = [this](const std::string& name, int& size) -> vellum::ByteArray {
            // Logged before the lookup, so misses count too; ReadFileNormalisesNames relies on
            // this, as its map is empty.
            asked.push_back(name);
            auto it = files.find(name);
            if (it == files.end()) return nullptr;
            auto buf = std::make_shared<std::vector<uint8_t>>(it->second.begin(), it->second.end());
            // The size is taken before the junk goes in. For "return 1" it is 8 while the buffer
            // ends up 35 bytes long, so a loader that trusted the buffer's length would compile
            // the junk and fail on it.
            size = int(buf->size());
            const std::string junk = "\n error('past the end') @@@";
            buf->insert(buf->end(), junk.begin(), junk.end());
            return buf;
        };
    }
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
};

TEST_F(LocatorTest, RequireMapsDotsToSlashesAndUsesOnlySizeBytes) {
    // The chunk reports its own chunk name, which shows that it carries the slashes but not the
    // ".lua" that the hook is asked for.
    files["utils/class.lua"] = "local src = debug.getinfo(1, 'S').source; return {src = src}";
    EXPECT_EQ(eval<std::string>("require('utils.class').src"), "utils/class");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "utils/class.lua");
    EXPECT_EQ(eval<std::string>("require('utils.class').src"), "utils/class");  // loaded once
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(LocatorTest, MissingModuleHasOnlyTheVmText) {
    // A short name and one too long for the searcher's own text buffer read the same way.
    for (const std::string& name : {std::string("no.such"), "no." + std::string(300, 'x')}) {
        std::string err = errorOf("require('" + name + "')");
        const std::string vmText = "module '" + name + "' not found:\n\tno field package.preload['" + name + "']";
        // Only the tail is compared, since a position may come before it. The length check must
        // stop the test here, or the unsigned subtraction below would wrap.
        ASSERT_GE(err.size(), vmText.size());
        EXPECT_EQ(err.substr(err.size() - vmText.size()), vmText);
    }
}

TEST_F(LocatorTest, CompileErrorsAndHookErrorsFailTheRequire) {
    files["broken.lua"] = "local = 1";
    EXPECT_NE(errorOf("require('broken')").find("[string \"broken\"]:1:"), std::string::npos);
    ScriptLocator::Instance().ReadFileProxy = [](const std::string& name, int&) -> vellum::ByteArray {
        throw std::invalid_argument("refused " + name);
    };
    // The match is exact: the exception's text passes through require with no position or search
    // list added.
    EXPECT_EQ(errorOf("require('excel1data')"), "refused excel1data.lua");
}

TEST_F(LocatorTest, ReadFileNormalisesNames) {
    int size = 0;
    ScriptLocator::Instance().ReadFile("a/b", size);
    ScriptLocator::Instance().ReadFile("a/b.lua", size);
    // An empty name reaches the hook as it is, with no extension added.
    ScriptLocator::Instance().ReadFile("", size);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "a/b.lua");
    EXPECT_EQ(asked[1], "a/b.lua");
    EXPECT_EQ(asked[2], "");
}

TEST_F(LocatorTest, WithoutHookFilesComeFromDiskIntoTheSharedBuffer) {
    ScriptLocator::Instance().ReadFileProxy = nullptr;
    fs::path dir = fs::path(MOON_BINARY_DIR) / "vellum_locator_test";
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so all 9 bytes are on disk before
    // the read.
    std::ofstream(dir / "mod.lua") << "return 42";
    // Starting from -1 shows that ReadFile sets size itself, to 0 as well when nothing is found.
    int size = -1;
    auto bytes = ScriptLocator::Instance().ReadFile((dir / "mod").string(), size);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(size, 9);
    // Asking for 1 byte never outgrows the buffer, so this returns the very object the read
    // filled. Only its first size bytes belong to the file.
    EXPECT_EQ(bytes, ScriptLocator::getBuffer(1));
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + size), "return 42");
    size = -1;
    EXPECT_FALSE(ScriptLocator::Instance().ReadFile((dir / "missing").string(), size));
    EXPECT_EQ(size, 0);
    size = -1;
    EXPECT_FALSE(ScriptLocator::Instance().ReadFile("", size));
    EXPECT_EQ(size, 0);
    fs::remove_all(dir);
}

// Only no bytes means not found; bytes with a size of 0 are an empty file, run as an empty
// chunk. The rule is the same with a host hook and without one.
TEST_F(LocatorTest, BytesOfSizeZeroAreAnEmptyChunk) {
    fs::path dir = fs::path(MOON_BINARY_DIR) / "vellum_locator_empty_test";
    fs::create_directories(dir);
    std::ofstream(dir / "empty.lua").flush();
    struct Case {
        const char* what;
        std::function<vellum::ByteArray(int&)> hook;  // none: read from disk
        std::string module;
        const char* want;  // require's result, or "missing"
    } cases[] = {
        {"host hook, no bytes", [](int&) { return vellum::ByteArray(); }, "m", "missing"},
        {"host hook, empty buffer", [](int& size) { size = 0; return std::make_shared<std::vector<uint8_t>>(); }, "m", "true"},
        {"host hook, bytes past size 0",
         [](int& size) {
             size = 0;
             // If these bytes were run, require would fail and the row would yield this error text
             // instead of "true".
             std::string code = "error('past the valid bytes')";
             return std::make_shared<std::vector<uint8_t>>(code.begin(), code.end());
         },
         "m", "true"},
        {"disk, empty file", nullptr, (dir / "empty").string(), "true"},
        {"disk, missing file", nullptr, (dir / "missing").string(), "missing"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The hook refers to c, so it must not outlive the cases array; the disk rows and the
        // reset after the loop clear it.
        if (c.hook) ScriptLocator::Instance().ReadFileProxy = [&c](const std::string&, int& size) { return c.hook(size); };
        else ScriptLocator::Instance().ReadFileProxy = nullptr;
        // Several rows share the module name "m". Without this, the "true" stored by the empty
        // buffer row would answer the next row and its hook would never be asked.
        run("package.loaded['" + c.module + "'] = nil");
        // A chunk that returns nothing makes require give true. A "not found" error becomes
        // "missing", and any other error text is kept so that a mismatch shows it.
        EXPECT_EQ(eval<std::string>("(function() local ok, v = pcall(require, '" + c.module +
                                    "') return ok and tostring(v) or (v:find('not found') and 'missing' or v) end)()"),
                  c.want);
    }
    // DoFile follows the same rule.
    ScriptLocator::Instance().ReadFileProxy = nullptr;
    EXPECT_NO_THROW(state->DoFile((dir / "empty").string()));
    EXPECT_THROW(state->DoFile((dir / "missing").string()), vellum::ScriptError);
    fs::remove_all(dir);
}

TEST_F(LocatorTest, SharedBufferGrowsOnlyByReplacement) {
    // A request for 10 bytes gets the 4194304 minimum, and one for exactly that size still fits.
    // 5000000 does not, so a new buffer takes over and also serves the later request for 16.
    auto first = ScriptLocator::getBuffer(10);
    EXPECT_EQ(first->size(), 4194304u);
    EXPECT_EQ(ScriptLocator::getBuffer(4194304), first);
    auto bigger = ScriptLocator::getBuffer(5000000);
    // first still owns the old buffer, so the new one cannot have been given the same address.
    EXPECT_NE(bigger, first);
    EXPECT_EQ(bigger->size(), 5000000u);
    EXPECT_EQ(ScriptLocator::getBuffer(16), bigger);
    // Scripts see the same buffer and the class-wide size.
    EXPECT_EQ(eval<int>("Vellum.ScriptLocator.buffer.Length"), 5000000);
    EXPECT_EQ(eval<int>("Vellum.ScriptLocator.MAX_BUFF_SIZE"), 4194304);
    EXPECT_TRUE(eval<bool>("Vellum.ScriptLocator.getBuffer(1) == Vellum.ScriptLocator.buffer"));
}

TEST_F(LocatorTest, ScriptsReachTheLocatorAndItsHooks) {
    files["m.lua"] = "return 1";
    // The C++ size reference comes back to the script as a second result.
    run("bytes, size = Vellum.ScriptLocator.Instance:ReadFile('m')");
    EXPECT_EQ(eval<int>("size"), 8);
    EXPECT_EQ(eval<int>("bytes[0]"), 'r');
    run("Vellum.ScriptLocator.Instance:AddSearchPath('/somewhere')");
    // Still the one read made above: adding a search path asks the hook for nothing.
    EXPECT_EQ(asked.size(), 1u);
    // The last argument makes find take the dot literally. "a.lua.bak" contains ".lua" and passes,
    // while "a.LUA" differs in case and does not.
    run("Vellum.ScriptLocator.Instance.ExistsFileProxy = function(p) return p:find('.lua', 1, true) ~= nil end");
    EXPECT_TRUE(ScriptLocator::Instance().ExistsFile("a.lua.bak"));
    EXPECT_FALSE(ScriptLocator::Instance().ExistsFile("a.LUA"));
    // A script read hook cannot set size: what it returns is a file of no valid bytes, an
    // empty chunk, while nil is no file at all.
    run("Vellum.ScriptLocator.Instance.ReadFileProxy = Vellum.ScriptLocator.READ_FILE_PROXY("
        "function(n) if n == 'none.lua' then return nil end return 'error(\"ran\")' end)");
    // Running the returned text would raise "ran", so a result of true proves that it was skipped.
    EXPECT_TRUE(eval<bool>("require('scripted') == true"));
    EXPECT_NE(errorOf("require('none')").find("module 'none' not found"), std::string::npos);
    // Assigning nil from a script leaves the host's hook empty, not wrapped around a nil.
    run("Vellum.ScriptLocator.Instance.ReadFileProxy = nil");
    EXPECT_FALSE(ScriptLocator::Instance().ReadFileProxy);
}

TEST_F(LocatorTest, DoFileRequireAndGetFunctionLog) {
    files["boot.lua"] = "function booted(n) return n + 1 end";
    files["cfg.lua"] = "return {answer = 42}";
    // The name already ends in ".lua" and must match the map's key, so a second extension would
    // make this fail.
    state->DoFile("boot.lua");
    EXPECT_TRUE(logged("DoFile>>>boot.lua"));
    auto t = state->Require<vellum::ScriptTableRef>("cfg");
    EXPECT_TRUE(logged("Require>>>cfg"));
    EXPECT_TRUE(bool(t));
    // The module loaded just above, so what fails here is turning its table into an int, not
    // finding it.
    EXPECT_THROW(state->Require<int>("cfg"), vellum::ArgumentError);
    auto f = state->GetFunction("booted");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Invoke<int>(4), 5);
    EXPECT_FALSE(state->GetFunction("nope"));
    EXPECT_TRUE(logged("GetFunction>>>no function nope"));
    // A different name from the one before, so that the earlier log line cannot be mistaken for
    // this one.
    EXPECT_FALSE(state->GetFunction("quiet", false));
    EXPECT_FALSE(logged("GetFunction>>>no function quiet"));
    EXPECT_THROW(state->DoFile("absent.lua"), vellum::ScriptError);
}

}  // namespace
