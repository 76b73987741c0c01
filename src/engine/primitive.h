// Built-in shapes. A cube primitive is a root object named "Cube" at the origin carrying a mesh
// filter with the shared unit-cube mesh (24 vertices, four per face, 12 triangles) and a unit
// box collider.
#pragma once

#include "engine/mesh.h"
#include "engine/object.h"

namespace moon::engine {

// Holds the mesh an object shows.
class MeshFilter : public Component {
public:
    ObjectRef<Mesh> sharedMesh;
};

enum class PrimitiveType { Cube };

class Primitive {
public:
    static GameObject* Create(PrimitiveType type);
    // The shared cube mesh (made again if it was destroyed).
    static Mesh* cubeMesh();
};

}  // namespace moon::engine
