// The beat driver's three ticks and the per-frame release step.
#include "vellum/beat_driver.h"

#include "engine/log.h"
#include "engine/time.h"
#include "vellum/state.h"

namespace moon::vellum {

BeatDriver::BeatDriver(ScriptState& state) : core_(state.context().core) {
    auto find = [&](const char* name) { return state.GetFunction(name).value_or(ScriptFunctionRef{}); };
    update_ = find("Vellum.OnUpdate");
    late_ = find("Vellum.OnLateUpdate");
    fixed_ = find("Vellum.OnFixedUpdate");
}

BeatDriver::~BeatDriver() { release(); }

template <typename... A>
void BeatDriver::beat(const ScriptFunctionRef& handler, A... args) {
    if (!handler || !core_->ctx) return;
    try {
        handler.Call(args...);
    } catch (const ScriptError& e) {
        engine::logError(e.message(), e.traceback());
    }
}

void BeatDriver::Update() {
    beat(update_, engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
    core_->releasePending();
}

void BeatDriver::LateUpdate() { beat(late_); }

void BeatDriver::FixedUpdate() { beat(fixed_, engine::Time::fixedDeltaTime()); }

void BeatDriver::OnDestroy() { release(); }

void BeatDriver::release() {
    update_.Release();
    late_.Release();
    fixed_.Release();
}

}  // namespace moon::vellum
