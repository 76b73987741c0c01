// LuaBehaviour: eleven read-write fields, engine equality, no New. ValueData: a plain record
// made with New().
#include "boot/bind/lua_behaviour_bind.h"

#include "boot/lua_behaviour.h"
#include "vellum/registry.h"

namespace moon::boot {

// Both functions map script-visible names to C++ member pointers, so a script reads and writes the
// fields of the object itself. The strings are what scripts depend on: a C++ field can be renamed
// by changing its pointer here, while changing a string breaks scripts that use it.
void bindLuaBehaviour(vellum::Registry& r) {
    using L = LuaBehaviour;
    r.defineClass<L>("LuaBehaviour")
        .variable("onStart", &L::onStart)
        .variable("onEnable", &L::onEnable)
        .variable("onDisable", &L::onDisable)
        .variable("onUpdate", &L::onUpdate)
        .variable("onLateUpdate", &L::onLateUpdate)
        .variable("onFixedUpdate", &L::onFixedUpdate)
        .variable("onDestroy", &L::onDestroy)
        .variable("onValueChanged", &L::onValueChanged)
        .variable("values", &L::values)
        .variable("luaPath", &L::luaPath)
        .variable("component", &L::component);
}

// Registered separately from LuaBehaviour, so a caller has to run both functions for scripts to
// see both classes.
void bindLuaBehaviourValueData(vellum::Registry& r) {
    using V = LuaBehaviour::ValueData;
    r.defineClass<V>("LuaBehaviour.ValueData")
        .constructor("New")
        .variable("key", &V::key)
        .variable("value", &V::value)
        .variable("strValue", &V::strValue)
        .variable("objValue", &V::objValue)
        .variable("boolValue", &V::boolValue)
        .variable("type", &V::type);
}

}  // namespace moon::boot
