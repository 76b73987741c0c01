// The quality levels' presets and the current values.
#include "engine/quality_settings.h"

#include <algorithm>
#include <stdexcept>

namespace moon::engine {
namespace {

// Keeps one process-wide set of quality values, which starts as a copy of a preset row and can
// then be changed field by field. Switching level copies the whole row over it, so a value set by
// hand lasts only until the next switch or reset. The setters bring a value into range or throw,
// and the paced frame rate is worked out from the stored vSyncCount. Nothing here locks the shared
// state.
struct Level {
    int vSyncCount, antiAliasing, pixelLightCount;
    float shadowDistance, lodBias;
    int masterTextureLimit;
};
// Presets from the lowest to the highest level. None turns vertical sync on, so the target
// frame rate paces the loop until a script asks for vSyncCount.
constexpr Level kLevels[] = {
    {0, 0, 0, 15, 0.3f, 1}, {0, 0, 0, 20, 0.4f, 0}, {0, 0, 1, 20, 0.7f, 0},
    {0, 2, 2, 40, 1.0f, 0}, {0, 4, 3, 70, 1.5f, 0}, {0, 8, 4, 150, 2.0f, 0},
};
constexpr int kStartLevel = 3;

struct State {
    int level = kStartLevel;
    Level values = kLevels[kStartLevel];
};

State& state() {
    static State s;
    return s;
}

}  // namespace

const std::vector<std::string>& QualitySettings::names() {
    static const std::vector<std::string> n = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    return n;
}

int QualitySettings::GetQualityLevel() { return state().level; }

void QualitySettings::SetQualityLevel(int index, bool) {
    // The bound comes from the preset table while names() is a separate list, so a level added to
    // one must be added to the other at the same position.
    const int count = int(std::size(kLevels));
    if (index < 0 || index >= count)
        throw std::out_of_range("quality level " + std::to_string(index) + " out of range 0.." + std::to_string(count - 1));
    state().level = index;
    state().values = kLevels[index];
}

int QualitySettings::vSyncCount() { return state().values.vSyncCount; }
void QualitySettings::setVSyncCount(int count) { state().values.vSyncCount = std::clamp(count, 0, 4); }

int QualitySettings::antiAliasing() { return state().values.antiAliasing; }
void QualitySettings::setAntiAliasing(int samples) {
    // Tested from the top down: 7 gives 4, 3 gives 2, and 1 or a negative count gives 0.
    state().values.antiAliasing = samples >= 8 ? 8 : samples >= 4 ? 4 : samples >= 2 ? 2 : 0;
}

int QualitySettings::pixelLightCount() { return state().values.pixelLightCount; }
void QualitySettings::setPixelLightCount(int count) { state().values.pixelLightCount = std::max(count, 0); }

float QualitySettings::shadowDistance() { return state().values.shadowDistance; }
void QualitySettings::setShadowDistance(float distance) {
    state().values.shadowDistance = distance > 0 ? distance : 0;  // NaN too
}

float QualitySettings::lodBias() { return state().values.lodBias; }
void QualitySettings::setLodBias(float bias) {
    // The negated test also rejects NaN, which bias <= 0 would let through.
    if (!(bias > 0)) throw std::invalid_argument("lodBias must be above 0");
    state().values.lodBias = bias;
}

int QualitySettings::masterTextureLimit() { return state().values.masterTextureLimit; }
void QualitySettings::setMasterTextureLimit(int limit) { state().values.masterTextureLimit = std::clamp(limit, 0, 3); }

double QualitySettings::pacedFrameRate(int targetFrameRate) {
    // A count of 2 gives 30 even with a target of 144; with 0, a target of -1 gives 60.
    if (int v = vSyncCount(); v > 0) return 60.0 / v;
    return targetFrameRate > 0 ? targetFrameRate : 60;
}

void QualitySettings::reset() { state() = State{}; }

}  // namespace moon::engine
