// The start sequence and the hooks it installs.
#include "boot/main_component.h"

#include <chrono>
#include <sys/stat.h>
#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

#include "boot/folder_presence.h"
#include "boot/script_client.h"
#include "engine/application.h"
#include "engine/device.h"
#include "engine/dispatch.h"
#include "engine/log.h"
#include "engine/profiler.h"
#include "engine/resources.h"
#include "engine/url_fetch.h"
#include "net/socket_manager.h"
#include "resources/file_utils.h"
#include "resources/update_guard.h"
#include "vellum/lua_profiler.h"
#include "vellum/script_locator.h"

extern "C" {
#include <lua.h>
}

namespace moon::boot {

using resources::FileUtils;

bool Main::hasLua(const std::string& path) { return path.find(".lua") != std::string::npos; }

namespace {
// Polls the fetch without yielding the frame (the callers run inside require or before the
// first frame) for up to kFetchLimitSeconds; true when it is done.
bool waitForFetch(const engine::UrlFetch& fetch) {
    const auto limit = std::chrono::duration<double>(Main::kFetchLimitSeconds);
    const auto began = std::chrono::steady_clock::now();
    while (!fetch.isDone()) {
        if (std::chrono::steady_clock::now() - began >= limit) return false;
    }
    return true;
}
}  // namespace

vellum::ByteArray Main::wwwLoad(const std::string& fileName, int& size) {
    // Files and package entries are answered at once, so no fetch object is started and polled
    // for them: the same bytes, the same count of fetches per URL.
    {
        std::vector<uint8_t> bytes;
        std::string error;
        if (engine::UrlFetch::fetchLocalInto(fileName, bytes, error)) {
            if (bytes.empty()) return nullptr;  // the error is read and not logged, as below
            size = int(bytes.size());
            return std::make_shared<std::vector<uint8_t>>(std::move(bytes));
        }
    }
    auto fetch = engine::UrlFetch::start(fileName);
    waitForFetch(*fetch);
    if (fetch->isDone() && !fetch->bytes().empty()) {
        size = int(fetch->bytes().size());
        return std::make_shared<std::vector<uint8_t>>(fetch->takeBytes());
    }
    (void)fetch->error();  // read and not logged: a missing file is an ordinary answer here
    return nullptr;
}

std::vector<Main::ScriptPlace> Main::scriptPlaces(const std::string& filename) {
    const std::string& persistent = engine::Application::persistentDataPath();
    const std::string& streaming = engine::Application::streamingAssetsPath();
    return {{persistent + "/src/Vellum/Lua/" + filename, true},
            {persistent + "/src/Lua/" + filename, true},
            {streaming + "/src/Vellum/Lua/" + filename, false},
            {gamePath(filename), false}};
}

namespace {
// FileUtils::fileExists without the path object: a regular file, symbolic links followed.
bool regularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Folders of the shipped binding tree found missing or present. Shipped files do not change while
// the client runs, so a module that is not there (most game modules) costs no failed open after
// the first one from its folder, and a folder that is there is looked at once. Persistent copies
// are always looked up anew: updates write them at any time.
struct ProxyState {
    std::string streaming;  // the tree the entries below belong to
    std::unordered_set<std::string> missingFolders;
    std::unordered_set<std::string> presentFolders;
    FolderPresence persistentSrc;  // persistent/src: updates may make it at any time

