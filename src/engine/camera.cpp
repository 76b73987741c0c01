// Orthographic projection between screen pixels and world space.
#include "engine/camera.h"

#include <algorithm>
#include <vector>

#include "engine/screen.h"

namespace moon::engine {
namespace {
std::vector<Camera*>& cameras() {
    static std::vector<Camera*> list;
    return list;
}
}  // namespace

Camera* Camera::main() {
    for (Camera* c : cameras())
        if (c->isActiveAndEnabled()) return c;
    return nullptr;
}

void Camera::OnEnable() { cameras().push_back(this); }
void Camera::OnDisable() { std::erase(cameras(), this); }

float Camera::unitsPerPixel() const { return 2 * orthographicSize / float(Screen::height()); }

Ray Camera::ScreenPointToRay(Vector3 screen) const {
    Vector3 world = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane});
    return {world, (gameObject()->rotation() * Vector3{0, 0, 1}).normalized()};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    GameObject* go = gameObject();
    float k = unitsPerPixel();
    Vector3 local{(screen.x - float(Screen::width()) / 2) * k, (screen.y - float(Screen::height()) / 2) * k, screen.z};
    return go->position() + go->rotation() * local;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    GameObject* go = gameObject();
    Vector3 local = go->rotation().inverse() * (world - go->position());
    float k = unitsPerPixel();
    return {local.x / k + float(Screen::width()) / 2, local.y / k + float(Screen::height()) / 2, local.z};
}

}  // namespace moon::engine
