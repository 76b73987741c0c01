// Engine assets scripts handle as values: text assets, sprites (a named region of a texture),
// shaders (found by name; property names map to stable ids), keyframe curves (evaluated with
// linear interpolation, held flat outside the keys) and render textures (a size and whether
// they were created; no pixels exist here).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation_clip.h"
#include "engine/math.h"

namespace moon::engine {

struct TextAsset {
    std::string name;
    std::string text;  // the raw bytes (bytes and text are the same data)
};

struct Sprite {
    std::string name;
    std::string texture;
    Rect rect;
    Vector2 pivot{0.5f, 0.5f};  // normalised within rect
    float pixelsPerUnit = 100;
};

struct Shader {
    std::string name;
    bool isSupported = true;
    // The shaders the engine stand-in knows by name; Find answers none for others.
    static std::shared_ptr<Shader> Find(const std::string& name);
    // A stable id per property name (FNV-1a of the name), the same in every run.
    static int PropertyToID(const std::string& property);
};

// A curve as scripts build one: keys kept in time order.
struct KeyframeCurve {
    std::vector<Keyframe> keys;
    // Adds a key; a key at a time already keyed (or NaN) is refused (-1), else its index.
    int AddKey(float time, float value);
    float Evaluate(float time) const;
};

struct RenderTexture {
    int width = 256, height = 256, depth = 24;
    bool created = false;
    // Refuses sizes below 1 or above 16384.
    bool Create();
    void Release() { created = false; }
};

}  // namespace moon::engine
