// Engine events: a list of listeners called in the order they were added, each call contained
// (a listener that throws is logged and the next one still runs). Listeners are removed by a
// test the caller gives, since a listener's identity is the caller's business.
#pragma once

#include <functional>
#include <string_view>

#include "engine/dispatch.h"
#include "engine/listener_list.h"

namespace moon::engine {

template <typename... A>
class EngineEvent : public ListenerList<std::function<void(A...)>> {
public:
    using Listener = std::function<void(A...)>;

    // Calls every listener present when the call starts; listeners added meanwhile wait for the
    // next call.
    void Invoke(A... args) {
        auto now = this->listeners_;
        for (auto& l : now) contain("Invoke", nullptr, [&] { l(args...); });
    }
};

}  // namespace moon::engine
