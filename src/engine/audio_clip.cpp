// Audio clip sample storage, float conversion, reader fills and seeks.
#include "engine/audio_clip.h"

#include <algorithm>
#include <cmath>

#include "engine/dispatch.h"
#include "engine/world.h"

namespace moon::engine {

// Stores clips as interleaved 16-bit samples and converts them to and from floats for callers. The
// Create that takes a reader builds on the plain one and so shares its refusals; it fills a
// non-streamed clip at once, while a streamed one stays silent until Read or SetData. Read clamps
// the request, reports the position, then passes the reader's floats through SetData.
AudioClip* AudioClip::Create(std::string name, int samples, int channels, int frequency) {
    if (channels < 1 || channels > 8 || frequency <= 0 || samples < 0) return nullptr;
    auto clip = std::unique_ptr<AudioClip>(new AudioClip(channels, frequency));
    clip->setName(std::move(name));
    clip->data_.assign(size_t(samples) * size_t(channels), 0);
    return World::get().adopt(std::move(clip));
}

int AudioClip::SetData(std::span<const int16_t> interleaved, int offsetSamples) {
    if (offsetSamples < 0) return 0;
    const size_t start = size_t(offsetSamples) * size_t(channels_);
    if (start >= data_.size()) return 0;
    // Whole frames only, cut to the room left: 6 values for a 4-frame stereo clip at offset 3 give
    // min(3, (8 - 6) / 2) = 1 frame.
    const size_t frames = std::min(interleaved.size() / size_t(channels_), (data_.size() - start) / size_t(channels_));
    std::copy_n(interleaved.begin(), frames * size_t(channels_), data_.begin() + std::ptrdiff_t(start));
    return int(frames);
}

AudioClip* AudioClip::Create(std::string name, int samples, int channels, int frequency, bool stream,
                             SampleReader reader, PositionSetter setPosition) {
    AudioClip* clip = Create(std::move(name), samples, channels, frequency);
    if (!clip) return nullptr;
    clip->stream_ = stream;
    clip->reader_ = std::move(reader);
    clip->setPosition_ = std::move(setPosition);
    if (!stream) clip->Read(0, clip->samples());
    return clip;
}

bool AudioClip::GetData(const Samples& data, int offsetSamples) const {
    if (!data || offsetSamples < 0 || offsetSamples >= samples()) return false;
    size_t from = size_t(offsetSamples) * size_t(channels_);
    size_t n = std::min(data->size(), data_.size() - from);
    for (size_t i = 0; i < n; ++i) (*data)[i] = float(data_[from + i]) / 32767.0f;
    return true;
}

bool AudioClip::SetData(const Samples& data, int offsetSamples) {
    if (!data || offsetSamples < 0 || offsetSamples >= samples()) return false;
    std::vector<int16_t> pcm(data->size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        // NaN is replaced first because std::clamp would let it through to lround.
        float v = std::isnan((*data)[i]) ? 0.0f : std::clamp((*data)[i], -1.0f, 1.0f);
        // 0.5 scales to 16383.5 and rounds away from zero to 16384; -1 becomes -32767, so this
        // path never stores -32768.
        pcm[i] = int16_t(std::lround(v * 32767.0f));
    }
    SetData(std::span<const int16_t>(pcm), offsetSamples);
    return true;
}

void AudioClip::Read(int position, int frames) {
    // An empty clip has no valid position, and the clamp below would get an upper bound of -1
    // under its lower bound of 0.
    if (samples() == 0) return;
    position = std::clamp(position, 0, samples() - 1);
    // Cut to the end of the clip: Read(90, 50) on 100 frames asks the reader for 10.
    frames = std::clamp(frames, 0, samples() - position);
    // A raising reader leaves the samples as they were.
    if (auto seek = setPosition_) contain("setPosition", this, [&] { seek(position); });
    if (!reader_ || frames == 0) return;
    auto buffer = std::make_shared<std::vector<float>>(size_t(frames) * size_t(channels_), 0.0f);
    if (auto read = reader_; contain("sampleReader", this, [&] { read(buffer); })) SetData(buffer, position);
}

int64_t AudioClip::runtimeMemorySize() const { return memoryOf(sizeof(*this)) + heapBytes(data_); }

}  // namespace moon::engine
