// The behaviour and event bridges in a booted client:
//   BM_EventerDrag             one pointer-drag hook through an Eventer into its script callback,
//                              against calling the same function through a ScriptFunctionRef
//                              with the same 3-vector (goal: at most 1.25 times);
//   BM_LuaBehaviourUpdate      a frame with 1000 objects whose LuaBehaviour has onUpdate,
//                              against a frame with 1000 UpdateBeat handlers doing the same
//                              work (goal: at most 1.25 times);
//   BM_UiTest                  the UI test over 1000 graphics (goal: no allocation after
//                              warm-up; the hit list is reused).
#include <benchmark/benchmark.h>

#include <string>

#include "boot/alloc_count.h"
#include "boot/boot_tree.h"
#include "boot/eventer.h"
#include "boot/lua_behaviour.h"
#include "boot/main_component.h"
#include "boot/registry/host_registry.h"
#include "boot/script_client.h"
#include "engine/application.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics/collider.h"
#include "engine/player_loop.h"
#include "engine/resources.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"
#include "vellum/state.h"

namespace {
using namespace moon;

constexpr int kObjects = 1000;

// A booted client (Main, ScriptClient, the full registry) on a virtual clock.
struct Client {
    bench::BootTree tree;
    std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
    explicit Client(const char* prelude) : tree("moon-events-bench", prelude) {
        engine::Log::setConsole(false);
        engine::Application::setStreamingAssetsPath(tree.streaming());
        engine::Application::setPersistentDataPath(tree.persistent());
        engine::Resources::registerPrefab(boot::Main::kLogViewPath, [] { return engine::GameObject::Create("LogView"); });
        boot::ScriptClient::setRegistryList(boot::registerHostClasses);
        engine::PlayerLoop::reset(clock);
        boot::Eventer::resetShared();
        engine::GameObject::Create(boot::Main::kObjectName)->AddComponent<boot::Main>();
        frames(3);
    }
    ~Client() {
        engine::PlayerLoop::quit();
        engine::PlayerLoop::shutdown();
        engine::Log::setConsole(true);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock->advance(1.0 / 60);
            engine::PlayerLoop::runFrame();
        }
    }
    vellum::ScriptState& state() { return *boot::ScriptClient::mainState(); }
};

constexpr const char* kDragHandler =
    "DRAG = { sum = 0 }\n"
    "function DRAG.onDrag(p) DRAG.sum = DRAG.sum + p.x + p.y end\n";

void dragScene(Client& c) {
    auto* cam = engine::GameObject::Create("camera");
    cam->setPosition({0, 0, -10});
    cam->AddComponent<engine::Camera>();
    engine::GameObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    auto* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    auto* box = engine::GameObject::Create("box");
    box->AddComponent<engine::BoxCollider>()->size = {2, 2, 2};
    auto* ev = box->AddComponent<boot::Eventer>();
    c.state().DoString("return DRAG.onDrag", "bench");
    auto fn = c.state().GetFunction("DRAG.onDrag");
    ev->onMouseDrag = [f = *fn](engine::Vector3 p) { f.Call(p); };
    // Through the registry instead, as a script assigns it:
    c.state().DoString("Engine.GameObject.Find('box'):GetComponent(Eventer).onMouseDrag = DRAG.onDrag", "bench");
    engine::Input::pointerDown(960, 540);
    c.frames(2);  // pressed, then held
}

void BM_EventerDrag(benchmark::State& state) {
    Client c(kDragHandler);
    dragScene(c);
    for (auto _ : state) engine::Input::runPhase();  // held: one drag hook per phase
    c.state().DoString("assert(DRAG.sum > 0)", "bench");
}
BENCHMARK(BM_EventerDrag);

void BM_EventerDrag_Baseline(benchmark::State& state) {
    Client c(kDragHandler);
    auto fn = c.state().GetFunction("DRAG.onDrag");
    engine::Vector3 p{960, 540, 0};
    for (auto _ : state) fn->Call(p);
}
BENCHMARK(BM_EventerDrag_Baseline);

// The same work per object either way: bump a counter in the object's table.
constexpr const char* kUpdateWork =
    "OBJECTS = {}\n"
    "function BUMP(t) t.n = t.n + 1 end\n"
    "function bind(lb) local t = { n = 0 } OBJECTS[#OBJECTS + 1] = t lb.component = t lb.onUpdate = BUMP end\n"
    "function ADD_BEAT() local t = { n = 0 } OBJECTS[#OBJECTS + 1] = t UpdateBeat:Add(function() BUMP(t) end) end\n";

void BM_LuaBehaviourUpdate(benchmark::State& state) {
    Client c(kUpdateWork);
    for (int i = 0; i < kObjects; ++i) engine::GameObject::Create("o")->AddComponent<boot::LuaBehaviour>();
    c.frames(2);
    for (auto _ : state) c.frames(1);
}
BENCHMARK(BM_LuaBehaviourUpdate)->Unit(benchmark::kMicrosecond);

struct Inert : engine::Component {};

void BM_LuaBehaviourUpdate_Baseline(benchmark::State& state) {
    Client c(kUpdateWork);
    for (int i = 0; i < kObjects; ++i) {
        engine::GameObject::Create("o")->AddComponent<Inert>();  // the same world size
        c.state().DoString("ADD_BEAT()", "bench");
    }
    c.frames(2);
    for (auto _ : state) c.frames(1);
}
BENCHMARK(BM_LuaBehaviourUpdate_Baseline)->Unit(benchmark::kMicrosecond);

void BM_UiTest(benchmark::State& state) {
    Client c("");
    engine::GameObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    auto* canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    for (int i = 0; i < kObjects; ++i) {
        auto* g = engine::GameObject::Create("g");
        g->setParent(canvas);
        // Overlapping rects across the screen: a few hundred hits under the pointer.
        g->AddComponent<engine::RectTransform>()->rect = {float(i % 40) * 40, float(i / 40) * 40, 400, 400};
        g->AddComponent<engine::Graphic>();
    }
    engine::Input::pointerMove(700, 500);
    c.frames(1);
    for (int i = 0; i < 10; ++i) boot::Eventer::isOnUI();  // warm-up: the hit list grows
    // Counted over a plain loop, so the benchmark library's own bookkeeping is not included.
    constexpr int kCounted = 1000;
    const long before = bench::allocations();
    bool on = true;
    for (int i = 0; i < kCounted; ++i) on = boot::Eventer::isOnUI() && on;
    const long allocated = bench::allocations() - before;
    for (auto _ : state) on = boot::Eventer::isOnUI() && on;
    if (!on) state.SkipWithError("the pointer is over the graphics");
    state.counters["hits"] = double(boot::Eventer::shared().hits.size());
    state.counters["allocs_per_test"] = double(allocated) / kCounted;
}
BENCHMARK(BM_UiTest);

}  // namespace

BENCHMARK_MAIN();
