// Font look-up through fontconfig, glyphs through FreeType.
#include "engine/raster/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <string_view>

namespace moon::engine {
namespace {

// Finds three font files by family name, opens each as a FreeType face at one pixel size, and
// renders glyphs on demand into a cache. The constructor does every look-up and throws at the
// first failure, so a finished object has all three faces open. A glyph is copied out of its
// face's slot, because the next load into that face overwrites the slot.
const char* packageOf(std::string_view family) {
    if (family == "DejaVu Sans") return "fonts-dejavu-core";
    if (family == "WenQuanYi Micro Hei") return "fonts-wqy-microhei";
    return "a package that has it";
}

// The file of a family and style; fontconfig substitutes freely, so the match must carry the
// family asked for.
std::string findFont(const std::string& family, bool bold) {
    static std::mutex lock;  // fontconfig's default configuration is not thread-safe to build
    std::lock_guard g(lock);
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) throw FontError("fontconfig could not load its configuration");
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    // Both substitutions must run before the match: they fill in the configuration's rules and the
    // defaults that FcFontMatch relies on.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string file;
    if (match) {
        FcChar8* got = nullptr;
        FcChar8* path = nullptr;
        // Both strings belong to the match, so the path is copied into file before the match is
        // destroyed. The family comparison is exact, including case.
        if (FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch &&
            std::string_view(reinterpret_cast<const char*>(got)) == family &&
            FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    if (file.empty())
        throw FontError("font \"" + family + "\"" + (bold ? " (bold)" : "") + " not found; install " + packageOf(family) +
                        " (tools/install-deps)");
    return file;
}

}  // namespace

struct Fonts::Impl {
    FT_Library library = nullptr;
    FT_Face faces[3] = {nullptr, nullptr, nullptr};  // regular, bold, fallback
    // Faces go before the library they came from. The null checks matter when the constructor
    // throws halfway and leaves some of them unopened.
    ~Impl() {
        for (FT_Face f : faces)
            if (f) FT_Done_Face(f);
        if (library) FT_Done_FreeType(library);
    }
};

Fonts::Fonts(const FontNames& names) : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->library)) throw FontError("FreeType could not start");
    const std::string files[3] = {findFont(names.regular, false), findFont(names.bold, true), findFont(names.fallback, false)};
    for (int i = 0; i < 3; ++i) {
        if (FT_New_Face(impl_->library, files[i].c_str(), 0, &impl_->faces[i]))
            throw FontError("FreeType cannot read the font file " + files[i]);
        FT_Set_Pixel_Sizes(impl_->faces[i], 0, kPixelSize);
    }
    FT_Face r = impl_->faces[0];
    // FreeType gives these metrics in 64ths of a pixel, so 832 becomes 13.
    ascender_ = int(r->size->metrics.ascender >> 6);
    lineHeight_ = int(r->size->metrics.height >> 6);
}

Fonts::~Fonts() = default;

const Glyph& Fonts::glyph(uint32_t codePoint, bool bold) {
    // The style takes the low bit, so the two faces never share an entry: 'A' (65) is 130 in
    // regular and 131 in bold.
    const uint64_t key = (uint64_t(codePoint) << 1) | (bold ? 1 : 0);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    FT_Face face = impl_->faces[bold ? 1 : 0];
    FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0) {
        if (FT_UInt f = FT_Get_Char_Index(impl_->faces[2], codePoint)) {
            face = impl_->faces[2];
            index = f;
        }
    }
    // If loading or rendering fails, this empty glyph with advance 0 is cached too, so it draws
    // nothing and is not tried again.
    Glyph g;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_GlyphSlot s = face->glyph;
        g.left = s->bitmap_left;
        g.top = s->bitmap_top;
        g.width = int(s->bitmap.width);
        g.height = int(s->bitmap.rows);
        g.advance = int(s->advance.x >> 6);
        g.coverage.resize(size_t(g.width) * size_t(g.height));
        // FreeType may pad its rows, so the source steps by pitch while the copy is packed at
        // exactly width bytes per row.
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                g.coverage[size_t(y) * size_t(g.width) + size_t(x)] = s->bitmap.buffer[y * s->bitmap.pitch + x];
    }
    // References into an unordered_map survive rehashing and no entry is erased, so callers may
    // keep a glyph's address while asking for more.
    return cache_.emplace(key, std::move(g)).first->second;
}

}  // namespace moon::engine
