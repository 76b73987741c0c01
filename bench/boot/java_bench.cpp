// The Java bridges in a booted client, on the real VM:
//   BM_GetAndroidJavaActivity  CommonInterface.GetAndroidJavaActivity(cls, "currentActivity")
//                              called from a script through the registry, against a hand-written
//                              JNI sequence reading the same field on the same VM and keeping
//                              the result as a global reference (goal: at most 2 times);
//   BM_GetStaticObjectFromCpp the bridge's own read from C++ (a figure: the registry's share);
//   BM_RegistryNewObject       a registry call returning a new host object (a figure);
//   BM_InstallApk              one Util.installAPK against the stand-in activity (a figure).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "boot/boot_tree.h"
#include "boot/main_component.h"
#include "boot/registry/host_registry.h"
#include "boot/script_client.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_loop.h"
#include "engine/resources.h"
#include "platform/jni/java_bridge.h"
#include "platform/jni/java_vm.h"
#include "resources/util.h"
#include "vellum/state.h"

namespace {
using namespace moon;
namespace jni = platform::jni;

struct Client {
    bench::BootTree tree;
    std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
    explicit Client(const char* prelude) : tree("moon-java-bench", prelude) {
        engine::Log::setConsole(false);
        engine::Application::setStreamingAssetsPath(tree.streaming());
        engine::Application::setPersistentDataPath(tree.persistent());
        engine::Resources::registerPrefab(boot::Main::kLogViewPath, [] { return engine::GameObject::Create("LogView"); });
        boot::ScriptClient::setRegistryList(boot::registerHostClasses);
        engine::PlayerLoop::reset(clock);
        engine::GameObject::Create(boot::Main::kObjectName)->AddComponent<boot::Main>();
        for (int i = 0; i < 3; ++i) {
            clock->advance(1.0 / 60);
            engine::PlayerLoop::runFrame();
        }
    }
    ~Client() {
        engine::PlayerLoop::quit();
        engine::PlayerLoop::shutdown();
        engine::Log::setConsole(true);
    }
    vellum::ScriptState& state() { return *boot::ScriptClient::mainState(); }
};

// JAVA_BENCH_ITERATIONS=N runs each benchmark for exactly N iterations, once: two runs of
// different N under callgrind give the instructions per operation without the set-up.
void fixed(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("JAVA_BENCH_ITERATIONS"); n && std::atoll(n) > 0) b->Iterations(std::atoll(n));
}

jni::JavaClassPtr withActivity() {
    auto player = jni::JavaClass::forName(jni::playerActivityClass());
    player->setStatic("currentActivity", jni::JavaObject::create("android.app.Activity"));
    return player;
}

constexpr const char* kRead =
    "PLAYER = Engine.JavaClass.New('org.moonhost.engine.PlayerActivity')\n"
    "function READ() return CommonInterface.GetAndroidJavaActivity(PLAYER, 'currentActivity') end\n";

void BM_GetAndroidJavaActivity(benchmark::State& state) {
    if (!jni::available()) {
        state.SkipWithError(jni::backend::failure().c_str());
        return;
    }
    withActivity();
    Client c(kRead);
    lua_State* L = c.state().L();
    lua_getglobal(L, "READ");
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        if (lua_pcall(L, 0, 1, 0) != 0 || lua_isnil(L, -1)) {
            state.SkipWithError("READ failed");
            break;
        }
        lua_pop(L, 1);  // the handle goes to the collector, which lets go of its global reference
    }
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
}
BENCHMARK(BM_GetAndroidJavaActivity)->Apply(fixed);

void BM_GetAndroidJavaActivity_Baseline(benchmark::State& state) {
    if (!jni::available()) {
        state.SkipWithError(jni::backend::failure().c_str());
        return;
    }
    auto player = withActivity();
    JNIEnv* e = jni::env();
    jclass cls = player->get();
    for (auto _ : state) {
        jfieldID id = e->GetStaticFieldID(cls, "currentActivity", "Landroid/app/Activity;");
        if (e->ExceptionCheck()) e->ExceptionClear();
        jobject local = e->GetStaticObjectField(cls, id);
        if (e->ExceptionCheck()) e->ExceptionClear();
        jobject kept = e->NewGlobalRef(local);
        e->DeleteLocalRef(local);
        benchmark::DoNotOptimize(kept);
        e->DeleteGlobalRef(kept);
    }
}
BENCHMARK(BM_GetAndroidJavaActivity_Baseline)->Apply(fixed);

// The same read from C++ through the bridge, without the registry: where the time goes.
void BM_GetStaticObjectFromCpp(benchmark::State& state) {
    if (!jni::available()) {
        state.SkipWithError(jni::backend::failure().c_str());
        return;
    }
    auto player = withActivity();
    for (auto _ : state) benchmark::DoNotOptimize(player->getStaticObject("currentActivity"));
}
BENCHMARK(BM_GetStaticObjectFromCpp)->Apply(fixed);

// A registry call that returns a new host object (HostToIOS.New()), with its collection: the
// script side's share of the first benchmark, without Java.
void BM_RegistryNewObject(benchmark::State& state) {
    Client c("function MAKE() return HostToIOS.New() end\n");
    lua_State* L = c.state().L();
    lua_getglobal(L, "MAKE");
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError("MAKE failed");
            break;
        }
        lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
}
BENCHMARK(BM_RegistryNewObject)->Apply(fixed);

void BM_InstallApk(benchmark::State& state) {
    if (!jni::available()) {
        state.SkipWithError(jni::backend::failure().c_str());
        return;
    }
    withActivity();
    engine::Log::setConsole(false);
    for (auto _ : state) {
        if (!resources::Util::installAPK("/data/update/client.apk", false).empty()) {
            state.SkipWithError("installAPK failed");
            break;
        }
    }
    engine::Log::setConsole(true);
}
BENCHMARK(BM_InstallApk);

}  // namespace

BENCHMARK_MAIN();
