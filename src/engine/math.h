// Vectors, rotations and rectangles of the engine: 2- and 3-vectors of floats, unit
// quaternions, and axis-aligned rectangles in pixels.
//
// Euler angles are degrees, applied z first, then x, then y, each about the fixed (parent)
// axes; a rotation built from (x, y, z) is q(y) * q(x) * q(z).
#pragma once

#include <algorithm>
#include <cmath>

namespace moon::engine {

struct Vector2 {
    float x = 0;
    float y = 0;
    friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
    friend bool operator==(Vector2 a, Vector2 b) { return a.x == b.x && a.y == b.y; }
};

struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;

    friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator-(Vector3 a) { return {-a.x, -a.y, -a.z}; }
    friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vector3 operator*(float s, Vector3 a) { return a * s; }
    friend Vector3 operator/(Vector3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    Vector3& operator+=(Vector3 b) { return *this = *this + b; }
    friend bool operator==(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

    static Vector3 scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    // Component-wise a / b; a zero component of b gives zero (a collapsed axis has no inverse).
    static Vector3 unscale(Vector3 a, Vector3 b) {
        auto div = [](float p, float q) { return q == 0 ? 0.0f : p / q; };
        return {div(a.x, b.x), div(a.y, b.y), div(a.z, b.z)};
    }
    static float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vector3 cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static Vector3 min(Vector3 a, Vector3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
    static Vector3 max(Vector3 a, Vector3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
    float sqrMagnitude() const { return dot(*this, *this); }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // Unit length, or zero for a (near) zero vector.
    Vector3 normalized() const {
        float m = magnitude();
        return m > 1e-12f ? *this / m : Vector3{};
    }
    float operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    float& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
};

struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;

    static Quaternion identity() { return {}; }
    static Quaternion angleAxis(float degrees, Vector3 axis) {
        Vector3 n = axis.normalized();
        float half = degrees * float(M_PI) / 360.0f;
        float s = std::sin(half);
        return {n.x * s, n.y * s, n.z * s, std::cos(half)};
    }
    // Degrees, applied z, then x, then y (see the top of this file).
    static Quaternion euler(Vector3 degrees) {
        return angleAxis(degrees.y, {0, 1, 0}) * angleAxis(degrees.x, {1, 0, 0}) * angleAxis(degrees.z, {0, 0, 1});
    }
    // The Euler angles of this rotation in the same order, each in [0, 360).
    Vector3 eulerAngles() const;

    Quaternion inverse() const { return {-x, -y, -z, w}; }  // unit quaternions only
    friend Quaternion operator*(Quaternion a, Quaternion b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    friend Vector3 operator*(Quaternion q, Vector3 v) {
        Vector3 u{q.x, q.y, q.z};
        Vector3 t = 2.0f * Vector3::cross(u, v);
        return v + q.w * t + Vector3::cross(u, t);
    }
};

struct Ray {
    Vector3 origin;
    Vector3 direction;  // unit length
    Vector3 point(float distance) const { return origin + direction * distance; }
};

// An axis-aligned rectangle: (x, y) is the lower-left corner (y up).
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    // Edges included, so a point on a shared border belongs to both rectangles.
    bool contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

// Colour components in [0, 1].
struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
};

}  // namespace moon::engine
