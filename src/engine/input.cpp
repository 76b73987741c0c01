// Input state, the queue of events and the input phase that sends the pointer hooks.
#include "engine/input.h"

#include <algorithm>
#include <deque>

#include "engine/camera.h"
#include "engine/hooks.h"
#include "engine/physics/physics.h"
#include "engine/screen.h"
#include "engine/time.h"

namespace moon::engine {
namespace {

// Collects pointer, scroll and text events and applies them once per frame, turning presses, holds
// and releases into component hooks. The feeders and setScript only store events. runPhase clears
// the per-frame fields, passes the queued events and then the due script events to apply, and ends
// with the drag hook. All of it works on the one InputState behind in(), which the getters read
// too, so fed input shows there only once runPhase has reached it.
struct InputState {
    Vector3 position;
    bool held = false, down = false, up = false;
    int64_t pressFrame = -1;
    Vector2 scroll;
    std::string typed;
    ObjectRef<GameObject> target;  // object whose collider the press hit
    std::deque<InputEvent> queued;
    std::vector<InputEvent> script;
    size_t scriptNext = 0;
    std::vector<InputEvent> applied;  // this frame's, in order (the GUI replays them)
};
InputState& in() {
    static InputState s;
    return s;
}

// Null when the point is off the screen, there is no main camera or the ray hits nothing. The
// ray's length is the depth between the clip planes.
GameObject* colliderUnderPointer(Vector3 p) {
    if (!Screen::contains(p.x, p.y)) return nullptr;
    Camera* cam = Camera::main();
    if (!cam) return nullptr;
    Ray ray = cam->ScreenPointToRay(p);
    RaycastHit hit;
    if (!Physics::Raycast(ray, hit, cam->farClipPlane - cam->nearClipPlane)) return nullptr;
    return hit.collider->gameObject();
}

void apply(InputState& s, const InputEvent& e) {
    s.applied.push_back(e);
    switch (e.action) {
        case InputAction::Move: s.position = {e.x, e.y, 0}; break;
        case InputAction::Scroll: s.scroll = s.scroll + Vector2{e.x, e.y}; break;
        case InputAction::Text: s.typed += e.text; break;
        case InputAction::Down: {
            s.position = {e.x, e.y, 0};
            // A second press while held still moves the pointer and stays in applied, but the
            // flags, pressFrame and target keep the values of the first press.
            if (s.held) break;
            s.held = true;
            s.down = true;
            s.pressFrame = Time::frameCount();
            GameObject* go = colliderUnderPointer(s.position);
            s.target = go;
            if (go) sendHook(*go, "OnMouseDown", [](Component& c) { c.OnMouseDown(); });
            break;
        }
        case InputAction::Up: {
            s.position = {e.x, e.y, 0};
            if (!s.held) break;
            s.held = false;
            s.up = true;
            GameObject* go = s.target.get();
            // Cleared before the hook runs, so the press is already over in the state when
            // OnMouseUp handlers execute.
            s.target = nullptr;
            if (go) sendHook(*go, "OnMouseUp", [](Component& c) { c.OnMouseUp(); });
            break;
        }
    }
}

}  // namespace

Vector3 Input::mousePosition() { return in().position; }
bool Input::GetMouseButton(int button) { return button == 0 && in().held; }
// Down and up are separate flags, so both are true in a frame that holds a press and its release.
bool Input::GetMouseButtonDown(int button) { return button == 0 && in().down; }
bool Input::GetMouseButtonUp(int button) { return button == 0 && in().up; }
Vector2 Input::mouseScrollDelta() { return in().scroll; }
const std::string& Input::inputString() { return in().typed; }
const std::vector<InputEvent>& Input::eventsThisFrame() { return in().applied; }

void Input::feed(InputEvent event) { in().queued.push_back(std::move(event)); }
void Input::pointerDown(float x, float y) { feed({0, InputAction::Down, x, y, {}}); }
void Input::pointerMove(float x, float y) { feed({0, InputAction::Move, x, y, {}}); }
void Input::pointerUp(float x, float y) { feed({0, InputAction::Up, x, y, {}}); }
void Input::scroll(float dx, float dy) { feed({0, InputAction::Scroll, dx, dy, {}}); }
void Input::text(std::string typed) { feed({0, InputAction::Text, 0, 0, std::move(typed)}); }

void Input::setScript(std::vector<InputEvent> events) {
    // Sorting lets runPhase walk the script with a single index; a stable sort keeps a press ahead
    // of its release when both carry the same frame.
    std::stable_sort(events.begin(), events.end(), [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
    in().script = std::move(events);
    in().scriptNext = 0;
}

void Input::reset() { in() = {}; }

void Input::runPhase() {
    auto& s = in();
    s.down = s.up = false;
    s.scroll = {};
    s.typed.clear();
    s.applied.clear();
    const int64_t frame = Time::frameCount();
    // Hooks may feed more events; those wait for the next frame.
    size_t direct = s.queued.size();
    // The empty check matters because a hook may call reset, which drops the queue while direct
    // still holds the old count.
    for (size_t i = 0; i < direct && !s.queued.empty(); ++i) {
        InputEvent e = std::move(s.queued.front());
        s.queued.pop_front();
        apply(s, e);
    }
    // In frame 7, a script with frames 3, 7 and 9 applies the first two and stops at 9.
    while (s.scriptNext < s.script.size() && s.script[s.scriptNext].frame <= frame) {
        // Copied, and the index advanced, before apply: a hook may call setScript, which replaces
        // the vector and restarts the index at 0.
        InputEvent e = s.script[s.scriptNext++];
        apply(s, e);
    }
    // A press in frame 10 gets its first drag in frame 11, and none if the release is applied in
    // frame 11, since held is false by then.
    if (s.held && s.pressFrame < frame)
        if (GameObject* go = s.target.get()) sendHook(*go, "OnMouseDrag", [](Component& c) { c.OnMouseDrag(); });
}

}  // namespace moon::engine
