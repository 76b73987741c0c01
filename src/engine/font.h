// Fonts as loaded assets: a family name, a default size and the face file's bytes. Drawing
// goes through the raster's own faces (raster/fonts.h); these exist so that loading, listing
// and memory views see the fonts a game loads.
//
// A font's glyph texture holds the characters asked for so far. Asking for characters it lacks
// adds them and rebuilds the texture, which is announced to the font's own callback and to every
// class-wide listener, each call contained. No glyph is drawn into it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/object.h"

namespace moon::engine {

class Font : public Object {
public:
    // A font owned by the world holding a copy of the face bytes (may be empty: an engine
    // font that names a system face).
    static Font* Create(std::string name, std::vector<std::string> fontNames, int fontSize,
                        std::span<const uint8_t> faceData = {});

    const std::vector<std::string>& fontNames() const { return fontNames_; }
    int fontSize() const { return fontSize_; }
    std::span<const uint8_t> faceData() const { return faceData_; }

    // Record + name + the family names + the face bytes.
    int64_t runtimeMemorySize() const override;

    // Class-wide: called with the font after any font's texture was rebuilt.
    static std::function<void(Font*)>& textureRebuilt();
    // Adds the code points of UTF-8 text to the texture; a rebuild is announced when any was new.
    void RequestCharactersInTexture(const std::string& text);
    bool HasCharacter(int codePoint) const { return characters_.count(codePoint) > 0; }
    int characterCount() const { return int(characters_.size()); }
    // Called after this font's texture was rebuilt.
    std::function<void()> textureRebuildCallback;

private:
    Font() = default;
    std::vector<std::string> fontNames_;
    int fontSize_ = 0;
    std::vector<uint8_t> faceData_;
    std::set<int> characters_;
};

}  // namespace moon::engine
