// Meshes: vertex positions, texture coordinates (texture coordinate i belongs to vertex i) and
// triangles as index triples. Assigning an array copies it; a mesh never aliases the array it
// was given. Meshes are engine objects owned by the world until destroyed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

// The arrays of a mesh, also the copy a canvas renderer keeps of the mesh it was handed.
struct MeshData {
    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<int32_t> triangles;

    // Copies other's arrays into this one's buffers (no allocation once they are big enough).
    void assign(const MeshData& other);
    void clear();
    // The bytes of the three arrays' elements.
    int64_t arrayBytes() const;
};

class Mesh : public Object {
public:
    // A new empty mesh owned by the world.
    static Mesh* Create(std::string name = "");

    const std::vector<Vector3>& vertices() const { return data_.vertices; }
    const std::vector<Vector2>& uv() const { return data_.uv; }
    const std::vector<int32_t>& triangles() const { return data_.triangles; }
    void setVertices(std::span<const Vector3> v) { data_.vertices.assign(v.begin(), v.end()); }
    void setUv(std::span<const Vector2> v) { data_.uv.assign(v.begin(), v.end()); }
    // Indices are kept as given; the canvas skips a triangle naming a vertex the mesh lacks.
    void setTriangles(std::span<const int32_t> t) { data_.triangles.assign(t.begin(), t.end()); }
    void Clear() { data_.clear(); }
    const MeshData& data() const { return data_; }

    // The bytes of its arrays' elements.
    int64_t arrayBytes() const { return data_.arrayBytes(); }
    // What the memory views count for a mesh: its array bytes.
    int64_t runtimeMemorySize() const override { return arrayBytes(); }

private:
    Mesh() = default;
    MeshData data_;
};

}  // namespace moon::engine
