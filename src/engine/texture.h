// Textures: the base of every kind (its size), and 2D textures: width × height RGBA pixels of 8
// bits per channel. Texel (0, 0) is the bottom-left
// corner and rows go upwards. Sampling is nearest-texel with coordinates clamped to the edges,
// so (0, 0) reads texel (0, 0) and (1, 1) reads texel (width − 1, height − 1). Textures are engine
// objects owned by the world until destroyed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Color32, Color32) = default;
};

class Texture : public Object {
public:
    int width() const { return width_; }
    int height() const { return height_; }

protected:
    Texture(int width, int height) : width_(width), height_(height) {}
    int width_;
    int height_;
};

class Texture2D : public Texture {
public:
    // The largest side the engine accepts.
    static constexpr int kMaxSize = 16384;

    // A new texture of transparent black texels owned by the world. Sizes from 0 to kMaxSize;
    // anything else is refused with std::invalid_argument.
    static Texture2D* Create(int width, int height, std::string name = "");
    // The engine's shared 4 × 4 opaque white texture (made again if it was destroyed).
    static Texture2D* whiteTexture();

    // Texel colour; coordinates outside the texture are clamped to its edges (a 0 × 0 texture
    // reads transparent black).
    Color32 GetPixel32(int x, int y) const;
    Color GetPixel(int x, int y) const;
    // Writes one texel; coordinates outside the texture change nothing. Components are clamped
    // to 0..1 and rounded to the nearest of 256 steps.
    void SetPixel32(int x, int y, Color32 c);
    void SetPixel(int x, int y, Color c);
    // The nearest texel at texture coordinates (u, v), clamped (NaN reads as 0).
    Color32 sample(float u, float v) const;

    // Rows bottom to top, 4 bytes per texel.
    std::span<const uint8_t> rgba() const { return pixels_; }
    int64_t pixelBytes() const { return int64_t(pixels_.size()); }
    // Record + name + the texel buffer.
    int64_t runtimeMemorySize() const override { return memoryOf(sizeof(*this)) + heapBytes(pixels_); }

private:
    Texture2D(int width, int height);
    std::vector<uint8_t> pixels_;
};

}  // namespace moon::engine
