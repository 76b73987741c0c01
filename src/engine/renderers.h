// Render components and lights as scripts configure them: what a renderer would draw with
// (sorting, sprite, flips, the bones of a skinned mesh) and a light's kind and strength. Nothing
// is drawn; the values are kept for whoever reads them.
#pragma once

#include <string>

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

class Renderer : public Component {
public:
    int sortingOrder = 0;
    std::string sortingLayerName = "Default";
    bool receiveShadows = true;
    // Visible while enabled on an active object.
    bool isVisible() const { return enabled() && gameObject()->activeInHierarchy(); }
};

class MeshRenderer : public Renderer {};

class SkinnedMeshRenderer : public Renderer {
public:
    int boneCount = 0;
    bool updateWhenOffscreen = false;
};

class SpriteRenderer : public Renderer {
public:
    std::string sprite;
    Color color;
    bool flipX = false, flipY = false;
};

class Light : public Behaviour {
public:
    enum class Type { Spot = 0, Directional = 1, Point = 2, Area = 3 };
    Type type = Type::Directional;
    Color color;
    float intensity() const { return intensity_; }
    void setIntensity(float v) { intensity_ = v < 0 || v != v ? 0 : v; }  // never negative
    float range = 10;

private:
    float intensity_ = 1;
};

// Class-wide display state: the cursor and the scene's render settings.
struct Cursor {
    static bool& visible();
    static int& lockState();  // 0 none, 1 locked, 2 confined
};
struct RenderSettings {
    static bool& fog();
    static float& fogDensity();
    static float& ambientIntensity();
};

// Layers by name: the engine's built-in layers (0 Default, 1 TransparentFX, 2 Ignore Raycast,
// 4 Water, 5 UI); other numbers up to 31 have no name.
struct LayerMask {
    static int NameToLayer(const std::string& name);  // -1 when unknown
    static std::string LayerToName(int layer);        // "" when unnamed
};

}  // namespace moon::engine
