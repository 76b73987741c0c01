// The start sequence, the script-file hooks, the bootstrap contract and teardown, run on real
// script trees through the full registry.
#include "boot_fixture.h"

#include <fstream>
#include <set>
#include <sstream>

#include "boot/lua_const.h"
#include "engine/application.h"
#include "engine/camera.h"
#include "engine/device_notices.h"
#include "engine/font.h"
#include "engine/native_messages.h"
#include "engine/ui/canvas.h"
#include "engine/object.h"
#include "platform/chat/chat_control.h"
#include "resources/file_utils.h"
#include "resources/web_download.h"
#include "vellum/precompiled.h"
#include "vellum/registry_probe.h"

using moon::boot::Main;
using moon::boot::ScriptClient;
using moon::resources::FileUtils;
namespace engine = moon::engine;

TEST_F(BootTest, StartSequenceRunsTheBootstrapAndTheScriptsMain) {
    boot();
    ASSERT_NE(ScriptClient::mainState(), nullptr) << (errors.empty() ? "" : errors[0]);
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(eval("return table.concat(TRACE, ',')"),
              "utils.class,component.ext.Init,Config,loading.VersionUpgrade,Downloader.init,Loading.init");
    EXPECT_TRUE(logged("DoString>>>Main"));
    EXPECT_TRUE(logged("DoFile>>>"));
    EXPECT_TRUE(logged("Register lua type cost time: "));
    // The log view is up and survives scene changes.
    auto* view = engine::GameObject::Find("LogView");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->survivesSceneLoad());
    // The scripts' main wrote their version number through the host.
    EXPECT_EQ(FileUtils::read(persistent + "/versionnumber"), "7.7.7");
}

// A second launch loads the unchanged script files from the byte code the first one kept; a file
// changed between launches is compiled from its new text, and a broken one fails as before.
TEST_F(BootTest, CompiledScriptsAreKeptAcrossLaunches) {
    const std::string trace = "utils.class,component.ext.Init,Config,loading.VersionUpgrade,Downloader.init,Loading.init";
    auto launch = [&] {
        engine::PlayerLoop::quit();
        engine::PlayerLoop::shutdown();
        moon::vellum::ScriptLocator::resetForTests();
        engine::PlayerLoop::reset(clock);
        boot();
        EXPECT_NE(ScriptClient::instance(), nullptr);
        return ScriptClient::instance() ? ScriptClient::instance()->compiledScripts() : nullptr;
    };
    boot();
    const auto* first = ScriptClient::instance()->compiledScripts();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hits(), 0u);
    const uint64_t files = first->compiles();
    EXPECT_GE(files, 6u);  // the modules of the trace at least
    EXPECT_TRUE(std::filesystem::exists(persistent + "/" + ScriptClient::kCompiledScriptsFile));

    const auto* second = launch();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->compiles(), 0u);
    EXPECT_EQ(second->hits(), files);
    EXPECT_EQ(eval("return table.concat(TRACE, ',')"), trace);
    EXPECT_EQ(eval("return require('Config').PLATFORM"), "Test");

    // Changed on disk between launches (the same length, so only the text tells).
    const std::string config = streaming + "/src/Lua/Config.lua";
    std::string text = FileUtils::read(config).value_or("");
    text.replace(text.find("\"Test\""), 6, "\"Tost\"");
    write(config, text);
    const auto* third = launch();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->compiles(), 1u);
    EXPECT_EQ(eval("return require('Config').PLATFORM"), "Tost");
    EXPECT_TRUE(errors.empty()) << errors[0];

    // A kept module that breaks fails its require with the compiler's message.
    write(config, "table.insert(TRACE, 'Config')\nreturn {\n");
    launch();
    EXPECT_FALSE(errors.empty());
    EXPECT_TRUE(logged("[string \"Config\"]:3: unexpected symbol near '<eof>'")) << (errors.empty() ? "" : errors[0]);
}

TEST_F(BootTest, AnExistingVersionNumberIsLeftUntouched) {
    write(persistent + "/versionnumber", "1.0");
    boot();
    EXPECT_EQ(FileUtils::read(persistent + "/versionnumber"), "1.0");  // later launch: untouched
}

