// Eventer: entries added from scripts, the UI test, and the filtered pointer and collision calls.
#include "boot/eventer.h"

#include "engine/input.h"

namespace moon::boot {

using namespace engine;

namespace {
// Called in place, without a copy: a script callback stays valid when the script replaces the
// field while it runs (it reads nothing of itself after the call).
template <typename F, typename... A>
void fire(const F& field, A&&... args) {
    field(std::forward<A>(args)...);
}
}  // namespace

Eventer::Shared& Eventer::shared() {
    static Shared s;
    return s;
}

void Eventer::resetShared() { shared() = {}; }

void Eventer::add(Component& component, EventTriggerType triggerType, EventAction action) {
    GameObject* go = component.gameObject();
    auto* ev = go->GetComponent<Eventer>();
    if (!ev) ev = go->AddComponent<Eventer>();
    auto entry = std::make_shared<Entry>();
    entry->eventID = triggerType;
    entry->callback->AddListener([action = std::move(action)](std::shared_ptr<BaseEventData> data) {
        if (action) fire(action, std::move(data));
    });
    ev->addTrigger(std::move(entry));
}

void Eventer::remove(Component& component) {
    if (auto* ev = component.gameObject()->GetComponent<Eventer>()) ev->clearTriggers();
}

bool Eventer::isOnUI() {
    Shared& s = shared();
    GraphicRaycaster* raycaster = s.raycaster.get();
    if (!raycaster || !s.eventSystem.get()) {
        GameObject* esObject = GameObject::Find("EventSystem");
        GameObject* canvasObject = GameObject::Find("Canvas");
        auto* es = esObject ? esObject->GetComponent<EventSystem>() : nullptr;
        raycaster = canvasObject ? canvasObject->GetComponent<GraphicRaycaster>() : nullptr;
        if (!es || !raycaster) {
            s.flagOnUI = false;
            return false;
        }
        s.eventSystem = es;
        s.raycaster = raycaster;
        s.pointer = std::make_shared<PointerEventData>(es);
    }
    Vector3 p = Input::mousePosition();
    s.pointer->pressPosition = s.pointer->position = {p.x, p.y};
    s.hits.clear();
    raycaster->Raycast(*s.pointer, s.hits);
    s.flagOnUI = !s.hits.empty();
    return s.flagOnUI;
}

void Eventer::OnMouseDown() {
    if (!onMouseDown) return;
    if (!isOnUI()) fire(onMouseDown, Input::mousePosition());
}

void Eventer::OnMouseDrag() {
    if (onMouseDrag && !shared().flagOnUI) fire(onMouseDrag, Input::mousePosition());
}

void Eventer::OnMouseUp() {
    if (onMouseUp && !shared().flagOnUI) fire(onMouseUp, Input::mousePosition());
    if (destroyed()) return;  // the up callback destroyed the object: no click for it
    if (onMouseClick && !shared().flagOnUI) fire(onMouseClick, Input::mousePosition());
}

void Eventer::OnCollisionEnter(const Collision& collision) {
    if (onCollisionEnter) fire(onCollisionEnter, collision);
}
void Eventer::OnCollisionStay(const Collision& collision) {
    if (onCollisionStay) fire(onCollisionStay, collision);
}
void Eventer::OnCollisionExit(const Collision& collision) {
    if (onCollisionExit) fire(onCollisionExit, collision);
}

}  // namespace moon::boot
