// Audio playback state. A source plays a clip: its time advances by the frame time times the
// pitch while playing, and a clip that is not looped stops at its end. The listener's volume and
// pause are class-wide. Nothing is heard: the engine stand-in has no audio output.
#pragma once

#include "engine/audio_clip.h"
#include "engine/object.h"

namespace moon::engine {

class AudioSource : public Behaviour {
public:
    ObjectRef<AudioClip> clip;
    bool loop = false;
    bool mute = false;
    float pitch = 1;
    float volume() const { return volume_; }
    void setVolume(float v);  // clamped to 0..1
    void Play();              // from the start; nothing without a clip
    void Stop();
    void Pause() { paused_ = true; }
    void UnPause() { paused_ = false; }
    bool isPlaying() const { return playing_ && !paused_; }
    float time() const { return time_; }
    void Update() override;
    void Step(float dt);

private:
    float volume_ = 1;
    bool playing_ = false, paused_ = false;
    float time_ = 0;
};

class AudioListener : public Behaviour {
public:
    static float& volume();  // class-wide, 0..1 when set through setVolume
    static void setVolume(float v);
    static bool& pause();
};

}  // namespace moon::engine