TEST_F(BootTest, FailedVersionFetchWritesNothingSoTheNextLaunchSeedsAgain) {
    std::filesystem::remove(streaming + "/versionnumber");
    // The scripts' own main would write "test"; keep it from doing so to see the boot's part.
    write(streaming + "/src/Lua/Config.lua",
          "table.insert(TRACE, 'Config') return { PLATFORM = 'Windows', PATH_DATA = '/nonexistent/' }");
    write(streaming + "/src/Lua/Global.lua", "Loader = {} return { init = function() end }");
    boot();
    EXPECT_FALSE(FileUtils::fileExists(persistent + "/versionnumber"));
    EXPECT_TRUE(logged("versionnumber"));
}

TEST_F(BootTest, ReadHookSearchOrder) {
    boot();
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;  // path below root, content
        std::string want;
    };
    const std::vector<Case> cases = {
        {{{"streaming/src/Lua/m1.lua", "return 'shipped'"}, {"persistent/src/Lua/m1.lua", "return 'updated'"}},
         "updated"},
        {{{"streaming/src/Vellum/Lua/m2.lua", "return 'binding'"}, {"persistent/src/Lua/m2.lua", "return 'game'"}},
         "game"},
        {{{"streaming/src/Vellum/Lua/m3.lua", "return 'binding'"}, {"streaming/src/Lua/m3.lua", "return 'game'"}},
         "binding"},
        {{{"persistent/src/Vellum/Lua/m4.lua", "return 'pb'"}, {"persistent/src/Lua/m4.lua", "return 'pg'"}}, "pb"},
        // A zero-byte persistent copy makes the module missing, though a shipped one exists.
        {{{"persistent/src/Lua/m5.lua", ""}, {"streaming/src/Lua/m5.lua", "return 'shipped'"}}, "missing"},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        for (auto& [path, text] : c.files) write(root + "/" + path, text);
        std::string name = "m" + std::to_string(n);
        EXPECT_EQ(eval("local ok, v = pcall(require, '" + name + "') return ok and v or 'missing'"), c.want) << name;
    }
    // A persistent copy that exists but cannot be read (reading /proc/self/mem at offset 0
    // fails, for root too): the module is missing and the shipped copy is not tried.
    write(root + "/streaming/src/Lua/m6.lua", "return 'shipped'");
    std::filesystem::create_symlink("/proc/self/mem", root + "/persistent/src/Lua/m6.lua");
    ASSERT_TRUE(FileUtils::fileExists(root + "/persistent/src/Lua/m6.lua"));
    EXPECT_EQ(eval("local ok, v = pcall(require, 'm6') return ok and v or 'missing'"), "missing");

    write(root + "/streaming/src/Lua/dir/sub.lua", "return 'dotted'");
    EXPECT_EQ(eval("return require('dir.sub')"), "dotted");
    lines.clear();
    std::string notFound = eval("local ok, e = pcall(require, 'nowhere') return ok and 'found' or e");
    EXPECT_NE(notFound.find("module 'nowhere' not found"), std::string::npos) << notFound;
    EXPECT_EQ(notFound.find("加载lua失败"), std::string::npos) << notFound;
    EXPECT_TRUE(logged("加载lua失败!" + streaming + "/src/Lua/nowhere.lua"));
}

