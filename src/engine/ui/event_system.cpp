// Pointer processing and delivery to the nearest handler up the hierarchy.
#include "engine/ui/event_system.h"

#include <algorithm>
#include <exception>

#include "engine/dispatch.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui/base_raycaster.h"

namespace moon::engine {
namespace {
// Turns mouse state into pointer events. Update refreshes the shared pointer data, asks the
// enabled raycasters and takes the front hit; handlerFor climbs from there to an object with a
// handler, and execute delivers to it. Enter and exit go first, then press or drag, release, and
// scroll. The targets stored at the press link it to later drags and the release. Awake must have
// made the pointer data before Update runs.
std::vector<EventSystem*>& systems() {
    static std::vector<EventSystem*> list;
    return list;
}

bool isHandler(Component& c) { return c.isActiveAndEnabled() && dynamic_cast<EventHandler*>(&c) != nullptr; }
}  // namespace

BaseEventData::BaseEventData(EventSystem* system) : system_(system) {}
EventSystem* BaseEventData::eventSystem() const { return static_cast<EventSystem*>(system_.get()); }

// Disabling the newest one hands the role back to the one enabled before it.
EventSystem* EventSystem::current() { return systems().empty() ? nullptr : systems().back(); }

void EventSystem::Awake() { pointer_ = std::make_shared<PointerEventData>(this); }
void EventSystem::OnEnable() { systems().push_back(this); }
void EventSystem::OnDisable() { std::erase(systems(), this); }

void EventSystem::RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& out) {
    out.clear();
    for (BaseRaycaster* r : BaseRaycaster::all()) r->Raycast(data, out);
    // Order decides before depth: order 1, depth 0 comes ahead of order 0, depth 9.
    std::sort(out.begin(), out.end(), [](const RaycastResult& a, const RaycastResult& b) {
        return a.sortingOrder != b.sortingOrder ? a.sortingOrder > b.sortingOrder : a.depth > b.depth;
    });
}

GameObject* EventSystem::handlerFor(GameObject* go) {
    for (GameObject* g = go; g; g = g->parent()) {
        bool found = false;
        g->forEachComponent([&](Component& c) { found = found || isHandler(c); });
        if (found) return g;
    }
    return nullptr;
}

void EventSystem::execute(GameObject* go, EventTriggerType kind, const std::shared_ptr<PointerEventData>& data) {
    if (!go) return;
    // Cleared once per delivery, so a later handler on the same object sees the mark an earlier
    // one set.
    data->used = false;
    go->forEachComponent([&](Component& c) {
        if (!isHandler(c)) return;
        contain("pointer event", &c, [&] { dynamic_cast<EventHandler&>(c).OnEvent(kind, data); });
    });
}

void EventSystem::Update() {
    auto data = pointer_;  // kept alive even if a handler destroys this event system
    PointerEventData& d = *data;
    Vector3 m = Input::mousePosition();
    Vector2 pos{m.x, m.y};
    d.delta = pos - d.position;
    d.position = pos;
    d.scrollDelta = Input::mouseScrollDelta();

    RaycastAll(d, hits_);
    d.pointerCurrentRaycast = hits_.empty() ? RaycastResult{} : hits_.front();
    GameObject* over = d.pointerCurrentRaycast.gameObject.get();
    // Looked up anew at each call, because a handler run earlier in this Update may have disabled
    // another or re-parented objects.
    auto target = [&] { return handlerFor(d.pointerCurrentRaycast.gameObject.get()); };

    GameObject* hovered = target();
    if (hovered != d.pointerEnter.get()) {
        GameObject* old = d.pointerEnter.get();
        // Stored before delivery, so the exit handler already reads the new value too.
        d.pointerEnter = hovered;
        execute(old, EventTriggerType::PointerExit, data);
        execute(hovered, EventTriggerType::PointerEnter, data);
    }

    if (Input::GetMouseButtonDown(0)) {
        d.pressPosition = pos;
        d.pointerPressRaycast = d.pointerCurrentRaycast;
        d.eligibleForClick = true;
        d.dragging = false;
        d.delta = {};
        d.rawPointerPress = over;
        GameObject* h = target();
        d.pointerPress = h;
        d.pointerDrag = h;
        d.clickCount = 0;
        execute(h, EventTriggerType::PointerDown, data);
    } else if (Input::GetMouseButton(0) && d.pointerDrag && (d.delta.x != 0 || d.delta.y != 0)) {
        d.dragging = true;
        execute(d.pointerDrag.get(), EventTriggerType::Drag, data);
    }

    // Not an else: a press and release reported in the same frame give down, up and click in one
    // Update.
    if (Input::GetMouseButtonUp(0)) {
        GameObject* press = d.pointerPress.get();
        execute(press, EventTriggerType::PointerUp, data);
        GameObject* under = target();
        if (press && under == press && d.eligibleForClick) {
            d.clickCount = 1;
            execute(press, EventTriggerType::PointerClick, data);
        }
        // Dragging does not cancel the click: a press moved and released within one handler's area
        // gives up, click, then drop.
        if (d.dragging) execute(under, EventTriggerType::Drop, data);
        // Cleared last, since the handlers above may still read the press and drag targets.
        d.pointerPress = nullptr;
        d.rawPointerPress = nullptr;
        d.pointerDrag = nullptr;
        d.dragging = false;
        d.eligibleForClick = false;
    }

    if (d.scrollDelta.x != 0 || d.scrollDelta.y != 0) execute(target(), EventTriggerType::Scroll, data);
}

}  // namespace moon::engine
