// The list of enabled raycasters, and the physics raycaster's ray through its camera.
#include "engine/ui/base_raycaster.h"

#include <algorithm>

#include "engine/camera.h"
#include "engine/physics/physics.h"
#include "engine/screen.h"
#include "engine/ui/physics_raycaster.h"

namespace moon::engine {
namespace {
// Keeps one shared list of enabled raycasters: OnEnable appends, OnDisable removes, and the event
// system walks it through all(). The physics raycaster adds at most one hit per call, from a ray
// through its event camera.
std::vector<BaseRaycaster*>& raycasters() {
    static std::vector<BaseRaycaster*> list;
    return list;
}
}  // namespace

const std::vector<BaseRaycaster*>& BaseRaycaster::all() { return raycasters(); }
void BaseRaycaster::OnEnable() { raycasters().push_back(this); }
void BaseRaycaster::OnDisable() { std::erase(raycasters(), this); }

Camera* PhysicsRaycaster::eventCamera() const {
    Camera* own = gameObject()->GetComponent<Camera>();
    // A camera on the same object that is switched off is passed over for the main one.
    return own && own->isActiveAndEnabled() ? own : Camera::main();
}

void PhysicsRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) {
    Vector2 p = data.position;
    Camera* camera = eventCamera();
    if (!camera || !isActiveAndEnabled() || !Screen::contains(p.x, p.y)) return;
    RaycastHit hit;
    // The ray's length is the clip range: planes at 1 and 100 give 99 units.
    if (!Physics::Raycast(camera->ScreenPointToRay({p.x, p.y, 0}), hit, camera->farClipPlane - camera->nearClipPlane))
        return;
    Collider* collider = hit.collider.get();
    if (!collider) return;
    out.push_back({collider->gameObject(), 0, kWorldSortingOrder, p});
}

}  // namespace moon::engine
