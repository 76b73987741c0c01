// Class-wide display state and the layer names.
#include "engine/renderers.h"

namespace moon::engine {

// Keeps the cursor and render settings in function-local statics and returns references, so
// reading and assigning go through the same call and reach one process-wide value. The layer
// lookups work in both directions over one fixed table.
bool& Cursor::visible() {
    static bool v = true;
    return v;
}
int& Cursor::lockState() {
    static int s = 0;
    return s;
}
bool& RenderSettings::fog() {
    static bool f = false;
    return f;
}
float& RenderSettings::fogDensity() {
    static float d = 0.01f;
    return d;
}
float& RenderSettings::ambientIntensity() {
    static float a = 1;
    return a;
}

namespace {
// Slots past the listed names are filled with nullptr, so both lookups test a slot before using it
// as a string.
const char* const kLayers[32] = {"Default", "TransparentFX", "Ignore Raycast", nullptr, "Water", "UI"};
}

int LayerMask::NameToLayer(const std::string& name) {
    for (int i = 0; i < 32; ++i)
        if (kLayers[i] && name == kLayers[i]) return i;
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    return layer >= 0 && layer < 32 && kLayers[layer] ? kLayers[layer] : "";
}

}  // namespace moon::engine
