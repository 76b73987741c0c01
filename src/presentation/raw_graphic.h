// RawGraphic: a user-interface graphic that draws its own four-vertex mesh, with texture
// coordinates and a texture that scripts control.
//
// On wake-up it makes `mesh` from `vertices`, `uv` and the fixed triangles 0, 1, 2, 1, 0, 3 (the
// quad from -0.5 to 0.5 in both local axes, split along the diagonal from vertex 0, bottom left,
// to vertex 1, top right; texture coordinate i belongs to vertex i), clears its canvas renderer
// and runs UpdateMesh. Later changes to `vertices` do not reach the mesh; changes to `uv` (the
// array's elements or a new array) show at the next UpdateMesh, which the canvas's pre-render
// pass runs every frame while the element is not culled.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/mesh.h"
#include "engine/texture.h"
#include "engine/ui/graphic.h"

namespace moon::presentation {

class RawGraphic : public engine::MaskableGraphic {
public:
    static constexpr int32_t kTriangles[6] = {0, 1, 2, 1, 0, 3};

    engine::ObjectRef<engine::Mesh> mesh;
    engine::ObjectRef<engine::Texture2D> texture;
    // Shared with scripts: a script that changes an element changes the field.
    std::shared_ptr<std::vector<engine::Vector3>> vertices;
    std::shared_ptr<std::vector<engine::Vector2>> uv;

    RawGraphic();

    // `texture` when set (and alive), otherwise the base graphic's.
    engine::Texture2D* mainTexture() const override;

    // Copies `uv` into the mesh's texture coordinates and hands the mesh to the canvas renderer.
    // Raises (std::runtime_error) when there is no mesh or no uv array.
    void UpdateMesh();
    // The base rebuild for the pass; then, in the pre-render pass while the renderer is not
    // culled, UpdateMesh. Reached from the canvas without a mesh or uv array, it logs one error
    // line (once until both are back) and skips, so the canvas pass goes on.
    void Rebuild(int update) override;
    // The same from a script: a missing mesh or uv array raises as UpdateMesh does.
    void RebuildFromScript(int update);

    void Awake() override;
    // The mesh made at wake-up goes with the component (a mesh a script assigned stays).
    void OnDestroy() override;

private:
    void rebuild(int update, bool fromScript);
    engine::ObjectRef<engine::Mesh> ownMesh_;
    bool reportedMissing_ = false;
};

}  // namespace moon::presentation
