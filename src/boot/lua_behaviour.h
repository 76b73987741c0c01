// LuaBehaviour: lets a script drive an engine object like a native component. When it wakes
// it hands itself to the global script function "bind", which sets `component` (the object's
// script table) and the callbacks; each life-cycle event of the object then calls its
// callback with the current `component`.
//
// A callback runs only while the runtime (ScriptClient) is live: after teardown nothing is
// called, and a destroy still releases `component`. A component that wakes while no runtime
// is live logs one error and stays unbound. `onValueChanged` is stored, never called.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"
#include "vellum/refs.h"

namespace moon::boot {

class LuaBehaviour : public engine::Behaviour {
public:
    // One authored setting; `type` says which value applies, by the scripts' convention.
    struct ValueData {
        std::string key;
        float value = 0;
        std::string strValue;
        engine::ObjectRef<engine::Object> objValue;
        bool boolValue = false;
        int type = 0;
    };
    using Values = std::shared_ptr<std::vector<std::shared_ptr<ValueData>>>;
    using Callback = std::function<void(vellum::ScriptTableRef)>;

    Callback onStart, onEnable, onDisable, onUpdate, onLateUpdate, onFixedUpdate, onDestroy, onValueChanged;
    Values values = std::make_shared<std::vector<std::shared_ptr<ValueData>>>();
    std::string luaPath;
    vellum::ScriptTableRef component;

    // The authored form, as a template builds it: attaches to the object while it is inactive,
    // sets the settings, then activates it, so "bind" (at wake) already sees them. The object
    // may carry other components already (a collider, an Eventer).
    static LuaBehaviour* author(engine::GameObject& object, std::string luaPath, std::vector<ValueData> values);

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void call(const Callback& cb);
};

}  // namespace moon::boot
