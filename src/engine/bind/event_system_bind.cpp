// The event trigger's entries and their event, the raycasters' base and the physics raycaster,
// and the move event's data.
#include <stdexcept>
#include <string>

#include "engine/bind/engine_bind.h"
#include "engine/bind/event_bind.h"
#include "engine/camera.h"
#include "engine/ui/event_system.h"
#include "engine/ui/event_trigger.h"
#include "engine/ui/physics_raycaster.h"
#include "vellum/registry.h"

namespace moon::engine {

namespace {
// Kind numbers outside the engine's own are refused, as Eventer.add refuses them.
template <typename E>
E kindIn(int value, int count, const char* what) {
    // Valid values run from 0 to count - 1. With a count of 5, the value 4 passes and 5 throws
    // "move direction 5 out of range 0..4".
    if (value < 0 || value >= count)
        throw std::out_of_range(std::string(what) + " " + std::to_string(value) + " out of range 0.." +
                                std::to_string(count - 1));
    // The cast itself checks nothing, so it has to stay behind the range test; otherwise a script
    // could store a number that matches no enumerator.
    return E(value);
}
}  // namespace

void bindRaycasters(vellum::Registry& r) {
    using Entry = EventTrigger::Entry;
    // Scripts see eventID as a plain integer. Reading casts the enum to int, and writing goes
    // through kindIn, so a refused number throws before the entry changes.
    r.defineClass<Entry>("Engine.EventSystems.EventTrigger.Entry")
        .constructor("New")
        .property("eventID", [](const Entry& e) { return int(e.eventID); },
                  [](Entry& e, int kind) { e.eventID = kindIn<EventTriggerType>(kind, kEventTriggerTypeCount, "event kind"); })
        .variable("callback", &Entry::callback);
    // The trigger's entry list: scripts build an entry and add it, or read one back by index.
    r.defineClass<EventTrigger>("Engine.EventSystems.EventTrigger")
        .method("AddTrigger",
                [](EventTrigger& t, std::shared_ptr<Entry> entry) {
                    // A nil entry is refused on the way in, so GetTrigger never hands back an
                    // empty one that a script added.
                    if (!entry) throw std::invalid_argument("AddTrigger needs an entry");
                    t.addTrigger(std::move(entry));
                })
        .method("GetTrigger", [](const EventTrigger& t, int index) {
            const auto& list = t.triggers();
            // The size is cast to int before 1 is subtracted, so an empty list reports "trigger 0
            // out of range 0..-1" instead of a huge wrapped number.
            if (index < 0 || size_t(index) >= list.size())
                throw std::out_of_range("trigger " + std::to_string(index) + " out of range 0.." +
                                        std::to_string(int(list.size()) - 1));
            return list[size_t(index)];
        });

    r.defineClass<BaseRaycaster>("Engine.EventSystems.BaseRaycaster")
        .method("Raycast",
                [](BaseRaycaster& caster, const std::shared_ptr<PointerEventData>& data) {
                    // The engine call takes the data by reference, so a nil must be stopped before
                    // the pointer is dereferenced.
                    if (!data) throw std::invalid_argument("Raycast needs pointer event data");
                    // The raycaster fills a list passed to it, while scripts expect a return
                    // value. A new list for each call keeps hits from an earlier cast out of the
                    // result.
                    std::vector<RaycastResult> hits;
                    caster.Raycast(*data, hits);
                    return hits;
                })
        .property("eventCamera", [](const BaseRaycaster& caster) { return caster.eventCamera(); });
    // No members are added here; Raycast and eventCamera come from the base registered just above.
    r.defineClass<PhysicsRaycaster, BaseRaycaster>("Engine.EventSystems.PhysicsRaycaster");

    // New takes no arguments from the script: the event data is always built for the event system
    // that is current at that moment.
    r.defineClass<AxisEventData, BaseEventData>("Engine.EventSystems.AxisEventData")
        .constructor("New", [] { return std::make_shared<AxisEventData>(EventSystem::current()); })
        .variable("moveVector", &AxisEventData::moveVector)
        .property("moveDir", [](const AxisEventData& d) { return int(d.moveDir); },
                  [](AxisEventData& d, int dir) { d.moveDir = kindIn<MoveDirection>(dir, 5, "move direction"); });
}

// The event's C++ class is TriggerEvent, not a plain EngineEvent, so bindEventAs is called
// directly with the class named. bindEvent would register EngineEvent of the same argument
// instead.
void bindTriggerEvent(vellum::Registry& r) {
    using Data = std::shared_ptr<BaseEventData>;
    script_types::bindEventAs<void(Data), TriggerEvent, Data>(r, "Engine.EventSystems.EventTrigger.TriggerEvent");
}

}  // namespace moon::engine
