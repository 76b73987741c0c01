// Animation clip storage and its length.
#include "engine/animation_clip.h"

#include <algorithm>
#include <limits>

#include "engine/world.h"

namespace moon::engine {

// Builds clips that the world owns and keeps their curves, one for each path and property. Create
// names the clip and hands it to World::adopt, whose pointer it returns; setCurve then fills it.
// Length and memory size are worked out from the curves on each call, so they need no updating
// after a change.
AnimationClip* AnimationClip::Create(std::string name, float frameRate) {
    auto clip = std::unique_ptr<AnimationClip>(new AnimationClip(frameRate));
    clip->setName(std::move(name));
    return World::get().adopt(std::move(clip));
}

float AnimationClip::length() const {
    float first = std::numeric_limits<float>::max(), last = std::numeric_limits<float>::lowest();
    for (const AnimationCurve& c : curves_)
        for (const Keyframe& k : c.keys) {
            first = std::min(first, k.time);
            last = std::max(last, k.time);
        }
    // Without keys, first and last keep their opposite extremes, so last < first holds and gives
    // 0. Keys at 0.5 and 2 give 1.5.
    return last < first ? 0.0f : last - first;
}

void AnimationClip::setCurve(std::string path, std::string property, std::vector<Keyframe> keys) {
    std::sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    // A known path and property has its keys replaced as a whole, not merged, so no pair appears
    // twice.
    for (AnimationCurve& c : curves_)
        if (c.path == path && c.property == property) {
            c.keys = std::move(keys);
            return;
        }
    curves_.push_back({std::move(path), std::move(property), std::move(keys)});
}

int64_t AnimationClip::runtimeMemorySize() const {
    int64_t bytes = memoryOf(sizeof(*this)) + heapBytes(curves_);
    for (const AnimationCurve& c : curves_) bytes += heapBytes(c.path) + heapBytes(c.property) + heapBytes(c.keys);
    return bytes;
}

}  // namespace moon::engine
