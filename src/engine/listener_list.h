// Listeners in the order they were added. They are removed by a test the caller gives, since a
// listener's identity is the caller's business; how a call runs them is the owner's.
#pragma once

#include <utility>
#include <vector>

namespace moon::engine {

template <typename Listener>
class ListenerList {
public:
    void AddListener(Listener l) {
        if (l) listeners_.push_back(std::move(l));
    }
    // Removes the first listener `same` picks; false when none did.
    template <typename Same>
    bool removeFirst(Same&& same) {
        for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
            if (same(*it)) {
                listeners_.erase(it);
                return true;
            }
        return false;
    }
    void RemoveAllListeners() { listeners_.clear(); }
    int listenerCount() const { return int(listeners_.size()); }

protected:
    std::vector<Listener> listeners_;
};

}  // namespace moon::engine
