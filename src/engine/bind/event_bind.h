// What the engine's event classes share in their script bindings: the declared types of the
// engine event actions and engine callbacks (each a tag of its own where a signature also serves
// another type), and one binding for an event class whose listeners are of a declared type.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/audio_clip.h"
#include "engine/engine_event.h"
#include "engine/math.h"
#include "engine/scene.h"
#include "engine/ui/canvas.h"
#include "vellum/registry.h"

namespace moon::engine::script_types {
// Engine event actions.
struct ActionNone { using Signature = void(); };
struct ActionText { using Signature = void(std::string); };
struct ActionInt { using Signature = void(int); };
struct ActionBool { using Signature = void(bool); };
struct ActionFloat { using Signature = void(float); };
struct ActionVector2 { using Signature = void(Vector2); };
struct ActionSceneMode { using Signature = void(Scene, LoadSceneMode); };
struct ActionScene { using Signature = void(Scene); };
struct ActionScenes { using Signature = void(Scene, Scene); };
// Engine callbacks.
struct LowMemory { using Signature = void(); };
struct AdvertisingId { using Signature = void(std::string, bool, std::string); };
struct SampleRead { using Signature = void(AudioClip::Samples); };
struct SetPosition { using Signature = void(int); };
struct FontRebuilt { using Signature = void(); };
// UI toolkit callbacks.
struct ValidateInput { using Signature = int(std::string, int, int); };
struct LayoutReapply { using Signature = void(RectTransform*); };

// Removes the first listener bound like `l` (the same function, or the same callback object).
template <typename E, typename... A>
bool removeListener(E& e, const std::function<void(A...)>& l) {
    using D = vellum::Delegate<void(A...)>;
    const D* want = vellum::delegateOf(l);
    if (!want) return false;
    return e.removeFirst([&](const std::function<void(A...)>& have) {
        const D* d = vellum::delegateOf(have);
        return d && *d == *want;
    });
}

// One event class whose listeners are of declared type Listener (an EngineEvent, or any class
// with AddListener, removeFirst, RemoveAllListeners, Invoke and listenerCount).
template <typename Listener, typename E, typename... A>
void bindEventAs(vellum::Registry& r, std::string_view path) {
    using Slot = std::conditional_t<vellum::CallbackTag<Listener>, vellum::Callback<Listener>, std::function<void(A...)>>;
    auto fn = [](const Slot& s) -> const std::function<void(A...)>& { return s; };
    r.defineClass<E>(path)
        .constructor("New")
        .method("AddListener", [fn](E& e, Slot l) { e.AddListener(fn(l)); })
        .method("RemoveListener", [fn](E& e, Slot l) { return removeListener(e, fn(l)); })
        .method("RemoveAllListeners", [](E& e) { e.RemoveAllListeners(); })
        .method("Invoke", [](E& e, A... args) { e.Invoke(args...); })
        .property("listenerCount", [](const E& e) { return e.listenerCount(); });
}
template <typename Listener, typename... A>
void bindEvent(vellum::Registry& r, std::string_view path) {
    bindEventAs<Listener, EngineEvent<A...>, A...>(r, path);
}

}  // namespace moon::engine::script_types
