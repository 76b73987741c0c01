// Graphic: the canvas it belongs to, its renderer and the base rebuild of its rect quad.
#include "engine/ui/graphic.h"

namespace moon::engine {

Canvas* Graphic::canvas() const {
    for (GameObject* g = gameObject(); g; g = g->parent())
        if (auto* c = g->GetComponent<Canvas>()) return c;
    return nullptr;
}

CanvasRenderer* Graphic::canvasRenderer() {
    if (auto* r = gameObject()->GetComponent<CanvasRenderer>()) return r;
    return gameObject()->AddComponent<CanvasRenderer>();
}

void Graphic::SetAllDirty() { verticesDirty_ = true; }

void Graphic::Awake() { canvasRenderer(); }

void Graphic::OnEnable() { SetAllDirty(); }

void Graphic::OnDisable() {
    if (auto* r = gameObject()->GetComponent<CanvasRenderer>()) r->Clear();
}

void Graphic::Rebuild(int update) {
    if (update != kPreRender) return;
    CanvasRenderer* renderer = canvasRenderer();
    if (renderer->cull) return;
    RectTransform* rt = rectTransform();
    const Rect rect = rt ? rt->rect : Rect{};
    if (rect.x != builtRect_.x || rect.y != builtRect_.y || rect.width != builtRect_.width ||
        rect.height != builtRect_.height)
        verticesDirty_ = true;
    if (verticesDirty_) {
        verticesDirty_ = false;
        builtRect_ = rect;
        // The rect is in canvas pixels; the renderer's mesh is drawn through this object's
        // transform, so the corners go into its local space.
        const GameObject* go = gameObject();
        quad_.vertices.resize(4);
        quad_.vertices[0] = go->InverseTransformPoint({rect.x, rect.y, 0});
        quad_.vertices[1] = go->InverseTransformPoint({rect.x, rect.y + rect.height, 0});
        quad_.vertices[2] = go->InverseTransformPoint({rect.x + rect.width, rect.y + rect.height, 0});
        quad_.vertices[3] = go->InverseTransformPoint({rect.x + rect.width, rect.y, 0});
        quad_.uv.assign({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
        quad_.triangles.assign({0, 1, 2, 2, 3, 0});
        if (rt) renderer->SetMesh(quad_);
        else renderer->SetMesh(nullptr);
    }
    renderer->SetMaterial(materialForRendering());
    renderer->SetTexture(mainTexture());
    renderer->SetColor(color);
}

}  // namespace moon::engine
