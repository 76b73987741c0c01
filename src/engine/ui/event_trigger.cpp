// Event trigger delivery, safe against listeners that add or clear entries.
#include "engine/ui/event_trigger.h"

namespace moon::engine {

void TriggerEvent::Invoke(const std::shared_ptr<BaseEventData>& data) {
    const size_t n = listeners_.size();
    for (size_t i = 0; i < n && i < listeners_.size(); ++i) {
        EventAction listener = listeners_[i];  // the list may change while it runs
        if (listener) listener(data);
    }
}

void EventTrigger::clearTriggers() {
    triggers_.clear();
    ++clears_;
}

void EventTrigger::OnEvent(EventTriggerType kind, const std::shared_ptr<PointerEventData>& data) {
    const uint64_t clears = clears_;
    const size_t n = triggers_.size();
    for (size_t i = 0; i < n; ++i) {
        if (clears != clears_ || i >= triggers_.size()) break;
        std::shared_ptr<Entry> entry = triggers_[i];
        if (entry->eventID == kind && entry->callback) entry->callback->Invoke(data);
    }
}

}  // namespace moon::engine
