// Texel storage, clamped reads and nearest sampling.
#include "engine/texture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "engine/world.h"

namespace moon::engine {
namespace {
// Stores texels in one byte vector, row after row from y = 0, four bytes each. Float colours are
// clamped and rounded to bytes on the way in and divided by 255 on the way out, and sample() turns
// coordinates into texel indices before reading through GetPixel32. Reads clamp to the edges while
// writes outside are dropped.
uint8_t toByte(float v) {
    if (!(v == v)) return 0;
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}
// With size 4, t = 0.5 gives texel 2, and t = 1 scales to 4, which the last clamp brings back to
// 3. NaN is replaced first because it passes through std::clamp and has no defined conversion to
// int.
int texelIndex(float t, int size) {
    if (!(t == t)) t = 0;
    const float scaled = std::floor(std::clamp(t, 0.0f, 1.0f) * float(size));
    return std::clamp(int(scaled), 0, size - 1);
}
}  // namespace

Texture2D::Texture2D(int width, int height) : Texture(width, height), pixels_(size_t(width) * size_t(height) * 4) {}

Texture2D* Texture2D::Create(int width, int height, std::string name) {
    if (width < 0 || height < 0 || width > kMaxSize || height > kMaxSize)
        throw std::invalid_argument("Texture2D: size " + std::to_string(width) + " x " + std::to_string(height) +
                                    " is outside 0.." + std::to_string(kMaxSize));
    // The constructor is private, which std::make_unique cannot reach. The unique_ptr owns the
    // texture until adopt() takes it over.
    auto t = std::unique_ptr<Texture2D>(new Texture2D(width, height));
    t->setName(std::move(name));
    return World::get().adopt(std::move(t));
}

Texture2D* Texture2D::whiteTexture() {
    static ObjectRef<Texture2D> white;
    if (Texture2D* t = white.get()) return t;
    Texture2D* t = Create(4, 4, "white");
    std::fill(t->pixels_.begin(), t->pixels_.end(), uint8_t(255));
    white = t;
    return t;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    // An empty side has no edge to clamp to: its upper bound would be -1, below the lower bound 0,
    // which std::clamp does not permit.
    if (width_ == 0 || height_ == 0) return {};
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Color Texture2D::GetPixel(int x, int y) const {
    Color32 c = GetPixel32(x, y);
    return {float(c.r) / 255, float(c.g) / 255, float(c.b) / 255, float(c.a) / 255};
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

void Texture2D::SetPixel(int x, int y, Color c) { SetPixel32(x, y, {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)}); }

Color32 Texture2D::sample(float u, float v) const {
    // Checked here as well because texelIndex needs a size of at least 1.
    if (width_ == 0 || height_ == 0) return {};
    return GetPixel32(texelIndex(u, width_), texelIndex(v, height_));
}

}  // namespace moon::engine
