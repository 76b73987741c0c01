// Event data of the user interface's event system, the raycast result, the event kinds and
// the handler interface events are delivered through.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

class EventSystem;

// Event kinds. The first eight are the pointer kinds the event system dispatches.
enum class EventTriggerType : int {
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerClick = 4,
    Drag = 5,
    Drop = 6,
    Scroll = 7,
    Select = 8,
    Deselect = 9,
    UpdateSelected = 10,
    Move = 11,
    InitializePotentialDrag = 12,
    BeginDrag = 13,
    EndDrag = 14,
    Submit = 15,
    Cancel = 16,
};
constexpr int kEventTriggerTypeCount = 17;

struct RaycastResult {
    ObjectRef<GameObject> gameObject;  // the graphic's object
    int depth = 0;                     // draw order within its canvas; higher is in front
    int sortingOrder = 0;              // its canvas's order
    Vector2 screenPosition;
    bool isValid() const { return bool(gameObject); }
};

class BaseEventData {
public:
    explicit BaseEventData(EventSystem* system = nullptr);
    virtual ~BaseEventData() = default;
    EventSystem* eventSystem() const;
    // A handler may mark the event used; the event system clears the mark for each new event.
    bool used = false;
    void Use() { used = true; }

private:
    ObjectRef<Component> system_;
};

class PointerEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;
    int pointerId = -1;  // the mouse pointer
    Vector2 position;
    Vector2 delta;  // since the previous frame
    Vector2 pressPosition;
    Vector2 scrollDelta;
    int clickCount = 0;
    bool eligibleForClick = false;
    bool dragging = false;
    ObjectRef<GameObject> pointerEnter;     // handler the pointer is over
    ObjectRef<GameObject> pointerPress;     // handler that took the press
    ObjectRef<GameObject> rawPointerPress;  // object hit by the press
    ObjectRef<GameObject> pointerDrag;      // handler that gets drag events
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
};

// Directions of a move event, the engine's numbering.
enum class MoveDirection : int { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

// The data of a move event: the axis values and the direction they round to.
class AxisEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;
    Vector2 moveVector;
    MoveDirection moveDir = MoveDirection::None;
};

// Implemented by components that take user-interface events. The event system delivers each
// event to the nearest object, from the hit upwards, that has such a component.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void OnEvent(EventTriggerType kind, const std::shared_ptr<PointerEventData>& data) = 0;
};

}  // namespace moon::engine
