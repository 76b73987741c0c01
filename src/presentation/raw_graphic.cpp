// RawGraphic: its mesh, made once, and the texture coordinates handed over each pre-render pass.
#include "presentation/raw_graphic.h"

#include <stdexcept>

#include "engine/log.h"

namespace moon::presentation {

using namespace engine;

// Builds a quad mesh in Awake, then hands it with the current texture coordinates to the canvas
// renderer in UpdateMesh. Canvas and script rebuilds share one private path and differ only in how
// they treat a missing mesh or uv array. `mesh` may be reassigned by scripts, while ownMesh_
// remembers the one to destroy.
RawGraphic::RawGraphic()
    : vertices(std::make_shared<std::vector<Vector3>>(
          std::vector<Vector3>{{-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}})),
      uv(std::make_shared<std::vector<Vector2>>(std::vector<Vector2>{{0, 0}, {1, 1}, {1, 0}, {0, 1}})) {}

Texture2D* RawGraphic::mainTexture() const {
    if (Texture2D* t = texture.get()) return t;
    return MaskableGraphic::mainTexture();
}

void RawGraphic::Awake() {
    MaskableGraphic::Awake();
    Mesh* m = Mesh::Create("RawGraphic");
    if (vertices) m->setVertices(*vertices);
    if (uv) m->setUv(*uv);
    m->setTriangles(kTriangles);
    // Set before UpdateMesh below, which raises when `mesh` is empty.
    mesh = m;
    ownMesh_ = m;
    canvasRenderer()->Clear();
    UpdateMesh();
}

void RawGraphic::OnDestroy() {
    if (Mesh* m = ownMesh_.get()) Object::Destroy(m);
}

void RawGraphic::UpdateMesh() {
    Mesh* m = mesh.get();
    if (!m) throw std::runtime_error("RawGraphic.UpdateMesh: the graphic has no mesh (nil or destroyed)");
    if (!uv) throw std::runtime_error("RawGraphic.UpdateMesh: the graphic has no uv array");
    m->setUv(*uv);
    canvasRenderer()->SetMesh(m);
}

void RawGraphic::rebuild(int update, bool fromScript) {
    MaskableGraphic::Rebuild(update);
    if (update != kPreRender || canvasRenderer()->cull) return;
    // A script call skips this guard, so the exception from UpdateMesh reaches the script.
    if (!fromScript && (!mesh || !uv)) {
        if (!reportedMissing_)
            logErrorF("RawGraphic '{}': no {} to draw; the pre-render pass skips it", name(), mesh ? "uv array" : "mesh");
        reportedMissing_ = true;
        return;
    }
    // Cleared once both are back, so a later loss is logged again.
    reportedMissing_ = false;
    UpdateMesh();
}

void RawGraphic::Rebuild(int update) { rebuild(update, false); }
void RawGraphic::RebuildFromScript(int update) { rebuild(update, true); }

}  // namespace moon::presentation
