// The physics raycaster: put beside a camera (or anywhere, then it uses the main camera), it
// turns the pointer into a ray through that camera and reports the nearest collider the ray
// meets within the camera's clip range, so objects in the world take pointer events (an
// EventTrigger on the collider's object, or above it, gets them) like graphics on a canvas.
#pragma once

#include "engine/ui/base_raycaster.h"

namespace moon::engine {

class PhysicsRaycaster : public BaseRaycaster {
public:
    void Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) override;
    // The camera on this object when it is active and enabled, else the main camera.
    Camera* eventCamera() const override;
};

}  // namespace moon::engine
