// Euler angles out of a rotation, in the order the engine builds them (z, x, y).
#include "engine/math.h"

namespace moon::engine {

namespace {
float degrees0To360(float radians) {
    float d = radians * 180.0f / float(M_PI);
    d = std::fmod(d, 360.0f);
    if (d < 0) d += 360.0f;
    if (d >= 360.0f - 1e-4f) d = 0;  // -0.00001 rounds to 0, not to 359.99999
    return d;
}
}  // namespace

Vector3 Quaternion::eulerAngles() const {
    // Rotation matrix entries of q(y) * q(x) * q(z): m12 = -sin(x).
    float m12 = 2 * (y * z - w * x);
    float m02 = 2 * (x * z + w * y);
    float m22 = 1 - 2 * (x * x + y * y);
    float m10 = 2 * (x * y + w * z);
    float m11 = 1 - 2 * (x * x + z * z);
    float sx = std::clamp(-m12, -1.0f, 1.0f);
    float ax = std::asin(sx);
    float ay, az;
    if (std::fabs(sx) > 0.99999f) {
        // Looking straight up or down: y and z turn about the same axis; z is taken as 0.
        float m00 = 1 - 2 * (y * y + z * z);
        float m20 = 2 * (x * z - w * y);
        ay = std::atan2(-m20, m00);
        az = 0;
    } else {
        ay = std::atan2(m02, m22);
        az = std::atan2(m10, m11);
    }
    return {degrees0To360(ax), degrees0To360(ay), degrees0To360(az)};
}

}  // namespace moon::engine
