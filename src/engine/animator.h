// Animation components. The animator keeps typed parameters and a current state; triggers stay
// set until a state is entered; its normalised time advances with the frame time over the state's
// length (1 s for a state of unknown length). The legacy animation component plays named clips
// once or looping. Nothing moves: they keep the time and state a renderer would use.
#pragma once

#include <map>
#include <string>

#include "engine/animation_clip.h"
#include "engine/object.h"

namespace moon::engine {

struct AnimatorStateInfo {
    std::string name;
    float normalizedTime = 0;
    float length = 1;
    bool IsName(const std::string& n) const { return n == name; }
};

class Animator : public Behaviour {
public:
    float speed = 1;
    // A state and its length in seconds (at least a millisecond).
    void AddState(const std::string& name, float length);
    void SetFloat(const std::string& n, float v) { floats_[n] = v; }
    float GetFloat(const std::string& n) const { return get(floats_, n); }
    void SetInteger(const std::string& n, int v) { ints_[n] = v; }
    int GetInteger(const std::string& n) const { return get(ints_, n); }
    void SetBool(const std::string& n, bool v) { bools_[n] = v; }
    bool GetBool(const std::string& n) const { return get(bools_, n); }
    void SetTrigger(const std::string& n) { triggers_[n] = true; }
    void ResetTrigger(const std::string& n) { triggers_.erase(n); }
    bool IsTriggerSet(const std::string& n) const { return get(triggers_, n); }
    // Enters the state from its start; set triggers are consumed.
    void Play(const std::string& state);
    AnimatorStateInfo GetCurrentAnimatorStateInfo() const { return current_; }
    void Update() override;
    void Step(float dt);

private:
    template <typename M>
    static typename M::mapped_type get(const M& m, const std::string& n) {
        auto it = m.find(n);
        return it == m.end() ? typename M::mapped_type{} : it->second;
    }
    std::map<std::string, float> lengths_, floats_;
    std::map<std::string, int> ints_;
    std::map<std::string, bool> bools_, triggers_;
    AnimatorStateInfo current_;
};

class Animation : public Behaviour {
public:
    bool loop = false;
    void AddClip(AnimationClip* clip);  // by its name
    int clipCount() const { return int(clips_.size()); }
    // False when there is no live clip of that name.
    bool Play(const std::string& name);
    void Stop() { playing_.clear(); }
    bool isPlaying() const { return !playing_.empty(); }
    const std::string& playing() const { return playing_; }
    float time() const { return time_; }
    void Update() override;
    void Step(float dt);

private:
    std::map<std::string, ObjectRef<AnimationClip>> clips_;
    std::string playing_;
    float time_ = 0;
};

}  // namespace moon::engine
