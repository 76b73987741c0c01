// The graphic raycaster on a canvas: which of the canvas's graphics lie under a point.
#pragma once

#include <vector>

#include "engine/ui/base_raycaster.h"

namespace moon::engine {

class GraphicRaycaster : public BaseRaycaster {
public:
    // Appends the hits at data.position to out, front first: every active, enabled graphic
    // with raycastTarget under this object (its canvas) whose rect contains the point. A point
    // outside the screen hits nothing. After the first calls it allocates nothing beyond what
    // out already holds.
    void Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) override;

private:
    std::vector<const GameObject*> stack_;
};

}  // namespace moon::engine
