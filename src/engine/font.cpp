// Font asset storage.
#include "engine/font.h"

#include "engine/world.h"

namespace moon::engine {

Font* Font::Create(std::string name, std::vector<std::string> fontNames, int fontSize, std::span<const uint8_t> faceData) {
    auto font = std::unique_ptr<Font>(new Font());
    font->setName(std::move(name));
    font->fontNames_ = std::move(fontNames);
    font->fontSize_ = fontSize;
    font->faceData_.assign(faceData.begin(), faceData.end());
    return World::get().adopt(std::move(font));
}

int64_t Font::runtimeMemorySize() const {
    int64_t bytes = memoryOf(sizeof(*this)) + heapBytes(fontNames_) + heapBytes(faceData_);
    for (const std::string& n : fontNames_) bytes += heapBytes(n);
    return bytes;
}

}  // namespace moon::engine
