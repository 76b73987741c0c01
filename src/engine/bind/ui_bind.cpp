// The user interface's script surface: canvas, rect, graphic, raycaster, event system, event
// data, raycast result, event kinds and the event trigger; and the engine's event actions.
#include "engine/bind/engine_bind.h"
#include "engine/physics/physics.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/event_trigger.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"
#include "vellum/registry.h"

namespace moon::engine {

// Describes the UI and event classes to the script registry, and names the callback types that the
// engine's events use. Plain data fields are bound as variables, which scripts read and write
// directly, while values that need a conversion or must stay read only go through property
// lambdas. bindUi registers the classes and the event kind constants; bindEventActions separately
// registers the callback signatures.
void bindUi(vellum::Registry& r) {
    r.defineClass<Rect>("Engine.Rect")
        .constructor("New")
        .variable("x", &Rect::x)
        .variable("y", &Rect::y)
        .variable("width", &Rect::width)
        .variable("height", &Rect::height)
        .method("Contains", [](const Rect& rect, Vector2 p) { return rect.contains(p); });
    r.defineClass<Canvas>("Engine.Canvas").variable("sortingOrder", &Canvas::sortingOrder);
    // Naming Transform as the base ties this class to the members bound for Engine.Transform, so
    // only rect is added here.
    r.defineClass<RectTransform, Transform>("Engine.RectTransform").variable("rect", &RectTransform::rect);
    r.defineClass<Graphic>("Engine.UI.Graphic").variable("raycastTarget", &Graphic::raycastTarget);
    // Adds no members of its own; the entry gives scripts the type and its link to BaseRaycaster.
    r.defineClass<GraphicRaycaster, BaseRaycaster>("Engine.UI.GraphicRaycaster");

    auto kinds = r.defineModule("Engine.EventSystems.EventTriggerType");
    // The position in this array is the value a script sees: PointerEnter is 0, Drag is 5 and
    // Cancel is 16. The order must therefore follow the engine's event kind numbers.
    const char* names[] = {"PointerEnter", "PointerExit", "PointerDown", "PointerUp",  "PointerClick", "Drag",
                           "Drop",         "Scroll",      "Select",      "Deselect",   "UpdateSelected", "Move",
                           "InitializePotentialDrag",     "BeginDrag",   "EndDrag",    "Submit",       "Cancel"};
    // Stops the build when a kind is added without a name, which would let the loop below read
    // past the array. It checks the count, not the order.
    static_assert(std::size(names) == kEventTriggerTypeCount);
    for (int k = 0; k < kEventTriggerTypeCount; ++k) kinds.constant(names[k], k);

    // The object is held through a handle, so get() unwraps it to the plain pointer that scripts
    // receive.
    r.defineClass<RaycastResult>("Engine.EventSystems.RaycastResult")
        .property("gameObject", [](const RaycastResult& h) { return h.gameObject.get(); })
        .variable("depth", &RaycastResult::depth)
        .variable("sortingOrder", &RaycastResult::sortingOrder)
        .variable("screenPosition", &RaycastResult::screenPosition)
        .property("isValid", [](const RaycastResult& h) { return h.isValid(); });
    // Scripts can read used but can set it only by calling Use().
    r.defineClass<BaseEventData>("Engine.EventSystems.BaseEventData")
        .property("used", [](const BaseEventData& d) { return d.used; })
        .method("Use", [](BaseEventData& d) { d.Use(); });
    using P = PointerEventData;
    // The pointer's numbers and flags are writable, while the objects and raycast results it
    // refers to are exposed without setters.
    r.defineClass<P, BaseEventData>("Engine.EventSystems.PointerEventData")
        .variable("position", &P::position)
        .variable("delta", &P::delta)
        .variable("pressPosition", &P::pressPosition)
        .variable("scrollDelta", &P::scrollDelta)
        .variable("clickCount", &P::clickCount)
        .variable("eligibleForClick", &P::eligibleForClick)
        .variable("dragging", &P::dragging)
        .property("pointerEnter", [](const P& d) { return d.pointerEnter.get(); })
        .property("pointerPress", [](const P& d) { return d.pointerPress.get(); })
        .property("rawPointerPress", [](const P& d) { return d.rawPointerPress.get(); })
        .property("pointerDrag", [](const P& d) { return d.pointerDrag.get(); })
        .property("pointerCurrentRaycast", [](const P& d) { return d.pointerCurrentRaycast; })
        .property("pointerPressRaycast", [](const P& d) { return d.pointerPressRaycast; });
    // The lambda asks for the current event system at each read, so scripts see a change of it.
    r.defineClass<EventSystem>("Engine.EventSystems.EventSystem")
        .staticProperty("current", [] { return EventSystem::current(); });
    r.defineClass<EventTrigger>("Engine.EventSystems.EventTrigger")
        .property("triggerCount", [](const EventTrigger& t) { return int(t.triggers().size()); });
}

void bindEventActions(vellum::Registry& r) {
    r.defineCallback<void(vellum::ScriptTableRef)>("Engine.Action_table");
    r.defineCallback<void(Vector3)>("Engine.Action_Vector3");
    // The event data travels as a shared_ptr, so a script callback shares ownership of it with the
    // sender.
    r.defineCallback<void(std::shared_ptr<BaseEventData>)>("Engine.Action_BaseEventData");
    r.defineCallback<void(const Collision&)>("Engine.Action_Collision");
}

}  // namespace moon::engine