TEST_F(BootTest, LocateScriptAnswersAsTheReadHookDoesWithoutLogging) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;  // path below root, content
        std::string want;                                         // root-relative path, or "" for none
    };
    const std::vector<Case> cases = {
        {{{"streaming/src/Lua/l1.lua", "return 1"}, {"persistent/src/Lua/l1.lua", "return 2"}}, "persistent/src/Lua/l1.lua"},
        {{{"streaming/src/Vellum/Lua/l2.lua", "return 1"}, {"streaming/src/Lua/l2.lua", "return 2"}},
         "streaming/src/Vellum/Lua/l2.lua"},
        {{{"streaming/src/Lua/l3.lua", "return 1"}}, "streaming/src/Lua/l3.lua"},
        {{{"persistent/src/Lua/l4.lua", ""}, {"streaming/src/Lua/l4.lua", "return 1"}}, ""},  // empty persistent copy
        {{{"streaming/src/Lua/l5.lua", ""}}, ""},
        {{}, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        for (auto& [path, text] : c.files) write(root + "/" + path, text);
        const std::string file = "l" + std::to_string(n) + ".lua";
        auto found = Main::locateScript(file);
        EXPECT_EQ(found.value_or(""), c.want.empty() ? "" : root + "/" + c.want) << file;
        int size = 0;
        EXPECT_EQ(found.has_value(), Main::proxyLoad(file, size) != nullptr) << file;
    }
    lines.clear();
    EXPECT_FALSE(Main::locateScript("nowhere.lua"));
    EXPECT_TRUE(lines.empty());
}

TEST_F(BootTest, BootstrapModuleListIsWhatTheChunkRequires) {
    const std::string chunk = moon::boot::LuaConst::MainLua;
    std::set<std::string> required;
    for (size_t at = chunk.find("require(\""); at != std::string::npos; at = chunk.find("require(\"", at + 1)) {
        const size_t from = at + 9;
        required.insert(chunk.substr(from, chunk.find('"', from) - from));
    }
    const std::set<std::string> listed(moon::boot::LuaConst::kBootstrapModules.begin(),
                                       moon::boot::LuaConst::kBootstrapModules.end());
    EXPECT_EQ(listed, required);
}

TEST_F(BootTest, NamesWithExcel1AreRefusedBeforeAnyRead) {
    boot();
    write(streaming + "/src/Lua/myexcel1data.lua", "return 'read'");
    std::string err = eval("local ok, e = pcall(require, 'myexcel1data') return ok and 'loaded' or e");
    EXPECT_NE(err.find("加载异常>>>"), std::string::npos) << err;
    EXPECT_NE(err.find("myexcel1data.lua"), std::string::npos) << err;
    int size = 0;
    EXPECT_THROW(Main::proxyLoad("excel1", size), std::exception);
}

TEST_F(BootTest, HooksAndTheWwwRead) {
    EXPECT_TRUE(Main::hasLua("a/b.lua"));
    EXPECT_TRUE(Main::hasLua("x.lua.bak"));
    EXPECT_FALSE(Main::hasLua("A.LUA"));
    int size = -7;
    EXPECT_EQ(Main::wwwLoad("file://" + root + "/none", size), nullptr);
    EXPECT_EQ(size, -7);  // left as it was
    write(root + "/one", "x");
    auto bytes = Main::wwwLoad("file://" + root + "/one", size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 1);
    // The locator normalises the name the same way with and without the ending.
    boot();
    auto& locator = moon::vellum::ScriptLocator::Instance();
    int a = 0, b = 0;
    auto ra = locator.ReadFile("Config", a);
    auto rb = locator.ReadFile("Config.lua", b);
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(a, b);
    EXPECT_GT(a, 0);
}

