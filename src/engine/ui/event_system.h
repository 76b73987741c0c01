// The event system: once per frame (its Update) it reads the pointer, finds what the pointer
// is over with every raycaster, and delivers pointer events to the nearest handler (an object
// with an EventHandler component) from the front hit up its parents:
//   enter / exit  when that handler changes
//   down          on the press; the handler that takes it is the press and drag target
//   drag          each held frame the pointer moved, to the drag target
//   up            on the release, to the press target
//   click         right after up, when the release is over the press target again
//   drop          after a drag, to the handler under the release
//   scroll        when the scroll delta is not zero, to the handler under the pointer
// A handler that throws is logged and skipped; the others still get their event.
#pragma once

#include <memory>
#include <vector>

#include "engine/object.h"
#include "engine/ui/event_data.h"

namespace moon::engine {

class EventSystem : public Behaviour {
public:
    // The most recently enabled event system that is still enabled, or none.
    static EventSystem* current();

    // Every raycaster's hits at data.position into out (cleared first), front first: higher
    // canvas order first, then draw order.
    void RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& out);

    // The nearest object from go up its parents with an active event handler, or none.
    static GameObject* handlerFor(GameObject* go);
    // Sends the event to every active event handler on go.
    static void execute(GameObject* go, EventTriggerType kind, const std::shared_ptr<PointerEventData>& data);

    const std::shared_ptr<PointerEventData>& pointerData() const { return pointer_; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    std::shared_ptr<PointerEventData> pointer_;
    std::vector<RaycastResult> hits_;
};

}  // namespace moon::engine
