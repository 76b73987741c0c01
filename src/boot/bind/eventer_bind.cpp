// Eventer: add and remove, the seven callback fields, engine equality. isOnUI stays host-only.
#include "boot/bind/eventer_bind.h"

#include "boot/eventer.h"
#include "vellum/registry.h"

namespace moon::boot {

void bindEventer(vellum::Registry& r) {
    using E = Eventer;
    r.defineClass<E, engine::EventTrigger>("Eventer")
        .function("add",
                  [](engine::Component& component, vellum::StackValue triggerType, engine::EventAction action) {
                      lua_State* L = triggerType.L;
                      // A kind number the engine does not have is refused like any wrong argument.
                      bool known = lua_type(L, triggerType.index) == LUA_TNUMBER;
                      double k = known ? lua_tonumber(L, triggerType.index) : -1;
                      known = known && k >= 0 && k < engine::kEventTriggerTypeCount && k == double(int(k));
                      if (!known) vellum::detail::throwExpected(vellum::detail::contextOf(L), L, triggerType.index, "EventTriggerType");
                      E::add(component, engine::EventTriggerType(int(k)), std::move(action));
                  })
        .function("remove", [](engine::Component& component) { E::remove(component); })
        .variable("onMouseDown", &E::onMouseDown)
        .variable("onMouseDrag", &E::onMouseDrag)
        .variable("onMouseUp", &E::onMouseUp)
        .variable("onMouseClick", &E::onMouseClick)
        .variable("onCollisionEnter", &E::onCollisionEnter)
        .variable("onCollisionExit", &E::onCollisionExit)
        .variable("onCollisionStay", &E::onCollisionStay);
}

}  // namespace moon::boot