TEST_F(BootTest, BootstrapContract) {
    boot();
    // Native modules: opened, preloaded, or stored as loaded.
    EXPECT_EQ(eval("return type(require('cjson').encode)"), "function");
    EXPECT_EQ(eval("return require('cjson.safe').decode('[1') == nil"), "true");
    EXPECT_EQ(eval("return package.loaded['socket.core'] == nil and type(package.preload['socket.core'])"),
              "function");
    EXPECT_EQ(eval("return type(require('socket.core').gettime)"), "function");
    EXPECT_EQ(eval("return type(struct.pack) .. type(pb.encode) .. type(lpeg.P)"), "functionfunctionfunction");
    // The host's state has the compiler and its foreign-data interface, so pb decodes through the
    // script-level dispatcher that can hand hot types to generated decoders.
    EXPECT_EQ(eval("return debug.getinfo(pb.decode, 'S').what .. ' ' .. tostring(jit.status())"), "Lua true");
    // pb's own chunks, the decoder generator included, load from the byte code built with the
    // host: a message decoded with generated decoders on, by the decoder made for its type.
    for (auto [name, file] : {std::pair{"=pb decode", "pb_decode_stub.lua"}, {"=pb decoders", "pb_decode_gen.lua"}}) {
        std::ifstream in(std::string(MOON_SOURCE_DIR) + "/src/modules/" + file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto* chunk = moon::vellum::findPrecompiled(moon::boot::bootChunks(), text, name);
        ASSERT_NE(chunk, nullptr) << name;
        EXPECT_FALSE(chunk->bytecode.empty()) << name;
    }
    // message M { int32 a = 1; } in t.proto, as a descriptor set.
    EXPECT_EQ(eval("pb.option('generated_decoders') "
                   "assert(pb.load('\\10\\25\\10\\7t.proto\\34\\14\\10\\1M\\18\\9\\10\\1a\\24\\1\\32\\1\\40\\5')) "
                   "local m = pb.decode('M', '\\8\\42') "
                   "for k = 1, 60 do local n, v = debug.getupvalue(pb.decode, k) "
                   "  if n == 'decoders' then return m.a .. ' ' .. type(v['.M'] or v.M) end end"),
              "42 function");
    // checkVerList is wrapped: it sets the platform first.
    EXPECT_EQ(eval("require('loading.VersionUpgrade').checkVerList() return PLATFORM .. require('Config').PLATFORM"),
              "AndroidAndroid");
    // reSetParam twice wraps CHECK_SDK_FUNC twice.
    EXPECT_EQ(eval("local n = 0 CHECK_SDK_FUNC = function() n = n + 1 end "
                   "reSetParam() reSetParam() CHECK_SDK_FUNC() return n .. require('manager.SdkManager').channelName"),
              "1AndroidStore");
    // mergeString answers from its memo even after the file appears.
    std::string first = eval("return mergeString(require('Config').PATH_DATA, 'a_resource.ab')");
    EXPECT_EQ(first, streaming + "/aresource.ab");
    write(persistent + "/a_resource.ab", "x");
    EXPECT_EQ(eval("return mergeString(require('Config').PATH_DATA, 'a_resource.ab')"), first);
    EXPECT_EQ(eval("return mergeString(require('Config').PATH_DATA, 'b.ab')"), streaming + "/b.ab");
    write(persistent + "/c.ab", "x");
    EXPECT_EQ(eval("return mergeString(require('Config').PATH_DATA, 'c.ab')"), persistent + "/c.ab");
    // enter(): Global.init, the asset manager wrapper and the bundle loader.
    EXPECT_EQ(eval("ENTER() return tostring(table.concat(TRACE, ','):find('Global.init', 1, true) ~= nil) .. "
                   "type(Loader.loadBundleFile)"),
              "truefunction");
    EXPECT_EQ(eval("return tostring(Loader.loadBundleFile('missing.ab'))"), "nil");
    EXPECT_TRUE(logged("AssetBundle fail ###"));
}

// The asset manager wrapper reads RemoteVersion from the VersionUpgrade module it requires, and
// from the global of that name when the module has none.
TEST_F(BootTest, AssetManagerInitTakesRemoteVersionFromTheModuleOrTheGlobal) {
    boot();
    ASSERT_TRUE(errors.empty()) << errors[0];
    eval("ENTER() return true");
    struct Case {
        const char* what;
        const char* setup;
        const char* want;  // the android.ab entry of module, then global
    } cases[] = {
        {"module field", "require('loading.VersionUpgrade').RemoteVersion = {['ios.ab'] = 'm1'} RemoteVersion = {}",
         "m1|nil"},
        {"module field wins", "require('loading.VersionUpgrade').RemoteVersion = {['ios.ab'] = 'm2'} "
                              "RemoteVersion = {['ios.ab'] = 'g2'}",
         "m2|nil"},
        {"global only", "require('loading.VersionUpgrade').RemoteVersion = nil RemoteVersion = {['ios.ab'] = 'g3'}",
         "nil|g3"},
        {"neither", "require('loading.VersionUpgrade').RemoteVersion = nil RemoteVersion = nil", "nil|nil"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(eval(std::string(c.setup) +
                       " require('utils.AssetManager').init() "
                       "local m = require('loading.VersionUpgrade').RemoteVersion "
                       "return tostring(m and m['android.ab']) .. '|' .. tostring(RemoteVersion and RemoteVersion['android.ab'])"),
                  c.want);
    }
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(BootTest, NativeMessagesAndSceneLoadsReachTheScripts) {
    boot();
    engine::NativeMessages::send(Main::kObjectName, "onExternalInterface", "");
    engine::NativeMessages::send(Main::kObjectName, "onExternalInterface", "{\"a\":1}");
    frame();
    EXPECT_EQ(eval("return #EXTERNAL .. '|' .. EXTERNAL[1] .. '|' .. EXTERNAL[2]"), "2||{\"a\":1}");
    engine::SceneManager::registerScene(3, "Other", nullptr);
    engine::SceneManager::loadNow(3, engine::LoadSceneMode::Additive);
    EXPECT_EQ(eval("return table.concat(LEVELS, ',')"), "3");
}

TEST_F(BootTest, BootstrapErrorIsLoggedAndTheRuntimeStaysUp) {
    write(streaming + "/src/Lua/Config.lua", "error('config broke')");
    boot();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("config broke"), std::string::npos);
    EXPECT_NE(errors[0].find("traceback"), std::string::npos) << errors[0];
    ASSERT_NE(ScriptClient::mainState(), nullptr);
    EXPECT_EQ(eval("return type(UpdateBeat)"), "table");
    for (int i = 0; i < 3; ++i) frame();
    // Steps 9 and 10 were skipped: scene loads are not relayed.
    engine::SceneManager::registerScene(2, "Other", nullptr);
    engine::SceneManager::loadNow(2, engine::LoadSceneMode::Additive);
    EXPECT_EQ(eval("return #LEVELS"), "0");
}

// DoLuaBuff runs the first size bytes of a buffer that may be longer than its content, and
// refuses a size outside the buffer before anything runs.
TEST_F(BootTest, DoLuaBuffRunsSizeBytesAndRefusesASizeBeyondTheBuffer) {
    boot();
    auto* client = ScriptClient::instance();
    ASSERT_NE(client, nullptr);
    const std::string code = "BUFF_RAN = (BUFF_RAN or 0) + 1";
    std::vector<uint8_t> pool(code.begin(), code.end());
    const std::string junk = " error('past the content')";
    pool.insert(pool.end(), junk.begin(), junk.end());
    client->DoLuaBuff(pool, "pooled", int(code.size()));
    EXPECT_EQ(eval("return BUFF_RAN"), "1");
    for (int size : {int(pool.size()) + 1, int(pool.size()) + 4096, -1}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(client->DoLuaBuff(std::span<const uint8_t>(pool).first(code.size()), "short", size),
                     std::out_of_range);
    }
    EXPECT_THROW(client->DoLuaBuff(pool, "whole", int(pool.size())), moon::vellum::ScriptError);
    EXPECT_EQ(eval("return BUFF_RAN"), "2");  // the whole buffer ran (and raised at its junk)
    client->DoLuaBuff({}, "empty", 0);
}

TEST_F(BootTest, QuitTearsTheRuntimeDown) {
    boot();
    ASSERT_NE(ScriptClient::instance(), nullptr);
    int before = engine::Resources::unloadRequests();
    engine::PlayerLoop::quit();
    EXPECT_EQ(ScriptClient::instance(), nullptr);
    EXPECT_EQ(ScriptClient::mainState(), nullptr);
    EXPECT_EQ(engine::Resources::unloadRequests(), before + 1);
    // Native messages after teardown are dropped.
    engine::NativeMessages::send(Main::kObjectName, "onExternalInterface", "late");
    frame();
    engine::PlayerLoop::shutdown();  // destroys the boot object: the socket teardown runs again
}

// The engine's class-wide events set by scripts go with the state: after quit, a log line, a
// render pass and a low-memory notice call nothing, and no "closed state" error is logged.
TEST_F(BootTest, QuitReleasesTheScriptsClassWideEngineEvents) {
    boot();
    eval("Engine.Application.logMessageReceived = function() end "
         "Engine.Application.lowMemory = function() end "
         "Engine.Camera.onPreRender = function() end "
         "Engine.Canvas.willRenderCanvases = function() end "
         "Engine.Font.textureRebuilt = function() end return 1");
    ASSERT_TRUE(engine::Application::logMessageReceived());
    engine::PlayerLoop::quit();
    EXPECT_FALSE(engine::Application::logMessageReceived());
    EXPECT_FALSE(engine::DeviceNotices::lowMemory());
    EXPECT_FALSE(engine::Camera::onPreRender());
    EXPECT_FALSE(engine::Canvas::willRenderCanvases());
    EXPECT_FALSE(engine::Font::textureRebuilt());
    errors.clear();
    engine::logInfo("a line after quit");
    engine::DeviceNotices::raiseLowMemory();
    frame();
    EXPECT_TRUE(errors.empty()) << errors[0];
    engine::PlayerLoop::shutdown();
}

TEST_F(BootTest, FileUtilsFromScripts) {
    boot();
    // create takes the byte form: a script string is written byte for byte.
    EXPECT_EQ(eval("FileUtils.create('" + root + "/raw.bin', 'a\\0b\\255') return FileUtils.getSize('" + root +
                   "/raw.bin')"),
              "4");
    EXPECT_EQ(eval("FileUtils.create('" + root + "/n/x.lua', 'x') FileUtils.create('" + root +
                   "/n/deep/y.lua', 'y') return #FileUtils.getFiles('" + root + "/n') .. ',' .. #FileUtils.getFiles('" +
                   root + "/n', '*.lua')"),
              "1,2");
    // Failures the host raises are script errors carrying the failure text.
    std::string err = eval("local ok, e = pcall(FileUtils.getSize, '" + root + "/missing') return e");
    EXPECT_NE(err.find("Could not find file"), std::string::npos) << err;
    err = eval("local ok, e = pcall(FileUtils.getFiles) return e");
    EXPECT_NE(err.find("invalid arguments to method: FileUtils.getFiles"), std::string::npos) << err;
    err = eval("local ok, e = pcall(FileUtils.fileExists, 'a', 'b') return e");
    EXPECT_NE(err.find("no overload for method takes '2' arguments"), std::string::npos) << err;
    err = eval("local ok, e = pcall(FileUtils.New, 1) return e");
    EXPECT_NE(err.find("invalid arguments to ctor method: FileUtils.New"), std::string::npos) << err;
    EXPECT_EQ(eval("return FileUtils.read('" + root + "/missing') == nil and Util.file2str('" + root +
                   "/missing') == nil"),
              "true");
    EXPECT_EQ(eval("return FileUtils.Md5Sum('caf\\195\\169') == FileUtils.Md5Sum('caf?')"), "true");
}

TEST_F(BootTest, BrokenModulesFailTheirRequireAndTheBeatsGoOn) {
    boot();
    write(streaming + "/src/Lua/broken.lua", "local x = = 1");
    std::string err = eval("local ok, e = pcall(require, 'broken') return tostring(ok) .. e");
    EXPECT_EQ(err.rfind("false", 0), 0u) << err;
    EXPECT_NE(err.find("broken"), std::string::npos) << err;
    // A beat handler that fails is logged and the next frame beats again.
    eval("BEATS = 0 UpdateBeat:Add(function() BEATS = BEATS + 1 error('beat broke') end) return 1");
    errors.clear();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(eval("return BEATS"), "3");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("beat broke"), std::string::npos);
}

TEST_F(BootTest, CheckSdkFuncWrappedOncePerReset) {
    boot();
    lines.clear();
    eval("CHECK_SDK_FUNC = nil reSetParam() reSetParam() CHECK_SDK_FUNC() return 1");
    int printed = 0;
    for (auto& l : lines)
        if (l.rfind("CHECK_SDK_FUNC>>>", 0) == 0) ++printed;
    EXPECT_EQ(printed, 2);
}

TEST_F(BootTest, EveryRegisteredFunctionRefusesBadArguments) {
    boot();
    auto* state = ScriptClient::mainState();
    ASSERT_NE(state, nullptr);
    // What the probe must leave as it was: the files under the client's root, the log, the chat
    // simulator's calls, the download and socket services.
    auto tree = [&] {
        std::set<std::string> files;
        for (auto& e : std::filesystem::recursive_directory_iterator(root)) files.insert(e.path().string());
        return files;
    };
    const auto filesBefore = tree();
    const size_t linesBefore = lines.size();
    const auto chatCallsBefore = moon::platform::chat::ChatControl::calls().size();
    auto result = moon::vellum::probeRegistry(*state);
    for (const auto& p : result.problems) ADD_FAILURE() << p;
    EXPECT_GT(result.calls, 20000);
    EXPECT_GT(result.liveObjects, 30);
    EXPECT_GT(result.deadObjects, 15);
    // Every function and class-wide variable got a refused call but those the manifest marks
    // with "!any" (they take any arguments, or check them by hand, so no call is known refused).
    std::set<std::string> takesAnything;
    std::ifstream manifest(std::string(MOON_SOURCE_DIR) + "/tests/boot/registry_manifest.txt");
    for (std::string line; std::getline(manifest, line);) {
        std::istringstream in(line);
        std::string path, word;
        in >> path;
        while (in >> word)
            if (word.size() > 4 && word.ends_with("!any")) takesAnything.insert(path + "." + word.substr(word.find(':') + 1, word.size() - word.find(':') - 5));
    }
    for (const auto& u : result.uncovered)
        if (!takesAnything.count(u)) ADD_FAILURE() << "no refused call reached " << u;
    std::string counts;
    for (const auto& [cls, n] : result.perClass) counts += cls + " " + std::to_string(n) + "\n";
    RecordProperty("refused_calls_per_class", counts);
    std::string noObject;
    for (const auto& cls : result.noObject) noObject += " " + cls;
    RecordProperty("classes_without_objects", noObject);
    std::cout << "refused calls per class:\n" << counts << "instance variables not probed (no object):" << noObject << "\n";
    // Host state untouched.
    EXPECT_EQ(tree(), filesBefore) << "the probe made or removed files";
    for (size_t i = linesBefore; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("GetFunction>>>", 0), 0u) << "a log line not of the binding layer: " << lines[i];
    EXPECT_EQ(moon::platform::chat::ChatControl::calls().size(), chatCallsBefore) << "the probe reached the chat service";
    EXPECT_EQ(moon::resources::WebDownload::state().state.read(), moon::resources::WebDownloadState::kIdle);
    // The state still works after the probe.
    EXPECT_EQ(eval("return FileUtils.fileExists('" + persistent + "/versionnumber')"), "true");
}

TEST_F(BootTest, GenericCallbackCreators) {
    boot();
    EXPECT_EQ(eval("local got local cb = System.Action_int(function(n) got = n end) "
                   "return tostring(cb ~= nil) .. tostring(System.Action_int(nil) ~= nil)"),
              "truetrue");
    EXPECT_EQ(eval("local f = function() end return tostring(System.Action_string_int(f) == System.Action_string_int(f))"),
              "true");
    // The host members take the generic types by name: a creator's callback is accepted where
    // its type is expected, and the type names itself in texts.
    EXPECT_EQ(eval("local dl = Engine.GameObject.New('dl'):AddComponent(WebDownload) "
                   "local ok, err = pcall(dl.Download, dl, 'file:///nonexistent/x', '" + root + "/x', "
                   "System.Action_string_int(function() end), System.Action_int_int(function() end), false) "
                   "return tostring(ok) .. tostring(err)"),
              "truetrue");
    moon::resources::WebDownload::reset();  // the download's worker ends with this test
    EXPECT_EQ(eval("SocketManager.onRecv = System.Action_int(function() end) "
                   "return tostring(SocketManager.onRecv):match('^[^:]+')"),
              "System.Action_int");
    EXPECT_EQ(eval("return select(2, pcall(function() SocketManager.onRecv = System.Action_string_int(nil) end))"),
              "System.Action_int expected, got System.Action_string_int");
}
