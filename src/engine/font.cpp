// Character requests and the rebuild announcement.
#include "engine/font.h"

#include <span>

#include "engine/dispatch.h"
#include "engine/utf8_text.h"

namespace moon::engine {

std::shared_ptr<Font> Font::Create(std::string name) { return std::shared_ptr<Font>(new Font(std::move(name))); }

std::function<void(std::shared_ptr<Font>)>& Font::textureRebuilt() {
    static std::function<void(std::shared_ptr<Font>)> listeners;
    return listeners;
}

void Font::RequestCharactersInTexture(const std::string& text) {
    std::string valid = decodeUtf8(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(valid.data()), valid.size());
    bool added = false;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8SequenceLength(bytes, i);
        uint32_t cp = n == 1 ? bytes[i] : bytes[i] & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        added |= characters_.insert(int(cp)).second;
        i += n;
    }
    if (!added) return;
    // Copies, so a callback may replace either slot while it runs.
    if (auto own = textureRebuildCallback) contain("textureRebuildCallback", nullptr, own);
    if (auto all = textureRebuilt()) contain("textureRebuilt", nullptr, [&] { all(shared_from_this()); });
}

}  // namespace moon::engine
