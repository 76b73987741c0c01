// The event trigger: a component holding entries, each an event kind and a list of listeners
// that run, in order, when the event system delivers that kind to the object. Entries added
// while an event is being delivered wait for the next event; clearing the entries while one
// is delivered stops that delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/object.h"
#include "engine/ui/event_data.h"

namespace moon::engine {

using EventAction = std::function<void(std::shared_ptr<BaseEventData>)>;

class TriggerEvent {
public:
    void AddListener(EventAction listener) { listeners_.push_back(std::move(listener)); }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t listenerCount() const { return listeners_.size(); }
    // Runs the listeners present when it starts, in order.
    void Invoke(const std::shared_ptr<BaseEventData>& data);

private:
    std::vector<EventAction> listeners_;
};

class EventTrigger : public Component, public EventHandler {
public:
    struct Entry {
        EventTriggerType eventID = EventTriggerType::PointerClick;
        TriggerEvent callback;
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
