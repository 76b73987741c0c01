// The beat driver's three ticks and the per-frame release step.
#include "vellum/beat_driver.h"

#include "engine/log.h"
#include "engine/profiler.h"
#include "engine/time.h"
#include "vellum/lua_profiler.h"
#include "vellum/state.h"

namespace moon::vellum {

// Shares ownership of the core, so core_ itself stays valid for as long as the driver does,
// whatever happens to its ctx.
BeatDriver::BeatDriver(ScriptState& state) : core_(state.context().core) {
    // Handlers are looked up only here, so the script library must have run first; a name not
    // found leaves an empty reference, which beat() skips silently.
    auto find = [&](const char* name) { return state.GetFunction(name).value_or(ScriptFunctionRef{}); };
    update_ = find("Vellum.OnUpdate");
    late_ = find("Vellum.OnLateUpdate");
    fixed_ = find("Vellum.OnFixedUpdate");
}

BeatDriver::~BeatDriver() { release(); }

template <typename... A>
void BeatDriver::beat(const char* slice, const ScriptFunctionRef& handler, A... args) {
    if (!handler || !core_->ctx) return;
    // In a trace: the beat, with the collector's count before and after the scripts ran.
    engine::ProfileScope scope(slice);
    if (scope.active()) scope.arg("gc_kb_before", scriptHeapKb(core_->ctx->L));
    try {
        handler.Call(args...);
    } catch (const ScriptError& e) {
        engine::logError(e.message(), e.traceback());
    }
    // The handler has run since ctx was first tested, so it is tested again before its L is read.
    if (scope.active() && core_->ctx) scope.arg("gc_kb_after", scriptHeapKb(core_->ctx->L));
}

void BeatDriver::Update() {
    beat("UpdateBeat", update_, engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
    engine::ProfileScope scope("release");
    // Comes after the beat, and still runs when the handler raised a ScriptError, since beat()
    // catches it.
    core_->releasePending();
    if (scope.active() && core_->ctx) engine::Profiler::counter("script heap (KB)", scriptHeapKb(core_->ctx->L));
}

void BeatDriver::LateUpdate() { beat("LateUpdateBeat", late_); }

void BeatDriver::FixedUpdate() { beat("FixedUpdateBeat", fixed_, engine::Time::fixedDeltaTime()); }

void BeatDriver::OnDestroy() { release(); }

// Reached from both OnDestroy and the destructor, so each Release must tolerate being repeated.
void BeatDriver::release() {
    update_.Release();
    late_.Release();
    fixed_.Release();
}

}  // namespace moon::vellum
