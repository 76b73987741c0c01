// Canvas: the per-frame culling and update passes, and drawing of its graphics.
#include "engine/ui/canvas.h"

#include <algorithm>

#include "engine/dispatch.h"
#include "engine/raster/mesh_raster.h"
#include "engine/screen.h"
#include "engine/ui/graphic.h"

namespace moon::engine {
namespace {
// Keeps the canvases in enable order plus a sorted copy that all() rebuilds only when the unsorted
// flag is set. Both updating and drawing start with collect(), which walks one canvas's subtree
// into graphics_. The update then sets each renderer's cull flag and runs the rebuild passes that
// fill the renderers; drawing only reads what they hold.
struct CanvasShared {
    std::vector<Canvas*> canvases;
    std::vector<Canvas*> sorted;
    bool unsorted = true;
    std::function<void()> willRender;
};
CanvasShared& shared() {
    static CanvasShared s;
    return s;
}

// Wholly outside the screen-sized canvas: no pixel of the rect is on it.
bool outside(const Rect& r) {
    // A rect that only touches an edge counts as outside: on a screen 800 pixels wide, x = 800 is
    // out, and so is x = -50 with width 50.
    return r.x >= float(Screen::width()) || r.y >= float(Screen::height()) || r.x + r.width <= 0 || r.y + r.height <= 0;
}
}  // namespace

std::function<void()>& Canvas::willRenderCanvases() { return shared().willRender; }

void Canvas::OnEnable() {
    shared().canvases.push_back(this);
    shared().unsorted = true;
}

void Canvas::OnDisable() {
    std::erase(shared().canvases, this);
    shared().unsorted = true;
}

void Canvas::resetShared() { shared().willRender = nullptr; }

const std::vector<Canvas*>& Canvas::all() {
    auto& s = shared();
    if (s.unsorted) {
        s.sorted = s.canvases;
        // Stability keeps enable order among equals: A, B, C with orders 1, 0, 0 become B, C, A.
        std::stable_sort(s.sorted.begin(), s.sorted.end(),
                         [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
        s.unsorted = false;
    }
    return s.sorted;
}

void Canvas::collect() {
    graphics_.clear();
    stack_.clear();
    stack_.push_back(gameObject());
    while (!stack_.empty()) {
        const GameObject* go = stack_.back();
        stack_.pop_back();
        if (!go->activeSelf() || go->destroyed()) continue;
        if (go != gameObject() && go->GetComponent<Canvas>()) continue;  // drawn by its own canvas
        go->forEachComponent([&](Component& c) {
            if (auto* g = dynamic_cast<Graphic*>(&c); g && g->enabled()) graphics_.push_back(g);
        });
        const auto& kids = go->children();
        // Pushed in reverse so the first child is popped first and its whole subtree comes before
        // the next sibling.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack_.push_back(*it);
    }
}

void Canvas::update() {
    collect();
    for (Graphic* g : graphics_) {
        auto* m = dynamic_cast<MaskableGraphic*>(g);
        RectTransform* rt = m && m->maskable ? g->rectTransform() : nullptr;
        // Set before the passes because Graphic::Rebuild returns early on a culled renderer;
        // graphics that are not maskable get false.
        g->canvasRenderer()->cull = rt && outside(rt->rect);
    }
    // The pass loop is outermost, so one pass has gone over the whole list before the next begins.
    for (int pass = 0; pass < kCanvasUpdateCount; ++pass)
        for (size_t i = 0; i < graphics_.size(); ++i) {
            Graphic* g = graphics_[i];
            if (!g->isActiveAndEnabled()) continue;  // switched off by an earlier rebuild
            contain("Rebuild", g, [&] { g->Rebuild(pass); });
        }
}

void Canvas::updateAll() {
    auto& s = shared();
    if (s.willRender) contain("willRenderCanvases", nullptr, [&] { s.willRender(); });
    // A sort per frame only when the set of canvases changed; the order field may change
    // any time, so equal-or-not is checked cheaply here.
    for (size_t i = 1; i < s.sorted.size() && !s.unsorted; ++i)
        if (s.sorted[i - 1]->sortingOrder > s.sorted[i]->sortingOrder) s.unsorted = true;
    // While unsorted is set, the sorted copy may still hold canvases that OnDisable removed, so
    // the loop above stops at the flag and the list is fetched only here.
    const auto& list = all();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->isActiveAndEnabled()) list[i]->update();
}

void Canvas::draw(Frame& frame) {
    // Gathered afresh, since objects may have been switched off or destroyed after the last
    // update.
    collect();
    for (Graphic* g : graphics_) {
        if (!g->isActiveAndEnabled()) continue;
        auto* r = g->gameObject()->GetComponent<CanvasRenderer>();
        if (!r || r->cull || !r->hasMesh()) continue;
        const Texture2D* t = r->texture();
        drawMesh(frame, r->mesh(), *g->gameObject(), t ? t : Texture2D::whiteTexture(), r->color());
    }
}

void Canvas::drawAll(Frame& frame) {
    for (Canvas* c : all())
        if (c->isActiveAndEnabled()) c->draw(frame);
}

}  // namespace moon::engine
