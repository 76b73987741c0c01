// The beat driver: the component that raises the scripts' beats. Each frame it calls the
// layer's frame handler with the scaled and unscaled frame time, then releases the references
// the host dropped; after all frame updates the late handler; each physics step the physics
// handler with the step length. The handlers (Vellum.OnUpdate, Vellum.OnLateUpdate,
// Vellum.OnFixedUpdate) come from the layer's script library and drive the event tables
// UpdateBeat, LateUpdateBeat and FixedUpdateBeat.
#pragma once

#include <memory>
#include <optional>

#include "engine/object.h"
#include "vellum/refs.h"

namespace moon::vellum {

class ScriptState;

class BeatDriver : public engine::Component {
public:
    explicit BeatDriver(ScriptState& state);
    ~BeatDriver() override;

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

    // Whether the handlers were found (the layer's script library has run).
    bool ready() const { return bool(update_); }

private:
    // A failing handler is logged with its message and traceback, as the engine logs a
    // failing component; the next beat runs again.
    template <typename... A>
    void beat(const char* slice, const ScriptFunctionRef& handler, A... args);
    void release();

    std::shared_ptr<detail::Core> core_;
    ScriptFunctionRef update_, late_, fixed_;
};

}  // namespace moon::vellum
