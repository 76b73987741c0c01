// LuaBehaviour: "bind" at wake, then one callback per life-cycle event while the runtime lives.
#include "boot/lua_behaviour.h"

#include "boot/script_client.h"
#include "engine/log.h"

namespace moon::boot {

LuaBehaviour* LuaBehaviour::author(engine::GameObject& object, std::string luaPath, std::vector<ValueData> values) {
    object.SetActive(false);
    auto* lb = object.AddComponent<LuaBehaviour>();
    lb->luaPath = std::move(luaPath);
    for (auto& v : values) lb->values->push_back(std::make_shared<ValueData>(std::move(v)));
    object.SetActive(true);
    return lb;
}

void LuaBehaviour::Awake() {
    vellum::ScriptState* state = ScriptClient::mainState();
    if (!state) {
        engine::logErrorF("LuaBehaviour on {}: no script runtime is live, the object stays unbound", name());
        return;
    }
    auto bind = state->GetFunction("bind");  // logs a missing function
    if (!bind) return;
    // Released before a raising bind leaves, as after a normal return.
    struct Release {
        vellum::ScriptFunctionRef& f;
        ~Release() { f.Release(); }
    } release{*bind};
    bind->Call(this);
}

void LuaBehaviour::call(const Callback& cb) {
    if (!cb || !ScriptClient::instance()) return;
    // Called in place: a script callback stays valid when the script replaces the field while
    // it runs (it reads nothing of itself after the call).
    cb(component);
}

void LuaBehaviour::OnEnable() { call(onEnable); }
void LuaBehaviour::Start() { call(onStart); }
void LuaBehaviour::Update() { call(onUpdate); }
void LuaBehaviour::LateUpdate() { call(onLateUpdate); }
void LuaBehaviour::FixedUpdate() { call(onFixedUpdate); }
void LuaBehaviour::OnDisable() { call(onDisable); }

void LuaBehaviour::OnDestroy() {
    // The table is released also when onDestroy raises or the runtime is gone.
    struct Release {
        vellum::ScriptTableRef& t;
        ~Release() {
            t.Release();
            t = {};
        }
    } release{component};
    call(onDestroy);
}

}  // namespace moon::boot
