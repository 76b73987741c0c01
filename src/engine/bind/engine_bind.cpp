// The engine's script surface: application, time, debug log, scenes and resources.
#include "engine/bind/engine_bind.h"

#include "engine/application.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "vellum/registry.h"
#include "vellum/script_text.h"

namespace moon::engine {

using vellum::StackValue;

namespace {
// Gives scripts access to application data, frame timing, logging, scenes and resource loading
// through lambdas that forward to the engine's static functions. bindEngine registers them in one
// pass over the registry, and the forwarding happens later, when a script reads a property or
// calls a function. The three log functions share this helper, which turns a script value into
// text and falls back to "nil" when the conversion yields nothing.
std::string text(StackValue v) { return vellum::toText(v).value_or("nil"); }
}  // namespace

void bindEngine(vellum::Registry& r) {
    // targetFrameRate has a setter; the other properties are registered with a getter alone.
    r.defineClass<Application>("Engine.Application")
        .staticProperty("persistentDataPath", [] { return Application::persistentDataPath(); })
        .staticProperty("streamingAssetsPath", [] { return Application::streamingAssetsPath(); })
        .staticProperty("productName", [] { return Application::productName(); })
        .staticProperty("version", [] { return Application::version(); })
        .staticProperty("targetFrameRate", [] { return Application::targetFrameRate(); },
                        [](int fps) { Application::setTargetFrameRate(fps); })
        .function("Quit", [] { Application::Quit(); });

    // frameCount crosses as a double, which holds whole numbers exactly up to 2^53.
    r.defineClass<Time>("Engine.Time")
        .staticProperty("deltaTime", [] { return Time::deltaTime(); })
        .staticProperty("unscaledDeltaTime", [] { return Time::unscaledDeltaTime(); })
        .staticProperty("fixedDeltaTime", [] { return Time::fixedDeltaTime(); })
        .staticProperty("time", [] { return Time::time(); })
        .staticProperty("realtimeSinceStartup", [] { return Time::realtimeSinceStartup(); })
        .staticProperty("frameCount", [] { return double(Time::frameCount()); })
        .staticProperty("timeScale", [] { return Time::timeScale(); }, [](double s) { Time::setTimeScale(s); });

    r.defineModule("Engine.Debug")
        .function("Log", [](StackValue v) { logInfo(text(v)); })
        .function("LogWarning", [](StackValue v) { logWarning(text(v)); })
        .function("LogError", [](StackValue v) { logError(text(v)); });

    r.defineClass<Scene>("Engine.Scene")
        .variable("buildIndex", &Scene::buildIndex)
        .variable("name", &Scene::name);

    r.defineClass<SceneManager>("Engine.SceneManager")
        .function("LoadScene", [](int index) { SceneManager::LoadScene(index); })
        .function("GetActiveScene", [] { return SceneManager::activeScene(); })
        .staticProperty("sceneCountInBuildSettings", [] { return SceneManager::sceneCountInBuildSettings(); });

    // Prefab gets no members here: scripts hold it as an opaque handle and pass it to
    // Object.Instantiate.
    r.defineClass<Prefab>("Engine.Prefab");
    r.defineClass<Resources>("Engine.Resources")
        .function("Load", [](const std::string& path) { return Resources::Load(path); });
    // bindEngineObjects also defines Engine.Object; this call adds Instantiate, so both must keep
    // the same type and path.
    r.defineClass<Object>("Engine.Object")
        .function("Instantiate", [](const Prefab* p) { return Resources::Instantiate(p); });
}

}  // namespace moon::engine
