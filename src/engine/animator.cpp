// Animator states and time, and the legacy clip player.
#include "engine/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/time.h"

namespace moon::engine {

// Keeps the clock of an animator's current state and of a legacy clip player. In both, Play sets
// the time to 0 and Update passes the frame time to Step, which can also be called directly with a
// chosen time. Step does nothing while no name is set or when the time is NaN. State lengths are
// kept at 0.001 or more, so that the animator's Step can divide by them.
void Animator::AddState(const std::string& name, float length) {
    lengths_[name] = std::isnan(length) ? 1.0f : std::max(length, 0.001f);
}

void Animator::Play(const std::string& state) {
    current_.name = state;
    current_.normalizedTime = 0;
    auto it = lengths_.find(state);
    // The length is copied here, so a later AddState affects this state only once it is played
    // again.
    current_.length = it != lengths_.end() ? it->second : 1.0f;
    triggers_.clear();
}

void Animator::Update() { Step(float(Time::deltaTime())); }

void Animator::Step(float dt) {
    if (current_.name.empty() || std::isnan(dt)) return;
    // With dt 0.5, speed 2 and length 4 this adds 0.25. The value is not wrapped, so it runs past
    // 1.
    current_.normalizedTime += dt * speed / current_.length;
}

void Animation::AddClip(AnimationClip* clip) {
    if (clip) clips_[clip->name()] = clip;
}

bool Animation::Play(const std::string& name) {
    auto it = clips_.find(name);
    // A missing or destroyed clip fails before anything changes, so what was playing goes on.
    if (it == clips_.end() || !it->second) return false;
    playing_ = name;
    time_ = 0;
    return true;
}

void Animation::Update() { Step(float(Time::deltaTime())); }

void Animation::Step(float dt) {
    if (playing_.empty() || std::isnan(dt)) return;
    time_ += dt;
    AnimationClip* clip = clips_[playing_].get();
    if (!clip) {
        playing_.clear();  // its clip was destroyed
        return;
    }
    float length = clip->length();
    // The remainder keeps the overshoot: 2.5 s into a 2 s clip becomes 0.5. A clip of length 0
    // cannot loop and stops through the other branch.
    if (loop && length > 0) time_ = std::fmod(time_, length);
    else if (time_ >= length) playing_.clear();  // a clip played once stops at its end
}

}  // namespace moon::engine
