// Pointer and keyboard text input: one pointer in screen pixels (x right, y up, z 0) with a
// single button, press / hold / release, a scroll delta and the text typed this frame.
//
// Input arrives as events: fed directly (pointerDown, ...), or as a timed script whose events
// each carry the frame (Time::frameCount) they belong to. Events are applied in the input
// phase of a frame, right after native messages, in the order they came. In that phase a press
// sends OnMouseDown to the object of the nearest collider under the main camera's ray through
// the pointer, each later frame the button stays down sends OnMouseDrag to that object, and
// the release sends OnMouseUp to it, wherever the pointer is then. The user interface never
// hides a collider from these hooks. A press outside the screen meets no collider.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace moon::engine {

enum class InputAction : uint8_t { Down, Move, Up, Scroll, Text };

struct InputEvent {
    int64_t frame = 0;  // for timed scripts; ignored by the direct feeders
    InputAction action = InputAction::Move;
    float x = 0;  // pointer position, or the scroll delta
    float y = 0;
    std::string text;
};

class Input {
public:
    // State as of this frame's input phase.
    static Vector3 mousePosition();
    static bool GetMouseButton(int button);      // held
    static bool GetMouseButtonDown(int button);  // pressed this frame
    static bool GetMouseButtonUp(int button);    // released this frame
    static Vector2 mouseScrollDelta();           // summed over this frame
    static const std::string& inputString();     // typed this frame
    // Every event applied in this frame's input phase, in order (the immediate-mode GUI
    // replays them, so a press and a release in one frame still make a click).
    static const std::vector<InputEvent>& eventsThisFrame();

    // Applied at the next input phase, in call order. A press while held and a release while
    // up are ignored (one pointer, one button).
    static void pointerDown(float x, float y);
    static void pointerMove(float x, float y);
    static void pointerUp(float x, float y);
    static void scroll(float dx, float dy);
    static void text(std::string typed);
    static void feed(InputEvent event);

    // Events applied in the input phase of the frame whose number they carry (sorted by frame,
    // same-frame events kept in order). Events of frames already past apply at the next phase.
    static void setScript(std::vector<InputEvent> events);

    // Forgets every queued event and the pointer state.
    static void reset();

    // The input phase; the player loop calls it once per frame.
    static void runPhase();
};

// The input file: one event per line, "FRAME down|move|up X Y", "FRAME scroll DX DY" or
// "FRAME text "..."" (\" and \\ inside the quotes), blank lines and lines starting with "#"
// ignored. Throws InputScriptError naming the first bad line.
struct InputScriptError : std::runtime_error {
    InputScriptError(int line, const std::string& why, const std::string& text);
    int line;
};
std::vector<InputEvent> parseInputScript(std::string_view text);

}  // namespace moon::engine
