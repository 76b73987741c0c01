// CommonInterface, graphics operations: texture coordinates for a mesh read from four items, and
// the grayscale switch of a camera. The script side (reading a script table's items raw, writing
// bytes into a script table) is the binding's; here is what the operations do with the values.
#pragma once

#include <functional>
#include <vector>

#include "engine/camera.h"
#include "engine/math.h"
#include "engine/mesh.h"

namespace moon::presentation {

class CommonInterfaceGraphics {
public:
    // setUV's scratch, shared by every call: `list` holds the four coordinates read last and
    // `temp` the last one read.
    struct Scratch {
        std::vector<engine::Vector2> list = std::vector<engine::Vector2>(4);
        engine::Vector2 temp;
    };
    static Scratch& scratch();
    static void reset();

    // Reads items 1 to 4 through `item` into `list` (item i to element i - 1), then gives the
    // mesh a copy of `list` as its texture coordinates. A failing read leaves the mesh as it was.
    static void setUV(engine::Mesh& mesh, const std::function<engine::Vector2(int item)>& item);

    // Switches the camera's grayscale effect on or off. Raises (std::runtime_error) for a missing
    // camera or one without the effect.
    static void cameraGray(engine::Camera* camera, bool state);
};

}  // namespace moon::presentation
