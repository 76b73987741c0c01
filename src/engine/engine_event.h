// Engine events: a list of listeners called in the order they were added, each call contained
// (a listener that throws is logged and the next one still runs). Listeners are removed by a
// test the caller gives, since a listener's identity is the caller's business.
#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/dispatch.h"

namespace moon::engine {

template <typename... A>
class EngineEvent {
public:
    using Listener = std::function<void(A...)>;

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

    // Calls every listener present when the call starts; listeners added meanwhile wait for the
    // next call.
    void Invoke(A... args) {
        auto now = listeners_;
        for (auto& l : now) contain("Invoke", nullptr, [&] { l(args...); });
    }

private:
    std::vector<Listener> listeners_;
};

}  // namespace moon::engine
