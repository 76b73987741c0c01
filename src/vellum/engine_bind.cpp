// The engine's script surface: application, time, debug log, scenes and resources.
#include "engine/application.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "vellum/layer_bind.h"
#include "vellum/registry.h"

namespace moon::vellum {

namespace {
// Turns a script value into log text through Lua's own tostring, so a __tostring metamethod is
// honoured. The global is looked up on each call, so a script that replaces tostring changes this
// output too. The stack is left at the height it had on entry.
std::string text(StackValue v) {
    lua_State* L = v.L;
    lua_getglobal(L, "tostring");
    // v.index must count from the stack's bottom: tostring is already pushed, so a relative -1
    // would now name that function.
    lua_pushvalue(L, v.index);
    std::string out = "nil";
    // Success or failure, lua_pcall leaves exactly one value here, the result or the error, which
    // the single pop removes. A failed call keeps "nil". The characters are copied before the pop
    // because Lua owns them only while the value is on the stack.
    if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
}
}  // namespace

void bindEngine(Registry& r) {
    using engine::Application;
    // Only targetFrameRate has a setter; the other properties here are given just a getter.
    r.defineClass<Application>("Engine.Application")
        .staticProperty("persistentDataPath", [] { return Application::persistentDataPath(); })
        .staticProperty("streamingAssetsPath", [] { return Application::streamingAssetsPath(); })
        .staticProperty("productName", [] { return Application::productName(); })
        .staticProperty("version", [] { return Application::version(); })
        .staticProperty("targetFrameRate", [] { return Application::targetFrameRate(); },
                        [](int fps) { Application::setTargetFrameRate(fps); })
        .function("Quit", [] { Application::Quit(); });

    using engine::Time;
    r.defineClass<Time>("Engine.Time")
        .staticProperty("deltaTime", [] { return Time::deltaTime(); })
        .staticProperty("unscaledDeltaTime", [] { return Time::unscaledDeltaTime(); })
        .staticProperty("fixedDeltaTime", [] { return Time::fixedDeltaTime(); })
        .staticProperty("time", [] { return Time::time(); })
        .staticProperty("realtimeSinceStartup", [] { return Time::realtimeSinceStartup(); })
        .staticProperty("frameCount", [] { return double(Time::frameCount()); })
        .staticProperty("timeScale", [] { return Time::timeScale(); }, [](double s) { Time::setTimeScale(s); });

    // These call the engine log directly, so the Debugger switches do not silence them. Taking
    // StackValue leaves the conversion to text(), and LogError passes no stack trace.
    r.defineModule("Engine.Debug")
        .function("Log", [](StackValue v) { engine::logInfo(text(v)); })
        .function("LogWarning", [](StackValue v) { engine::logWarning(text(v)); })
        .function("LogError", [](StackValue v) { engine::logError(text(v)); });

    using engine::Scene;
    // Bound as member pointers, so both need a Scene object, such as the one GetActiveScene
    // returns.
    r.defineClass<Scene>("Engine.Scene")
        .variable("buildIndex", &Scene::buildIndex)
        .variable("name", &Scene::name);

    using engine::SceneManager;
    r.defineClass<SceneManager>("Engine.SceneManager")
        .function("LoadScene", [](int index) { SceneManager::LoadScene(index); })
        .function("GetActiveScene", [] { return SceneManager::activeScene(); })
        .staticProperty("sceneCountInBuildSettings", [] { return SceneManager::sceneCountInBuildSettings(); });

    using engine::Prefab;
    // Registered without members: a script can do no more with a prefab here than pass it on, for
    // instance to Instantiate.
    r.defineClass<Prefab>("Engine.Prefab");
    r.defineClass<engine::Resources>("Engine.Resources")
        .function("Load", [](const std::string& path) { return engine::Resources::Load(path); });
    r.defineClass<engine::Object>("Engine.Object")
        .function("Instantiate", [](const Prefab* p) { return engine::Resources::Instantiate(p); });
}

}  // namespace moon::vellum
