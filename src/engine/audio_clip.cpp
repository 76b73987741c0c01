// Audio clip sample storage.
#include "engine/audio_clip.h"

#include <algorithm>

#include "engine/world.h"

namespace moon::engine {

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
    const size_t frames = std::min(interleaved.size() / size_t(channels_), (data_.size() - start) / size_t(channels_));
    std::copy_n(interleaved.begin(), frames * size_t(channels_), data_.begin() + std::ptrdiff_t(start));
    return int(frames);
}

int64_t AudioClip::runtimeMemorySize() const { return memoryOf(sizeof(*this)) + heapBytes(data_); }

}  // namespace moon::engine
