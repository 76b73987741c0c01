// Sample storage, reader fills and seeks; what a reader or seek callback throws is logged.
#include "engine/audio_clip.h"

#include <algorithm>
#include <stdexcept>

#include "engine/dispatch.h"

namespace moon::engine {

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int lengthSamples, int channels, int frequency,
                                             bool stream, SampleReader reader, PositionSetter setPosition) {
    if (lengthSamples < 1 || channels < 1 || frequency < 1)
        throw std::invalid_argument("lengthSamples, channels and frequency must be positive");
    auto clip = std::shared_ptr<AudioClip>(new AudioClip());
    clip->name_ = std::move(name);
    clip->lengthSamples_ = lengthSamples;
    clip->channels_ = channels;
    clip->frequency_ = frequency;
    clip->stream_ = stream;
    clip->reader_ = std::move(reader);
    clip->setPosition_ = std::move(setPosition);
    clip->data_.assign(size_t(lengthSamples) * size_t(channels), 0.0f);
    if (!stream) clip->Read(0, lengthSamples);
    return clip;
}

bool AudioClip::GetData(const Samples& data, int offsetSamples) const {
    if (!data || offsetSamples < 0 || offsetSamples >= lengthSamples_) return false;
    size_t from = size_t(offsetSamples) * size_t(channels_);
    size_t n = std::min(data->size(), data_.size() - from);
    std::copy_n(data_.begin() + std::ptrdiff_t(from), n, data->begin());
    return true;
}

bool AudioClip::SetData(const Samples& data, int offsetSamples) {
    if (!data || offsetSamples < 0 || offsetSamples >= lengthSamples_) return false;
    size_t from = size_t(offsetSamples) * size_t(channels_);
    size_t n = std::min(data->size(), data_.size() - from);
    std::copy_n(data->begin(), n, data_.begin() + std::ptrdiff_t(from));
    return true;
}

void AudioClip::Read(int position, int frames) {
    position = std::clamp(position, 0, lengthSamples_ - 1);
    frames = std::clamp(frames, 0, lengthSamples_ - position);
    // A raising reader leaves silence where it was to write.
    if (auto seek = setPosition_) contain("setPosition", nullptr, [&] { seek(position); });
    if (!reader_ || frames == 0) return;
    auto buffer = std::make_shared<std::vector<float>>(size_t(frames) * size_t(channels_), 0.0f);
    if (auto read = reader_; contain("sampleReader", nullptr, [&] { read(buffer); })) SetData(buffer, position);
}

}  // namespace moon::engine
