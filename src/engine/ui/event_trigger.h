// The event trigger: a component holding entries, each an event kind and a list of listeners
// that run, in order, when the event system delivers that kind to the object. Entries added
// while an event is being delivered wait for the next event; clearing the entries while one
// is delivered stops that delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/listener_list.h"
#include "engine/object.h"
#include "engine/ui/event_data.h"

namespace moon::engine {

using EventAction = std::function<void(std::shared_ptr<BaseEventData>)>;

// An entry's listeners; a call runs those present when it starts, in order, and stops early
// when the list shrinks under it. A listener's failure reaches the caller (the event system
// contains it per component).
class TriggerEvent : public ListenerList<EventAction> {
public:
    void Invoke(const std::shared_ptr<BaseEventData>& data);
};

class EventTrigger : public Behaviour, public EventHandler {
public:
    // One entry: the kind it answers and its listeners (shared, so a script holding an entry's
    // event keeps it; none delivers nothing).
    struct Entry {
        EventTriggerType eventID = EventTriggerType::PointerClick;
        std::shared_ptr<TriggerEvent> callback = std::make_shared<TriggerEvent>();
    };

    const std::vector<std::shared_ptr<Entry>>& triggers() const { return triggers_; }
    void addTrigger(std::shared_ptr<Entry> entry) { triggers_.push_back(std::move(entry)); }
    void clearTriggers();

    void OnEvent(EventTriggerType kind, const std::shared_ptr<PointerEventData>& data) override;

private:
    std::vector<std::shared_ptr<Entry>> triggers_;
    uint64_t clears_ = 0;
};

}  // namespace moon::engine
