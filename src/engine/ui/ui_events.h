// The UI toolkit's own event classes: each control announces its changes through an engine
// event of its own type (a button's click, a toggle's new state, a slider's value...).
#pragma once

#include <string>

#include "engine/engine_event.h"
#include "engine/math.h"

namespace moon::engine {

struct ButtonClickedEvent : EngineEvent<> {};
struct ToggleEvent : EngineEvent<bool> {};
struct DropdownEvent : EngineEvent<int> {};
struct SubmitEvent : EngineEvent<std::string> {};
struct OnChangeEvent : EngineEvent<std::string> {};
struct ScrollRectEvent : EngineEvent<Vector2> {};
struct SliderEvent : EngineEvent<float> {};
struct ScrollEvent : EngineEvent<float> {};

}  // namespace moon::engine