    // A new boot looks at both trees afresh (the watch is kept: see FolderPresence).
    void newBoot() {
        streaming.clear();
        missingFolders.clear();
        presentFolders.clear();
        persistentSrc.forget();
    }
};
ProxyState& proxyState() {
    static ProxyState s;
    return s;
}

// Whether the shipped binding tree lacks the folder of `filename` (relative to its root).
bool shippedBindingFolderMissing(const std::string& streaming, const std::string& filename) {
    if (streaming.empty() || streaming[0] != '/') return false;  // packages: the reader has its index
    auto& s = proxyState();
    if (s.streaming != streaming) {
        s.streaming = streaming;
        s.missingFolders.clear();
        s.presentFolders.clear();
    }
    const size_t slash = filename.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : filename.substr(0, slash);
    if (s.missingFolders.count(folder)) return true;
    if (s.presentFolders.count(folder)) return false;
    if (isFolder(streaming + "/src/Vellum/Lua/" + folder)) {
        s.presentFolders.insert(std::move(folder));
        return false;
    }
    s.missingFolders.insert(std::move(folder));
    return true;
}
}  // namespace

vellum::ByteArray Main::readPlace(const ScriptPlace& place, int& size, bool& decided) {
    // A persistent copy that exists decides the lookup, even when it cannot be read.
    decided = place.persistent && regularFile(place.path);
    if (place.persistent) return decided ? wwwLoad("file:///" + place.path, size) : nullptr;
    auto bytes = wwwLoad(place.path, size);
    decided = bytes != nullptr;
    return bytes;
}

// The places of scriptPlaces in their order, each path made only when its place is tried.
std::optional<Main::ScriptPlace> Main::findPlace(const std::string& filename, int& size, vellum::ByteArray& bytes) {
    const std::string& persistent = engine::Application::persistentDataPath();
    const std::string& streaming = engine::Application::streamingAssetsPath();
    auto tryPlace = [&](ScriptPlace place) -> std::optional<ScriptPlace> {
        bool decided = false;
        bytes = readPlace(place, size, decided);
        return decided ? std::optional(std::move(place)) : std::nullopt;
    };
    // Without persistent/src (no update applied yet) no persistent copy can exist: one look-up
    // instead of one per persistent place.
    if (proxyState().persistentSrc.exists(persistent, "src")) {
        for (const char* folder : {"/src/Vellum/Lua/", "/src/Lua/"})
            if (auto found = tryPlace({persistent + folder + filename, true})) return found;
    }
    if (!shippedBindingFolderMissing(streaming, filename))
        if (auto found = tryPlace({streaming + "/src/Vellum/Lua/" + filename, false})) return found;
    return tryPlace({gamePath(filename), false});
}

std::string Main::gamePath(const std::string& filename) {
    const std::string& streaming = engine::Application::streamingAssetsPath();
    constexpr std::string_view folder = "/src/Lua/";
    std::string path;
    path.reserve(streaming.size() + folder.size() + filename.size());
    path.append(streaming).append(folder).append(filename);
    return path;
}

vellum::ByteArray Main::proxyLoad(const std::string& filename, int& size) {
    if (filename.find("excel1") != std::string::npos)
        throw std::invalid_argument(filename + "\nParameter name: 加载异常>>>");
    vellum::ByteArray bytes;
    if (findPlace(filename, size, bytes)) return bytes;
    engine::logInfo("加载lua失败!" + gamePath(filename));
    return nullptr;
}

std::optional<std::string> Main::locateScript(const std::string& filename) {
    int size = 0;
    vellum::ByteArray bytes;
    auto place = findPlace(filename, size, bytes);
    if (place && bytes && size > 0) return std::move(place->path);
    return std::nullopt;
}

void Main::seedVersionNumber() {
    const std::string target = engine::Application::persistentDataPath() + "/versionnumber";
    if (FileUtils::fileExists(target)) return;
    auto fetch = engine::UrlFetch::start(engine::Application::streamingAssetsPath() + "/versionnumber");
    // A failed or unfinished fetch writes nothing, so the next launch seeds the file again.
    if (!waitForFetch(*fetch)) {
        engine::logError(fmt::format("versionnumber: not read within {} seconds", kFetchLimitSeconds));
        return;
    }
    if (!fetch->error().empty()) {
        engine::logError("versionnumber: " + fetch->error());
        return;
    }
    FileUtils::create(target, fetch->text());
}

void Main::Start() {
    // Before any script file is read: a half-done update switch is finished, a new set starts its trial.
    resources::UpdateGuard::atStart(engine::Application::persistentDataPath());
    proxyState().newBoot();
    auto& locator = vellum::ScriptLocator::Instance();  // 1
    locator.ExistsFileProxy = &Main::hasLua;
    locator.ReadFileProxy = &Main::proxyLoad;
    seedVersionNumber();  // 2
    // The overlay's profiler window shows the script heap as the managed heap.
    engine::Device::setScriptHeapSource([](int64_t& used, int64_t& reserved) {
        if (auto* state = ScriptClient::mainState())
            used = reserved = int64_t(lua_gc(state->L(), LUA_GCCOUNT, 0)) * 1024 + lua_gc(state->L(), LUA_GCCOUNTB, 0);
    });
    if (auto* view = engine::Resources::Instantiate(engine::Resources::Load(kLogViewPath)))  // 3
        engine::Object::DontDestroyOnLoad(view);
    else
        engine::logWarning(std::string("log view resource missing: ") + kLogViewPath);
    auto* client = gameObject()->AddComponent<ScriptClient>();  // 4
    resources::UpdateGuard::bootFinished(client && client->bootstrapped());
    net::SocketManager::init();  // 5
}

void Main::FixedUpdate() { net::SocketManager::update(); }

void Main::OnDestroy() { net::SocketManager::destroy(); }

void Main::OnApplicationQuit() {
    net::SocketManager::destroy();
    engine::Resources::UnloadUnusedAssets();
    if (auto* state = ScriptClient::mainState()) {
        engine::ProfileScope slice("full collections");
        if (slice.active()) slice.arg("gc_kb_before", vellum::scriptHeapKb(state->L()));
        lua_gc(state->L(), LUA_GCCOLLECT, 0);
        lua_gc(state->L(), LUA_GCCOLLECT, 0);
        if (slice.active()) slice.arg("gc_kb_after", vellum::scriptHeapKb(state->L()));
    }
}

void Main::onExternalInterface(const std::string& jsonStr) {
    auto* state = ScriptClient::mainState();
    if (!state) return;  // no runtime: dropped
    auto fn = state->GetFunction("onExternalInterface");
    if (!fn) return;
    engine::contain("onExternalInterface", this, [&] { fn->Call(jsonStr); });
}

bool Main::receiveMessage(std::string_view method, std::string_view argument) {
    if (method != "onExternalInterface") return false;
    onExternalInterface(std::string(argument));
    return true;
}

}  // namespace moon::boot
