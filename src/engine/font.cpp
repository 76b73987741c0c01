// Font asset storage, character requests and the rebuild announcement.
#include "engine/font.h"

#include "engine/dispatch.h"
#include "engine/utf8_text.h"
#include "engine/world.h"

namespace moon::engine {

// Creates font assets that the world adopts, and keeps for each font the set of code points
// requested from it. A request cleans its text, decodes it to code points and adds them to the
// set; if the set grew, the font's own callback is told first and the class-wide one second. No
// glyph is drawn here, so the announcement is what a request does besides growing the set.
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

std::function<void(Font*)>& Font::textureRebuilt() {
    static std::function<void(Font*)> listeners;
    return listeners;
}

void Font::RequestCharactersInTexture(const std::string& text) {
    std::string valid = decodeUtf8(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(valid.data()), valid.size());
    bool added = false;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8SequenceLength(bytes, i);
        // The lead byte keeps its low 7 - n bits and every continuation byte adds six: E2 82 AC
        // gives 0x2, then 0x82, then 0x20AC. The loop moves on by n, so it needs the well-formed
        // text made above.
        uint32_t cp = n == 1 ? bytes[i] : bytes[i] & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        added |= characters_.insert(int(cp)).second;
        i += n;
    }
    if (!added) return;
    // Copies, so a callback may replace either slot while it runs.
    if (auto own = textureRebuildCallback) contain("textureRebuildCallback", this, own);
    if (auto all = textureRebuilt()) contain("textureRebuilt", this, [&] { all(this); });
}

}  // namespace moon::engine
