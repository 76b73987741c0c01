// Eventer: an event trigger that also hands scripts the pointer hooks of its object's collider
// and the collision hooks of its body.
//
// Pointer hooks are filtered by the UI test: a press that lands on the user interface (a hit
// of the "Canvas" object's graphic raycaster) does not reach the object. The press runs the
// test only when onMouseDown is set; drag, release and click use the result of the last test
// of any Eventer (flagOnUI is class-wide). Each pointer callback gets the pointer position in
// screen pixels (x, y, 0). Collision callbacks get the engine's record, unfiltered; trigger
// hooks are not forwarded.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/physics/physics.h"
#include "engine/ui/event_system.h"
#include "engine/ui/event_trigger.h"
#include "engine/ui/graphic_raycaster.h"

namespace moon::boot {

class Eventer : public engine::EventTrigger {
public:
    using PointerCallback = std::function<void(engine::Vector3)>;
    using CollisionCallback = std::function<void(const engine::Collision&)>;

    PointerCallback onMouseDown, onMouseDrag, onMouseUp, onMouseClick;
    CollisionCallback onCollisionEnter, onCollisionExit, onCollisionStay;

    // Appends an entry of that kind to the Eventer of component's object (adding one when the
    // object has none) whose one listener passes the event data to action. A none action
    // makes an entry that does nothing. Every call appends; nothing is merged.
    static void add(engine::Component& component, engine::EventTriggerType triggerType, engine::EventAction action);
    // Clears every entry of the object's Eventer, if it has one; the callback fields stay.
    static void remove(engine::Component& component);

    // The UI test: is the pointer over a raycast target of the "Canvas" object? Without an
    // "EventSystem" or a "Canvas" it answers false and looks them up again next time; objects
    // it found are looked up again once destroyed (a scene change).
    static bool isOnUI();

    // Class-wide state, shared by every Eventer.
    struct Shared {
        std::shared_ptr<engine::PointerEventData> pointer;  // bound to the event system found
        std::vector<engine::RaycastResult> hits;             // reused by every test
        engine::ObjectRef<engine::GraphicRaycaster> raycaster;
        engine::ObjectRef<engine::EventSystem> eventSystem;
        bool flagOnUI = false;
    };
    static Shared& shared();
    static void resetShared();

    void OnMouseDown() override;
    void OnMouseDrag() override;
    void OnMouseUp() override;
    void OnCollisionEnter(const engine::Collision& collision) override;
    void OnCollisionStay(const engine::Collision& collision) override;
    void OnCollisionExit(const engine::Collision& collision) override;
};

}  // namespace moon::boot
