// The cube primitive and its shared mesh.
#include "engine/primitive.h"

#include "engine/physics/collider.h"

namespace moon::engine {

// Builds a unit cube mesh once and hands the same one to each cube object that Create makes. The
// reference is checked on each call, so a destroyed mesh is built anew.
Mesh* Primitive::cubeMesh() {
    static ObjectRef<Mesh> cube;
    if (Mesh* m = cube.get()) return m;
    Mesh* m = Mesh::Create("Cube");
    // Each face: its outward axis and two axes spanning it, corners counter-clockwise seen
    // from outside.
    struct Face {
        Vector3 n, u, v;
    };
    const Face faces[] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<int32_t> triangles;
    for (const Face& f : faces) {
        const int32_t base = int32_t(vertices.size());
        const Vector2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (Vector2 c : corners) {
            // Shifts corners from 0..1 to -0.5..0.5: corner (1, 0) of the first face lands at
            // (0.5, -0.5, -0.5).
            vertices.push_back(f.n * 0.5f + f.u * (c.x - 0.5f) + f.v * (c.y - 0.5f));
            uv.push_back(c);
        }
        // Reverses the corner order, so triangles wind clockwise seen from outside. The second
        // face, with base 4, gives 4, 6, 5 and 4, 7, 6.
        for (int32_t i : {0, 2, 1, 0, 3, 2}) triangles.push_back(base + i);
    }
    m->setVertices(vertices);
    m->setUv(uv);
    m->setTriangles(triangles);
    cube = m;
    return m;
}

// The mesh is shared, so editing it through one cube changes the others.
GameObject* Primitive::Create(PrimitiveType type) {
    GameObject* go = GameObject::Create("Cube");
    go->AddComponent<MeshFilter>()->sharedMesh = cubeMesh();
    go->AddComponent<BoxCollider>();
    return go;
}

}  // namespace moon::engine
