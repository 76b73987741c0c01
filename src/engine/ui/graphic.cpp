// Graphic: the canvas it belongs to.
#include "engine/ui/graphic.h"

namespace moon::engine {

Canvas* Graphic::canvas() const {
    for (GameObject* g = gameObject(); g; g = g->parent())
        if (auto* c = g->GetComponent<Canvas>()) return c;
    return nullptr;
}

}  // namespace moon::engine
