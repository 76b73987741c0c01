// The engine's event classes and event actions, the engine callback types (low memory,
// advertising id, audio sample read and position, font texture rebuilt) with the classes that
// take them, and the UI toolkit's input-field validation and layout re-apply types.
//
// Where one signature serves several declared types (Engine.Action and System.Action, the
// one-text and one-integer actions), each engine type is a tag of its own, so a callback made by
// one creator is refused where the other is expected.
#include "engine/application.h"
#include "engine/audio_clip.h"
#include "engine/bind/engine_bind.h"
#include "engine/device_notices.h"
#include "engine/engine_event.h"
#include "engine/font.h"
#include "engine/scene.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/event_data.h"
#include "engine/ui/input_field.h"
#include "vellum/registry.h"

namespace moon::engine {

namespace {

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
template <typename... A>
bool removeListener(EngineEvent<A...>& e, const std::function<void(A...)>& l) {
    using D = vellum::Delegate<void(A...)>;
    const D* want = vellum::delegateOf(l);
    if (!want) return false;
    return e.removeFirst([&](const std::function<void(A...)>& have) {
        const D* d = vellum::delegateOf(have);
        return d && *d == *want;
    });
}

// One engine event class whose listeners are of declared type Listener.
template <typename Listener, typename... A>
void bindEvent(vellum::Registry& r, std::string_view path) {
    using E = EngineEvent<A...>;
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

}  // namespace

void bindUiToolkit(vellum::Registry& r) {
    r.defineClass<InputField>("Engine.UI.InputField")
        .variable("text", &InputField::text)
        .variable("characterLimit", &InputField::characterLimit)
        .property("onValidateInput", [](const InputField& f) { return vellum::Callback<ValidateInput>(f.onValidateInput); },
                  [](InputField& f, vellum::Callback<ValidateInput> v) { f.onValidateInput = v.fn; })
        .property("onValueChanged", [](InputField& f) { return &f.onValueChanged; })
        .property("onEndEdit", [](InputField& f) { return &f.onEndEdit; })
        .method("Append", [](InputField& f, const std::string& typed) { f.Append(typed); })
        .method("Submit", [](InputField& f) { f.Submit(); })
        .callback<ValidateInput>("OnValidateInput");
    r.defineClass<ContentSizeFitter>("Engine.UI.ContentSizeFitter")
        .variable("fitWidth", &ContentSizeFitter::fitWidth)
        .variable("fitHeight", &ContentSizeFitter::fitHeight)
        .variable("preferredWidth", &ContentSizeFitter::preferredWidth)
        .variable("preferredHeight", &ContentSizeFitter::preferredHeight)
        .property("onLayoutReapplied",
                  [](const ContentSizeFitter& f) { return vellum::Callback<LayoutReapply>(f.onLayoutReapplied); },
                  [](ContentSizeFitter& f, vellum::Callback<LayoutReapply> v) { f.onLayoutReapplied = v.fn; })
        .method("SetLayout", [](ContentSizeFitter& f) { return f.SetLayout(); })
        .callback<LayoutReapply>("ReapplyCallback");
}

void bindEngineEvents(vellum::Registry& r) {
    bindEvent<ActionNone>(r, "Engine.Events.EngineEvent");
    bindEvent<ActionText, std::string>(r, "Engine.Events.EngineEvent_string");
    bindEvent<ActionInt, int>(r, "Engine.Events.EngineEvent_int");
    bindEvent<ActionBool, bool>(r, "Engine.Events.EngineEvent_bool");
    bindEvent<ActionFloat, float>(r, "Engine.Events.EngineEvent_float");
    bindEvent<ActionVector2, Vector2>(r, "Engine.Events.EngineEvent_Vector2");
    bindEvent<void(std::shared_ptr<BaseEventData>), std::shared_ptr<BaseEventData>>(
        r, "Engine.Events.EngineEvent_BaseEventData");

    r.defineCallback<ActionNone>("Engine.Action");
    r.defineCallback<ActionSceneMode>("Engine.Action_Scene_LoadSceneMode");
    r.defineCallback<ActionScene>("Engine.Action_Scene");
    r.defineCallback<ActionScenes>("Engine.Action_Scene_Scene");
    r.defineCallback<ActionText>("Engine.Action_string");
    r.defineCallback<ActionInt>("Engine.Action_int");
    r.defineCallback<ActionBool>("Engine.Action_bool");
    r.defineCallback<ActionFloat>("Engine.Action_float");
    r.defineCallback<ActionVector2>("Engine.Action_Vector2");
    // The scene-loaded notification for scripts: a handle to remove it by.
    r.defineClass<SceneManager>("Engine.SceneManager")
        .function("AddSceneLoaded",
                  [](vellum::Callback<ActionSceneMode> cb) {
                      if (!cb) throw vellum::ArgumentError("Engine.Action_Scene_LoadSceneMode expected, got nil");
                      return SceneManager::addSceneLoaded(
                          [f = cb.fn](const Scene& s, LoadSceneMode m) { f(s, m); });
                  })
        .function("RemoveSceneLoaded", [](int handle) { SceneManager::removeSceneLoaded(handle); });
}

void bindEngineCallbacks(vellum::Registry& r) {
    r.defineClass<Application>("Engine.Application")
        .staticProperty("lowMemory", [] { return vellum::Callback<LowMemory>(DeviceNotices::lowMemory()); },
                        [](vellum::Callback<LowMemory> cb) { DeviceNotices::lowMemory() = cb.fn; })
        .function("RequestAdvertisingIdentifierAsync",
                  [](vellum::Callback<AdvertisingId> cb) { return DeviceNotices::RequestAdvertisingIdentifierAsync(cb.fn); })
        .callback<LowMemory>("LowMemoryCallback")
        .callback<AdvertisingId>("AdvertisingIdentifierCallback");

    using C = AudioClip;
    r.defineClass<C>("Engine.AudioClip")
        .function("Create",
                  [](std::string name, int lengthSamples, int channels, int frequency, bool stream,
                     vellum::Callback<SampleRead> reader, vellum::Callback<SetPosition> setPosition) {
                      return C::Create(std::move(name), lengthSamples, channels, frequency, stream, reader.fn,
                                       setPosition.fn);
                  })
        .property("name", [](const C& c) { return c.name(); })
        .property("samples", [](const C& c) { return c.samples(); })
        .property("channels", [](const C& c) { return c.channels(); })
        .property("frequency", [](const C& c) { return c.frequency(); })
        .property("length", [](const C& c) { return c.length(); })
        .method("GetData", [](const C& c, C::Samples data, int offset) { return c.GetData(data, offset); })
        .method("SetData", [](C& c, C::Samples data, int offset) { return c.SetData(data, offset); })
        .method("Read", [](C& c, int position, int frames) { c.Read(position, frames); })
        .callback<SampleRead>("SampleReadCallback")
        .callback<SetPosition>("SetPositionCallback");

    r.defineClass<Font>("Engine.Font")
        .function("New", [](std::string name) { return Font::Create(std::move(name)); })
        .staticProperty("textureRebuilt", [] { return Font::textureRebuilt(); },
                        [](std::function<void(std::shared_ptr<Font>)> f) { Font::textureRebuilt() = std::move(f); })
        .property("name", [](const Font& f) { return f.name(); })
        .property("characterCount", [](const Font& f) { return f.characterCount(); })
        .property("textureRebuildCallback", [](const Font& f) { return vellum::Callback<FontRebuilt>(f.textureRebuildCallback); },
                  [](Font& f, vellum::Callback<FontRebuilt> cb) { f.textureRebuildCallback = cb.fn; })
        .method("RequestCharactersInTexture", [](Font& f, const std::string& text) { f.RequestCharactersInTexture(text); })
        .method("HasCharacter", [](const Font& f, int codePoint) { return f.HasCharacter(codePoint); })
        .callback<FontRebuilt>("TextureRebuiltCallback");
}

}  // namespace moon::engine
