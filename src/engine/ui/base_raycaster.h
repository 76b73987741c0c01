// The event system's raycasters: each answers what lies under a screen point in its own world,
// the graphics of a canvas (GraphicRaycaster) or the colliders a camera sees
// (PhysicsRaycaster). The event system asks every active, enabled one and sorts the hits
// together: higher sorting order first, then draw order. Hits in the world carry the lowest
// sorting order there is, so every canvas lies in front of them.
#pragma once

#include <climits>
#include <vector>

#include "engine/object.h"
#include "engine/ui/event_data.h"

namespace moon::engine {

class Camera;

class BaseRaycaster : public Behaviour {
public:
    static constexpr int kWorldSortingOrder = INT_MIN;

    // Appends the hits at data.position to out, front first.
    virtual void Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) = 0;
    // The camera it sees through; none for a canvas drawn over the screen.
    virtual Camera* eventCamera() const { return nullptr; }

    // Every active, enabled raycaster, in the order they were enabled.
    static const std::vector<BaseRaycaster*>& all();

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace moon::engine
