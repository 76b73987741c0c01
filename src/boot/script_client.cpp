// Runtime creation in its fixed order, the scene-loaded relay and teardown.
#include "boot/script_client.h"

#include <exception>
#include <mutex>
#include <stdexcept>

extern "C" {
#include <lua.h>
}

#include "boot/lua_const.h"
#include "engine/application.h"
#include "engine/camera.h"
#include "engine/device_notices.h"
#include "engine/font.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui/canvas.h"
#include "modules/modules.h"
#include "vellum/beat_driver.h"
#include "vellum/error.h"
#include "vellum/lua_profiler.h"
#include "vellum/precompiled.h"
#include "vellum/script_locator.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace moon::boot {
namespace {
struct ClientState {
    ScriptClient* instance = nullptr;
    ScriptClient::RegistryList registryList;
};
ClientState& cs() {
    static ClientState s;
    return s;
}

// pb's own chunks load from the byte code built with the host; any other text compiles.
int loadModuleChunk(lua_State* L, const char* text, size_t size, const char* name) {
    const std::span<const vellum::PrecompiledChunk> known[] = {bootChunks()};
    return vellum::loadChunk(L, known, text, size, name);
}

void logScriptError(const std::exception& e) {
    if (auto* se = dynamic_cast<const vellum::ScriptError*>(&e)) engine::logError(se->message(), se->traceback());
    else engine::logError(e.what());
}
}  // namespace

void ScriptClient::setRegistryList(RegistryList list) { cs().registryList = std::move(list); }
ScriptClient* ScriptClient::instance() { return cs().instance; }
vellum::ScriptState* ScriptClient::mainState() {
    return cs().instance && cs().instance->state_ ? cs().instance->state_.get() : nullptr;
}

void ScriptClient::Awake() { create(); }

void ScriptClient::create() {
    cs().instance = this;                       // 1
    vellum::ScriptLocator::Instance();          // 2: the boot has installed its hooks
    state_ = std::make_unique<vellum::ScriptState>();  // 3
    auto& s = *state_;
    s.AddPrecompiled(bootChunks());  // the bootstrap chunk of step 8
    // Script files compiled on an earlier run load from their kept byte code.
    if (const std::string& data = engine::Application::persistentDataPath(); !data.empty()) {
        compiled_ = std::make_unique<vellum::CompileCache>(data + "/" + kCompiledScriptsFile);
        s.UseCompileCache(compiled_.get());
    }
    if (vellum::LuaProfiler::requested()) vellum::LuaProfiler::start(s.L());  // the whole life, boot included
    // 4: native modules, then the preload entries, then the JSON modules as loaded modules.
    static std::once_flag pbChunks;
    std::call_once(pbChunks, [] { pbSetChunkLoader(&loadModuleChunk); });
    s.OpenLibrary("pb", luaopen_pb);
    s.OpenLibrary("struct", luaopen_struct);
    s.OpenLibrary("lpeg", luaopen_lpeg);
    s.Preload("socket.core", luaopen_socket_core);
    s.Preload("mime.core", luaopen_mime_core);
    s.GetLoaded();
    int loaded = s.GetTop();
    s.OpenLibrary("cjson", luaopen_cjson);
    s.SetField(loaded, "cjson");
    s.OpenLibrary("cjson.safe", luaopen_cjson_safe);
    s.SetField(loaded, "cjson.safe");
    s.SetTop(0);
    // 5: the host's classes, then the waits.
    if (cs().registryList) s.Register(cs().registryList);
    s.OpenWaits();
    // Script print goes to the engine log, as on the device, so the overlay and files see it.
    lua_getglobal(s.L(), "Debugger");
    if (lua_istable(s.L(), -1)) {
        lua_getfield(s.L(), -1, "Log");
        lua_setglobal(s.L(), "print");
    }
    s.SetTop(0);
    bool libraryStarted = true;
    try {
        s.Start();  // 6
    } catch (const std::exception& e) {
        logScriptError(e);
        libraryStarted = false;
    }
    beatDriver_ = gameObject()->AddComponent<vellum::BeatDriver>(s);  // 7
    try {
        s.DoString(LuaConst::MainLua, "Main");  // 8
    } catch (const std::exception& e) {
        logScriptError(e);  // the beats go on; steps 9 and 10 are skipped
        saveCompiled();
        return;
    }
    saveCompiled();  // what the boot compiled, kept now: a client is often ended without a quit
    bootstrapped_ = libraryStarted;
    levelLoaded_ = s.GetFunction("OnLevelWasLoaded");  // 9
    sceneHandle_ = engine::SceneManager::addSceneLoaded(   // 10
        [this](const engine::Scene& scene, engine::LoadSceneMode) { onSceneLoaded(scene.buildIndex); });
}

void ScriptClient::saveCompiled() {
    std::string error;
    if (compiled_ && !compiled_->save(&error)) engine::logWarning("compiled scripts not kept: " + error);
}

void ScriptClient::onSceneLoaded(int buildIndex) {
    if (!state_) return;
    if (levelLoaded_) {
        try {
            levelLoaded_->Call(buildIndex);
        } catch (const std::exception& e) {
            logScriptError(e);
        }
    }
    state_->ForgetDeadBindings();
}

void ScriptClient::DoLuaBuff(std::span<const uint8_t> buffer, const std::string& chunkName, int size) {
    if (size < 0 || size_t(size) > buffer.size())
        throw std::out_of_range("DoLuaBuff " + chunkName + ": size " + std::to_string(size) + " outside the " +
                                std::to_string(buffer.size()) + "-byte buffer");
    state_->DoBuffer(buffer.data(), size_t(size), chunkName);
}

void ScriptClient::teardown() {
    if (!state_) return;
    if (sceneHandle_) engine::SceneManager::removeSceneLoaded(sceneHandle_);
    sceneHandle_ = 0;
    if (levelLoaded_) levelLoaded_->Release();
    levelLoaded_.reset();
    if (auto* driver = beatDriver_.get()) engine::Object::Destroy(driver);
    vellum::LuaProfiler::stop();  // sampling must end before the state closes
    // The engine's class-wide events may hold this state's functions: they go with the state, so
    // a log line, a render pass or a low-memory notice after teardown calls nothing closed.
    engine::Application::setLogMessageReceived(nullptr);
    engine::DeviceNotices::lowMemory() = nullptr;
    engine::Camera::onPreRender() = nullptr;
    engine::Canvas::willRenderCanvases() = nullptr;
    engine::Font::textureRebuilt() = nullptr;
    saveCompiled();  // modules required after the boot
    state_->Dispose();
    state_.reset();
    compiled_.reset();
    if (cs().instance == this) cs().instance = nullptr;
}

void ScriptClient::OnDestroy() { teardown(); }
void ScriptClient::OnApplicationQuit() { teardown(); }

}  // namespace moon::boot
