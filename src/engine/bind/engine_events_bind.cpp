// The engine's event classes and event actions, and the engine callback types (low memory,
// advertising id, audio sample read and position, font texture rebuilt) with the classes that
// take them.
#include "engine/application.h"
#include "engine/audio_clip.h"
#include "engine/bind/engine_bind.h"
#include "engine/bind/event_bind.h"
#include "engine/device_notices.h"
#include "engine/engine_event.h"
#include "engine/font.h"
#include "engine/scene.h"
#include "engine/ui/event_data.h"
#include "vellum/registry.h"

namespace moon::engine {

using namespace script_types;

// Registers the engine's event classes, the action types their listeners have, and the callback
// types that engine classes accept from scripts. bindEngineEvents handles the events, the actions
// and the scene-loaded notification; bindEngineCallbacks handles the classes that take or store a
// callback. Where several types share one signature, a tag struct keeps them apart: a value
// arrives as vellum::Callback of the tag, and its fn member is what goes on to the engine. The
// functions set from here are stored by the engine, not by the binding.
void bindEngineEvents(vellum::Registry& r) {
    // The types after the tag must repeat the tag's own signature, because bindEventAs turns the
    // slot into std::function of exactly those arguments. ActionInt declares void(int), so its row
    // passes int.
    bindEvent<ActionNone>(r, "Engine.Events.EngineEvent");
    bindEvent<ActionText, std::string>(r, "Engine.Events.EngineEvent_string");
    bindEvent<ActionInt, int>(r, "Engine.Events.EngineEvent_int");
    bindEvent<ActionBool, bool>(r, "Engine.Events.EngineEvent_bool");
    bindEvent<ActionFloat, float>(r, "Engine.Events.EngineEvent_float");
    bindEvent<ActionVector2, Vector2>(r, "Engine.Events.EngineEvent_Vector2");
    // This row passes the bare signature instead of a tag; none of the actions listed below has
    // the same one, so there is nothing to tell it apart from.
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
                      // The check must come before the wrapping below. The lambda is never empty,
                      // even around an empty function, so a nil would register without complaint
                      // and fail only when a scene loads.
                      if (!cb) throw vellum::ArgumentError("Engine.Action_Scene_LoadSceneMode expected, got nil");
                      // The lambda keeps its own copy of the function. The scene comes in by
                      // reference and is copied for the call, since ActionSceneMode takes it by
                      // value.
                      return SceneManager::addSceneLoaded(
                          [f = cb.fn](const Scene& s, LoadSceneMode m) { f(s, m); });
                  })
        .function("RemoveSceneLoaded", [](int handle) { SceneManager::removeSceneLoaded(handle); });
}

// Every callback type here is a tag of its own. SetPosition and ActionInt are both void(int), and
// LowMemory, FontRebuilt and ActionNone are all void(), yet scripts see five distinct types.
void bindEngineCallbacks(vellum::Registry& r) {
    // The lowMemory setter assigns through the reference that DeviceNotices::lowMemory() returns,
    // so it replaces the whole function. A script that wants to keep the earlier one has to read
    // it first and call it from its own.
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
                      // Both callbacks are unwrapped from their tags and passed on as they come,
                      // with no nil check at this level.
                      return C::Create(std::move(name), lengthSamples, channels, frequency, stream, reader.fn,
                                       setPosition.fn);
                  })
        .property("samples", [](const C& c) { return c.samples(); })
        .property("channels", [](const C& c) { return c.channels(); })
        .property("frequency", [](const C& c) { return c.frequency(); })
        .property("length", [](const C& c) { return c.length(); })
        .method("GetData", [](const C& c, C::Samples data, int offset) { return c.GetData(data, offset); })
        .method("SetData", [](C& c, C::Samples data, int offset) { return c.SetData(data, offset); })
        .method("Read", [](C& c, int position, int frames) { c.Read(position, frames); })
        .callback<SampleRead>("SampleReadCallback")
        .callback<SetPosition>("SetPositionCallback");

    // Two rebuild hooks exist side by side. textureRebuilt is static, shared by all fonts and told
    // which font changed; textureRebuildCallback belongs to one font and takes no argument. The
    // getter of the second wraps the stored function in FontRebuilt again, so a script reads back
    // the same type it assigned. New uses the single string twice, as the font's name and as the
    // only entry of the name list.
    r.defineClass<Font>("Engine.Font")
        .function("New", [](std::string name) { return Font::Create(name, {name}, 14); })
        .staticProperty("textureRebuilt", [] { return Font::textureRebuilt(); },
                        [](std::function<void(Font*)> f) { Font::textureRebuilt() = std::move(f); })
        .property("characterCount", [](const Font& f) { return f.characterCount(); })
        .property("textureRebuildCallback", [](const Font& f) { return vellum::Callback<FontRebuilt>(f.textureRebuildCallback); },
                  [](Font& f, vellum::Callback<FontRebuilt> cb) { f.textureRebuildCallback = cb.fn; })
        .method("RequestCharactersInTexture", [](Font& f, const std::string& text) { f.RequestCharactersInTexture(text); })
        .method("HasCharacter", [](const Font& f, int codePoint) { return f.HasCharacter(codePoint); })
        .callback<FontRebuilt>("TextureRebuiltCallback");
}

}  // namespace moon::engine
