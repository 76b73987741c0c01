// Canvas renderer: the element's copy of what it draws.
#include "engine/ui/canvas_renderer.h"

namespace moon::engine {

void CanvasRenderer::SetMesh(const Mesh* mesh) {
    if (mesh) SetMesh(mesh->data());
    else mesh_.clear();
}

void CanvasRenderer::SetMesh(const MeshData& data) {
    mesh_.assign(data);
    ++meshSets_;
}

void CanvasRenderer::Clear() {
    mesh_.clear();
    material_ = nullptr;
    texture_ = nullptr;
}

}  // namespace moon::engine
