// Hit testing of graphics in draw order: a parent before its children, siblings in order;
// what is drawn later is in front.
#include "engine/ui/graphic_raycaster.h"

#include <algorithm>

#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace moon::engine {
// Walks the tree under this object with an explicit stack, numbering the graphics that can be hit
// and appending those whose rect contains the point. Hits are gathered back to front, then
// flipped.
void GraphicRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) {
    Vector2 p = data.position;
    if (!Screen::contains(p.x, p.y) || !isActiveAndEnabled()) return;
    Canvas* canvas = gameObject()->GetComponent<Canvas>();
    const int order = canvas ? canvas->sortingOrder : 0;
    const size_t first = out.size();
    int depth = 0;
    stack_.clear();
    stack_.push_back(gameObject());
    while (!stack_.empty()) {
        const GameObject* go = stack_.back();
        stack_.pop_back();
        if (!go->activeSelf() || go->destroyed()) continue;
        auto* g = go->GetComponent<Graphic>();
        if (g && g->enabled() && g->raycastTarget) {
            auto* rt = go->GetComponent<RectTransform>();
            if (rt && rt->rect.contains(p)) out.push_back({const_cast<GameObject*>(go), depth, order, p});
            // Graphics that miss the point count too, so depth is the place in draw order.
            ++depth;
        }
        const auto& kids = go->children();
        // Pushed last to first, so the first child is popped, and numbered, first.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack_.push_back(*it);
    }
    // Entries the caller already had in out keep their places.
    std::reverse(out.begin() + std::ptrdiff_t(first), out.end());
}

}  // namespace moon::engine
