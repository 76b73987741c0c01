// Playback time of audio sources and the listener's class-wide state.
#include "engine/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/time.h"

namespace moon::engine {

// Keeps a source's playback time and the listener's shared volume and pause. Update feeds the
// frame time to Step, which moves the time by dt times pitch while the source plays and the
// listener is not paused.
void AudioSource::setVolume(float v) { volume_ = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

void AudioSource::Play() {
    playing_ = clip.get() != nullptr;
    paused_ = false;
    time_ = 0;
}

void AudioSource::Stop() {
    playing_ = false;
    time_ = 0;
}

void AudioSource::Update() { Step(float(Time::deltaTime())); }

void AudioSource::Step(float dt) {
    if (!isPlaying() || std::isnan(dt) || AudioListener::pause()) return;
    AudioClip* c = clip.get();
    if (!c) {
        Stop();
        return;
    }
    time_ += dt * pitch;
    float length = c->length();
    // A looped 2-second clip that reaches 2.2 goes on at 0.2. The length test keeps fmod from a
    // zero divisor, so an empty clip takes the branch below.
    if (loop && length > 0) time_ = std::fmod(time_, length);
    else if (time_ >= length) Stop();
}

float& AudioListener::volume() {
    static float v = 1;
    return v;
}

void AudioListener::setVolume(float v) { volume() = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

bool& AudioListener::pause() {
    static bool p = false;
    return p;
}

}  // namespace moon::engine
