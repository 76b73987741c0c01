// Audio clips as loaded assets: interleaved 16-bit PCM at a sample rate. The stand-in has no
// audio output; clips exist so that loading, listing and memory views see them.
//
// Scripts see samples as floats in -1..1 (stored rounded to 16 bits, clamped). A clip created
// with a sample reader is filled by it: at once for a whole clip, or on each Read for a streamed
// one; the position callback hears every seek first. What either callback throws is logged.
#pragma once

#include <cstdint>
#include <functional>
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

    using Samples = std::shared_ptr<std::vector<float>>;
    using SampleReader = std::function<void(Samples)>;
    using PositionSetter = std::function<void(int)>;
    // A clip whose samples come from reader (see the top); refuses what Create refuses.
    static AudioClip* Create(std::string name, int samples, int channels, int frequency, bool stream,
                             SampleReader reader, PositionSetter setPosition);
    bool streamed() const { return stream_; }
    // Float samples from frame offsetSamples into data (as many as fit); false when out of range.
    bool GetData(const Samples& data, int offsetSamples) const;
    bool SetData(const Samples& data, int offsetSamples);
    // Moves to frame `position` (the position callback hears it) and reads `frames` frames from
    // the reader into the clip there.
    void Read(int position, int frames);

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
    bool stream_ = false;
    SampleReader reader_;
    PositionSetter setPosition_;
};

}  // namespace moon::engine
