// Orthographic projection between screen pixels and world space.
#include "engine/camera.h"

#include <algorithm>
#include <vector>

#include "engine/dispatch.h"
#include "engine/effects/image_effect_base.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"

namespace moon::engine {
namespace {
// Keeps a list of the enabled cameras, which OnEnable and OnDisable maintain, and converts points
// between screen pixels and world units. Camera::main and preRenderAll walk that list in order and
// pass over a camera that is not active. render draws the canvases before the image effects,
// because the effects work on the frame the canvases have filled.
std::vector<Camera*>& cameras() {
    static std::vector<Camera*> list;
    return list;
}
std::function<void(Camera*)>& preRenderCallback() {
    static std::function<void(Camera*)> f;
    return f;
}
}  // namespace

std::function<void(Camera*)>& Camera::onPreRender() { return preRenderCallback(); }
void Camera::resetShared() { preRenderCallback() = nullptr; }

void Camera::preRenderAll() {
    auto& f = preRenderCallback();
    if (!f) return;
    auto& list = cameras();
    // Uses an index and reads the size again on each turn, because a callback that enables a
    // camera appends to this list and could invalidate iterators.
    for (size_t i = 0; i < list.size(); ++i) {
        Camera* c = list[i];
        if (c->isActiveAndEnabled()) contain("onPreRender", c, [&] { f(c); });
    }
}

void Camera::render(Frame& frame) {
    Canvas::drawAll(frame);
    gameObject()->forEachComponent([&](Component& k) {
        if (auto* e = dynamic_cast<ImageEffectBase*>(&k); e && e->isActiveAndEnabled())
            contain("OnRenderImage", e, [&] { e->OnRenderImage(frame); });
    });
}

Camera* Camera::main() {
    for (Camera* c : cameras())
        if (c->isActiveAndEnabled()) return c;
    return nullptr;
}

void Camera::OnEnable() { cameras().push_back(this); }
void Camera::OnDisable() { std::erase(cameras(), this); }

// With orthographicSize 5 and a height of 1000 pixels this gives 10 / 1000 = 0.01 units per pixel.
float Camera::unitsPerPixel() const { return 2 * orthographicSize / float(Screen::height()); }

Ray Camera::ScreenPointToRay(Vector3 screen) const {
    Vector3 world = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane});
    return {world, (gameObject()->rotation() * Vector3{0, 0, 1}).normalized()};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    GameObject* go = gameObject();
    float k = unitsPerPixel();
    // Offsets are taken from the screen's centre: on an 800 by 1000 screen at 0.01 units per
    // pixel, (500, 700, 2) becomes (1, 2, 2).
    Vector3 local{(screen.x - float(Screen::width()) / 2) * k, (screen.y - float(Screen::height()) / 2) * k, screen.z};
    return go->position() + go->rotation() * local;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    GameObject* go = gameObject();
    // Reverses ScreenToWorldPoint, so the position is subtracted before the rotation is undone.
    Vector3 local = go->rotation().inverse() * (world - go->position());
    float k = unitsPerPixel();
    return {local.x / k + float(Screen::width()) / 2, local.y / k + float(Screen::height()) / 2, local.z};
}

}  // namespace moon::engine
