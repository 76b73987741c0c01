// Sending an engine hook (pointer, physics) to the components of an object. A handler that
// throws is logged with its message and trace, and the rest of that hook for that component is skipped;
// the other components and objects still get theirs.
#pragma once

#include "engine/dispatch.h"
#include "engine/object.h"

namespace moon::engine {

template <typename F>
void sendHook(GameObject& go, const char* hook, F&& fn) {
    go.forEachComponent([&](Component& c) { contain(hook, &c, [&] { fn(c); }); });
}

}  // namespace moon::engine
