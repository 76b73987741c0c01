// Shader look-up, curve evaluation and render texture sizes.
#include "engine/assets.h"

#include <algorithm>
#include <cmath>

namespace moon::engine {

// Answers shader look-ups from a fixed name list, gives property names stable integer ids,
// evaluates keyframe curves and checks render texture sizes. AddKey keeps the keys sorted by time
// without duplicates, and Evaluate's binary search relies on that order.
std::shared_ptr<Shader> Shader::Find(const std::string& name) {
    static const char* known[] = {"UI/Default", "Sprites/Default", "Unlit/Texture", "Unlit/Color", "Standard",
                                  "Hidden/Grayscale"};
    for (const char* k : known)
        if (name == k) return std::make_shared<Shader>(Shader{name, true});
    return nullptr;
}

int Shader::PropertyToID(const std::string& property) {
    uint32_t h = 2166136261u;
    for (unsigned char ch : property) h = (h ^ ch) * 16777619u;
    // Clearing the top bit keeps the id non-negative: the start value 2166136261, which an empty
    // name leaves as it is, becomes 18652613.
    return int(h & 0x7FFFFFFF);
}

int KeyframeCurve::AddKey(float time, float value) {
    if (std::isnan(time)) return -1;
    auto it = std::lower_bound(keys.begin(), keys.end(), time, [](const Keyframe& k, float t) { return k.time < t; });
    if (it != keys.end() && it->time == time) return -1;
    Keyframe k;
    k.time = time;
    k.value = value;
    return int(keys.insert(it, k) - keys.begin());
}

float KeyframeCurve::Evaluate(float time) const {
    if (keys.empty()) return 0;
    // Written as a negation so that a NaN time also takes the first key's value.
    if (!(time > keys.front().time)) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // Here time lies strictly between the first and last key, so hi has a predecessor. Keys (0,
    // 10) and (2, 20) at time 0.5 give f = 0.25 and the value 12.5.
    auto hi = std::lower_bound(keys.begin(), keys.end(), time, [](const Keyframe& k, float t) { return k.time < t; });
    auto lo = hi - 1;
    float f = (time - lo->time) / (hi->time - lo->time);
    return lo->value + (hi->value - lo->value) * f;
}

bool RenderTexture::Create() {
    constexpr int kMax = 16384;
    created = width >= 1 && height >= 1 && width <= kMax && height <= kMax;
    return created;
}

}  // namespace moon::engine
