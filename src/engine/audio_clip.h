// Audio clips made from script-supplied samples. A clip holds lengthSamples frames of interleaved
// float samples. A clip created with a sample reader is filled by it: at once for a whole clip,
// or on each Read for a streamed one; the position callback hears every seek first. Nothing is
// played here: the engine stand-in has no audio output.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace moon::engine {

class AudioClip {
public:
    using Samples = std::shared_ptr<std::vector<float>>;
    using SampleReader = std::function<void(Samples)>;
    using PositionSetter = std::function<void(int)>;

    // Refuses sizes below 1 ("lengthSamples, channels and frequency must be positive").
    static std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels, int frequency,
                                             bool stream, SampleReader reader, PositionSetter setPosition);

    const std::string& name() const { return name_; }
    int samples() const { return lengthSamples_; }
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    float length() const { return float(lengthSamples_) / float(frequency_); }
    bool streamed() const { return stream_; }

    // Copies samples from frame offsetSamples into data (as many as fit); false when out of range.
    bool GetData(const Samples& data, int offsetSamples) const;
    bool SetData(const Samples& data, int offsetSamples);
    // A streamed clip: moves to frame `position` (the position callback hears it) and reads
    // `frames` frames from the reader into the clip's buffer there.
    void Read(int position, int frames);

private:
    AudioClip() = default;
    std::string name_;
    int lengthSamples_ = 0, channels_ = 1, frequency_ = 1;
    bool stream_ = false;
    SampleReader reader_;
    PositionSetter setPosition_;
    std::vector<float> data_;
};

}  // namespace moon::engine
