// Fonts as scripts see them: a named face whose glyph texture holds the characters asked for so
// far. Asking for characters it lacks adds them and rebuilds the texture, which is announced to
// the font's own callback and to every class-wide listener. No glyph is drawn here (the raster
// draws through FreeType on its own); the texture is the set of characters it would hold.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace moon::engine {

class Font : public std::enable_shared_from_this<Font> {
public:
    static std::shared_ptr<Font> Create(std::string name);
    // Class-wide: called with the font after any font's texture was rebuilt.
    static std::function<void(std::shared_ptr<Font>)>& textureRebuilt();

    const std::string& name() const { return name_; }
    // Adds the code points of UTF-8 text to the texture; a rebuild is announced when any was new.
    void RequestCharactersInTexture(const std::string& text);
    bool HasCharacter(int codePoint) const { return characters_.count(codePoint) > 0; }
    int characterCount() const { return int(characters_.size()); }

    // Called after this font's texture was rebuilt.
    std::function<void()> textureRebuildCallback;

private:
    explicit Font(std::string name) : name_(std::move(name)) {}
    std::string name_;
    std::set<int> characters_;
};

}  // namespace moon::engine
