// The engine's small value types beyond vectors and rotations: 4-vectors, byte colours, 4x4
// matrices (row-major, column vectors), and the scalar helpers and the seeded random source
// scripts use. All plain data; copies are cheap.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/math.h"

namespace moon::engine {

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    static float dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
    float magnitude() const { return std::sqrt(dot(*this, *this)); }
};

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    // Channels are clamped to 0..1 and rounded to the nearest byte.
    static Color32 fromColor(Color c);
    Color toColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

struct Matrix4x4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // identity
    float get(int row, int col) const { return m[row * 4 + col]; }
    void set(int row, int col, float v) { m[row * 4 + col] = v; }
    // Translation, rotation and scale: T * R * S.
    static Matrix4x4 trs(Vector3 t, Quaternion q, Vector3 s);
    Vector3 multiplyPoint(Vector3 p) const;
    Matrix4x4 transpose() const;
    friend Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b);
};

namespace mathf {
inline float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float lerp(float a, float b, float t) { return a + (b - a) * clamp(t, 0, 1); }
inline float inverseLerp(float a, float b, float v) { return a == b ? 0 : clamp((v - a) / (b - a), 0, 1); }
inline float repeat(float t, float length) { return length == 0 ? 0 : clamp(t - std::floor(t / length) * length, 0, length); }
inline float pingPong(float t, float length) {
    float r = repeat(t, length * 2);
    return length - std::fabs(r - length);
}
// Equal within a few float steps of the larger magnitude.
inline bool approximately(float a, float b) {
    return std::fabs(b - a) < std::fmax(1e-6f * std::fmax(std::fabs(a), std::fabs(b)), 1.1920929e-7f * 8);
}
}  // namespace mathf

// A seeded random source (xorshift128+), the same sequence for the same seed on every build.
class RandomSource {
public:
    static RandomSource& shared();
    void initState(int seed);
    float value();                      // in [0, 1]
    float range(float lo, float hi);    // in [lo, hi]
    int rangeInt(int lo, int hiExclusive);  // in [lo, hi), lo when the range is empty

private:
    uint64_t next();
    uint64_t s_[2] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
};

}  // namespace moon::engine
