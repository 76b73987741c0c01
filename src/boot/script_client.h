// ScriptClient: the runtime component that owns the one main script state, runs the
// bootstrap, raises the beats through the binding layer's beat driver and relays scene loads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/object.h"
#include "vellum/compile_cache.h"
#include "vellum/refs.h"
#include "vellum/state.h"

namespace moon::boot {

class ScriptClient : public engine::Component {
public:
    // The registration list run at creation step 5 (the host's registry); tests may swap it.
    using RegistryList = std::function<void(vellum::Registry&)>;
    // The file in the persistent data folder that keeps the byte code of compiled script files.
    static constexpr const char* kCompiledScriptsFile = ".compiled-scripts";
    static void setRegistryList(RegistryList list);

    // The live runtime component, or none.
    static ScriptClient* instance();
    // The live main state; only valid while instance() is live.
    static vellum::ScriptState* mainState();

    // Runs the first size bytes of buffer as a chunk; a failure throws ScriptError. Pooled
    // buffers are longer than their content, so size travels apart; a size outside 0 to the
    // buffer's length is refused (std::out_of_range) before anything runs.
    void DoLuaBuff(std::span<const uint8_t> buffer, const std::string& chunkName, int size);
    template <typename T>
    T Require(const std::string& fileName) {
        return state_->Require<T>(fileName);
    }

    // The binding layer's library started and the bootstrap chunk ran to its end: the
    // scripts' main() returned without error.
    bool bootstrapped() const { return bootstrapped_; }
    // The kept byte code of compiled script files, when the client has a data folder.
    const vellum::CompileCache* compiledScripts() const { return compiled_.get(); }

    void Awake() override;
    void OnDestroy() override;
    void OnApplicationQuit() override;

private:
    void create();
    void teardown();
    void onSceneLoaded(int buildIndex);

    void saveCompiled();

    // The byte code kept from earlier runs (declared first: the state that loads through it goes
    // first).
    std::unique_ptr<vellum::CompileCache> compiled_;
    std::unique_ptr<vellum::ScriptState> state_;
    engine::ObjectRef<engine::Component> beatDriver_;
    std::optional<vellum::ScriptFunctionRef> levelLoaded_;
    int sceneHandle_ = 0;
    bool bootstrapped_ = false;
};

}  // namespace moon::boot
