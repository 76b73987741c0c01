// Mesh arrays and their ownership by the world.
#include "engine/mesh.h"

#include <memory>

#include "engine/world.h"

namespace moon::engine {

// Copies, empties and measures the three mesh arrays, and hands new meshes to the world.
void MeshData::assign(const MeshData& other) {
    vertices.assign(other.vertices.begin(), other.vertices.end());
    uv.assign(other.uv.begin(), other.uv.end());
    triangles.assign(other.triangles.begin(), other.triangles.end());
}

void MeshData::clear() {
    vertices.clear();
    uv.clear();
    triangles.clear();
}

int64_t MeshData::arrayBytes() const {
    // Counts elements, not capacity, so it is 0 after clear() though the buffers remain; 3
    // vertices, 3 uv and 3 indices give 36 + 24 + 12 = 72.
    return int64_t(vertices.size() * sizeof(Vector3) + uv.size() * sizeof(Vector2) + triangles.size() * sizeof(int32_t));
}

Mesh* Mesh::Create(std::string name) {
    auto mesh = std::unique_ptr<Mesh>(new Mesh());
    mesh->setName(std::move(name));
    return World::get().adopt(std::move(mesh));
}

}  // namespace moon::engine
