// Colour rounding, matrix products and the random source.
#include "engine/values.h"

#include <algorithm>

namespace moon::engine {

// Converts colours to bytes, builds and applies 4x4 matrices, and produces seeded random numbers.
// The matrix functions go through get and set, so the row-major layout stays in one place. The
// float and integer draws all take their bits from next(), so each draw that reaches it advances
// the shared sequence and the order of calls decides the results.
Color32 Color32::fromColor(Color c) {
    // NaN is made 0 first, because std::clamp would hand it on to lround. 0.5 gives 127.5, which
    // rounds to 128.
    auto byte = [](float v) { return uint8_t(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.get(r, k) * b.get(k, c);
            out.set(r, c, s);
        }
    return out;
}

Matrix4x4 Matrix4x4::trs(Vector3 t, Quaternion q, Vector3 s) {
    Matrix4x4 m;
    // Each column is a scaled axis after rotation, so points are scaled first, then rotated, then
    // moved. The bottom row stays 0, 0, 0, 1 from the identity.
    Vector3 cols[3] = {q * Vector3{s.x, 0, 0}, q * Vector3{0, s.y, 0}, q * Vector3{0, 0, s.z}};
    for (int c = 0; c < 3; ++c) {
        m.set(0, c, cols[c].x);
        m.set(1, c, cols[c].y);
        m.set(2, c, cols[c].z);
    }
    m.set(0, 3, t.x);
    m.set(1, 3, t.y);
    m.set(2, 3, t.z);
    return m;
}

Vector3 Matrix4x4::multiplyPoint(Vector3 p) const {
    float x = get(0, 0) * p.x + get(0, 1) * p.y + get(0, 2) * p.z + get(0, 3);
    float y = get(1, 0) * p.x + get(1, 1) * p.y + get(1, 2) * p.z + get(1, 3);
    float z = get(2, 0) * p.x + get(2, 1) * p.y + get(2, 2) * p.z + get(2, 3);
    float w = get(3, 0) * p.x + get(3, 1) * p.y + get(3, 2) * p.z + get(3, 3);
    // Skips the division for affine matrices (w is 1) and for w of 0, where no finite point
    // exists.
    if (w != 0 && w != 1) return {x / w, y / w, z / w};
    return {x, y, z};
}

Matrix4x4 Matrix4x4::transpose() const {
    Matrix4x4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.set(r, c, get(c, r));
    return t;
}

RandomSource& RandomSource::shared() {
    static RandomSource r;
    return r;
}

void RandomSource::initState(int seed) {
    // splitmix64 spreads the seed over both words (never all zero).
    uint64_t z = uint64_t(uint32_t(seed)) + 0x9E3779B97F4A7C15ull;
    // The mixing is one-to-one and z differs for each word, so the two words differ and cannot
    // both be zero, a state next() would never leave.
    for (auto& w : s_) {
        z += 0x9E3779B97F4A7C15ull;
        uint64_t x = z;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        w = x ^ (x >> 31);
    }
}

uint64_t RandomSource::next() {
    uint64_t a = s_[0], b = s_[1];
    s_[0] = b;
    a ^= a << 23;
    s_[1] = a ^ b ^ (a >> 17) ^ (b >> 26);
    return s_[1] + b;
}

// The top 24 bits fit a float exactly; dividing by 2^24 - 1 makes both 0 and 1 reachable.
float RandomSource::value() { return float(next() >> 40) / float((1u << 24) - 1); }

float RandomSource::range(float lo, float hi) { return lo + (hi - lo) * value(); }

int RandomSource::rangeInt(int lo, int hiExclusive) {
    if (hiExclusive <= lo) return lo;
    // Widened to 64 bits because the span can exceed an int. For 3 and 7 it is 4, giving 3 to 6.
    uint64_t span = uint64_t(int64_t(hiExclusive) - int64_t(lo));
    return int(int64_t(lo) + int64_t(next() % span));
}

}  // namespace moon::engine
