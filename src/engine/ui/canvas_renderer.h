// The canvas renderer on each user-interface element: what the canvas draws for it. It keeps a
// copy of the mesh it was handed (later changes to that mesh do not show until it is handed
// over again), a material, a texture and a tint. The canvas sets `cull` on each update for an
// element whose rect lies wholly outside it; a culled renderer is not drawn and its graphic does
// not rebuild its mesh.
#pragma once

#include "engine/material.h"
#include "engine/math.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/texture.h"

namespace moon::engine {

class CanvasRenderer : public Component {
public:
    bool cull = false;

    // Copies the mesh's arrays; none empties the renderer's mesh.
    void SetMesh(const Mesh* mesh);
    void SetMesh(const MeshData& data);
    void SetMaterial(Material* m) { material_ = m; }
    void SetTexture(Texture2D* t) { texture_ = t; }
    void SetColor(Color c) { color_ = c; }
    // Drops mesh, material and texture.
    void Clear();

    const MeshData& mesh() const { return mesh_; }
    bool hasMesh() const { return !mesh_.triangles.empty(); }
    Material* material() const { return material_.get(); }
    Texture2D* texture() const { return texture_.get(); }
    Color color() const { return color_; }
    // Times a mesh was handed over since the renderer was made.
    int meshSets() const { return meshSets_; }

    // Record + name + the buffers of its mesh copy.
    int64_t runtimeMemorySize() const override {
        return memoryOf(sizeof(*this)) + heapBytes(mesh_.vertices) + heapBytes(mesh_.uv) + heapBytes(mesh_.triangles);
    }

private:
    MeshData mesh_;
    ObjectRef<Material> material_;
    ObjectRef<Texture2D> texture_;
    Color color_;
    int meshSets_ = 0;
};

}  // namespace moon::engine
