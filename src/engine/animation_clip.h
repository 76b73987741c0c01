// Animation clips as loaded assets: named curves of keyframes over a length at a frame rate.
// The stand-in plays nothing; clips exist so that loading, listing and memory views see them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/object.h"

namespace moon::engine {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;
};

// One animated property: the path of the object below the animated root, the property name
// and its keys in time order.
struct AnimationCurve {
    std::string path;
    std::string property;
    std::vector<Keyframe> keys;
};

class AnimationClip : public Object {
public:
    // A clip owned by the world, live until destroyed.
    static AnimationClip* Create(std::string name, float frameRate = 60);

    float frameRate() const { return frameRate_; }
    // Seconds from the first key to the last over every curve; 0 without keys.
    float length() const;
    const std::vector<AnimationCurve>& curves() const { return curves_; }
    void setCurve(std::string path, std::string property, std::vector<Keyframe> keys);

    // Record + name + the curve array + each curve's texts and keys.
    int64_t runtimeMemorySize() const override;

private:
    explicit AnimationClip(float frameRate) : frameRate_(frameRate) {}
    float frameRate_;
    std::vector<AnimationCurve> curves_;
};

}  // namespace moon::engine
