// The raster's fonts: a regular and a bold face for Latin text and a fallback face for CJK
// text, found by family name through fontconfig and opened with FreeType. No font ships with
// the host; the machine's fonts are used (tools/install-deps installs the Debian ones).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace moon::engine {

struct FontNames {
    std::string regular = "DejaVu Sans";
    std::string bold = "DejaVu Sans";  // its "Bold" style
    std::string fallback = "WenQuanYi Micro Hei";
};

// A font that is not on the machine: the text names the family and the package that has it.
struct FontError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One rendered glyph: 8-bit coverage, its offset from the pen and its advance, in pixels.
struct Glyph {
    int left = 0, top = 0, width = 0, height = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

class Fonts {
public:
    static constexpr int kPixelSize = 13;
    // Throws FontError when a family is missing.
    explicit Fonts(const FontNames& names = {});
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The glyph of a code point, from the bold or the regular face, else from the fallback
    // face (else the regular face's missing-glyph box). Cached.
    const Glyph& glyph(uint32_t codePoint, bool bold);
    int ascender() const { return ascender_; }
    int lineHeight() const { return lineHeight_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unordered_map<uint64_t, Glyph> cache_;
    int ascender_ = 0, lineHeight_ = 0;
};

}  // namespace moon::engine
