// Audio clips as loaded assets: interleaved 16-bit PCM at a sample rate. The stand-in has no
// audio output; clips exist so that loading, listing and memory views see them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/object.h"

namespace moon::engine {

class AudioClip : public Object {
public:
    // A silent clip of `samples` frames per channel, owned by the world. Refuses (none) a
    // channel count outside 1..8, a frequency of 0 or a negative length.
    static AudioClip* Create(std::string name, int samples, int channels, int frequency);

    int samples() const { return channels_ ? int(data_.size() / size_t(channels_)) : 0; }
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    // Seconds of sound.
    float length() const { return frequency_ ? float(samples()) / float(frequency_) : 0.0f; }
    // Interleaved frames; writes beyond the end are cut off. Returns the frames written.
    int SetData(std::span<const int16_t> interleaved, int offsetSamples);
    std::span<const int16_t> data() const { return data_; }

    // Record + name + the sample buffer.
    int64_t runtimeMemorySize() const override;

private:
    AudioClip(int channels, int frequency) : channels_(channels), frequency_(frequency) {}
    int channels_;
    int frequency_;
    std::vector<int16_t> data_;
};

}  // namespace moon::engine
