// The raster: fills, frames and rich text blended into the frame with clipping.
#include "engine/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/utf8_text.h"

namespace moon::engine {
namespace {

// Paints a widget tree by recursion: a widget is drawn first, then its children over it, inside a
// clip that windows and scroll views narrow. Fills, borders and text all end in a per-pixel blend
// that checks no bounds, so the clip, which starts as the whole frame, is what keeps writes inside
// the buffer. Text is laid out completely before any of it is drawn, because centring needs each
// line's final width. The fonts and their glyph cache are what a Raster keeps from one draw to the
// next.
uint8_t byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); }

void blend(Frame& f, int x, int y, Color c, float alpha) {
    uint8_t* p = &f.rgba[(size_t(y) * size_t(f.width) + size_t(x)) * 4];
    // alpha is a glyph's coverage, or 1 for fills; multiplying by the colour's own alpha keeps
    // translucent text translucent inside its strokes too.
    const float a = std::clamp(alpha * c.a, 0.f, 1.f);
    const float src[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) p[i] = byte(src[i] * a + float(p[i]) / 255 * (1 - a));
    p[3] = byte(a + float(p[3]) / 255 * (1 - a));
}

bool namedColor(std::string_view name, Color& out) {
    struct Named {
        std::string_view name;
        Color c;
    };
    static constexpr Named table[] = {
        {"white", Gui::kWhite}, {"gray", Gui::kGray}, {"grey", Gui::kGray}, {"yellow", Gui::kYellow},
        {"red", Gui::kRed}, {"green", {0, 1, 0, 1}}, {"blue", {0, 0, 1, 1}}, {"black", {0, 0, 0, 1}},
        {"cyan", {0, 1, 1, 1}}, {"magenta", {1, 0, 1, 1}},
    };
    for (const auto& n : table)
        if (n.name == name) {
            out = n.c;
            return true;
        }
    if (name.size() == 7 || name.size() == 9) {
        if (name[0] != '#') return false;
        float v[4] = {0, 0, 0, 1};
        // i walks the digit pairs, with the digits at i + 1 and i + 2 to step over the '#'.
        // "#FF8000" gives 1, 128/255 and 0, and alpha keeps its 1.
        for (size_t i = 0; i + 1 < name.size(); i += 2) {
            int hi = 0, lo = 0;
            auto hex = [](char ch, int& d) {
                if (ch >= '0' && ch <= '9') d = ch - '0';
                else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
                else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
                else return false;
                return true;
            };
            // out is written only after every digit has parsed, so a bad colour leaves it
            // untouched.
            if (!hex(name[i + 1], hi) || !hex(name[i + 2], lo)) return false;
            v[i / 2] = float(hi * 16 + lo) / 255;
        }
        out = {v[0], v[1], v[2], v[3]};
        return true;
    }
    return false;
}

// A glyph waiting to be drawn. The pointer borrows from the font cache, and x counts from the
// start of its line, because the line's place is unknown until layout ends.
struct Placed {
    const Glyph* glyph;
    int x;
    int line;
    Color color;
};

}  // namespace

Raster::Raster(const FontNames& fonts) : fonts_(fonts) {}

void Raster::fill(Frame& f, const Rect& r, Color c, const Clip& clip) {
    // Both ends are floored and the right and bottom ones are left out, so touching rectangles
    // neither overlap nor leave a gap: x 10.5 with width 5 covers 10 to 14, and its neighbour at
    // 15.5 starts at 15.
    int x0 = std::max(clip.x0, int(std::floor(r.x))), y0 = std::max(clip.y0, int(std::floor(r.y)));
    int x1 = std::min(clip.x1, int(std::floor(r.x + r.width))), y1 = std::min(clip.y1, int(std::floor(r.y + r.height)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) blend(f, x, y, c, 1);
}

void Raster::edge(Frame& f, const Rect& r, Color c, const Clip& clip) {
    // The corners are painted twice, which would show only with a translucent colour.
    fill(f, {r.x, r.y, r.width, 1}, c, clip);
    fill(f, {r.x, r.y + r.height - 1, r.width, 1}, c, clip);
    fill(f, {r.x, r.y, 1, r.height}, c, clip);
    fill(f, {r.x + r.width - 1, r.y, 1, r.height}, c, clip);
}

void Raster::text(Frame& f, std::string_view s, Color color, const Rect& r, bool centred, const Clip& clip, int runOnTo) {
    // Lay the text out first: the glyphs, their pens and lines, with tags applied.
    std::vector<Placed> placed;
    // One entry per line; the last serves as the pen while its line grows and ends as that line's
    // width. Starting with one entry gives empty text a line as well.
    std::vector<int> widths{0};
    // The bottom entry is the caller's colour and is never popped, so a stray closing tag changes
    // nothing.
    std::vector<Color> colors{color};
    int bold = 0;
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '<') {
            auto rest = s.substr(i);
            if (rest.starts_with("<b>")) { ++bold; i += 3; continue; }
            if (rest.starts_with("</b>")) { bold = std::max(0, bold - 1); i += 4; continue; }
            if (rest.starts_with("</color>")) { if (colors.size() > 1) colors.pop_back(); i += 8; continue; }
            if (rest.starts_with("<color=")) {
                size_t end = rest.find('>');
                Color c;
                // A tag with no '>' or an unknown colour falls through and is drawn as ordinary
                // text, starting with its '<'.
                if (end != std::string_view::npos && namedColor(rest.substr(7, end - 7), c)) {
                    colors.push_back(c);
                    i += end + 1;
                    continue;
                }
            }
        }
        size_t len = utf8SequenceLength(bytes, i);
        uint32_t cp = 0xFFFD;
        if (len > 0) {
            cp = bytes[i];
            if (len > 1) {
                // Strips the length bits from the lead byte: for two bytes the mask is 0x1F, so C3
                // A9 becomes 3, then (3 << 6) | 0x29 = 0xE9.
                cp &= 0xFFu >> (len + 1);
                for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
            }
        } else {
            // A byte that starts no valid sequence is drawn as U+FFFD and stepped over alone;
            // without this the loop would never advance.
            len = 1;
        }
        i += len;
        if (cp == '\n') {
            widths.push_back(0);
            continue;
        }
        // Other control characters are dropped and take no width, tabs included.
        if (cp < 0x20 || cp == 0x7f) continue;
        const Glyph& g = fonts_.glyph(cp, bold > 0);
        placed.push_back({&g, widths.back(), int(widths.size() - 1), colors.back()});
        widths.back() += g.advance;
    }
    const int lh = fonts_.lineHeight();
    const int lines = int(widths.size());
    // A single line is centred in the height: 20 high with a line height of 16 starts 2 below the
    // top. Several lines start at the top, so any excess is cut at the bottom.
    const float top = lines == 1 ? r.y + (r.height - float(lh)) / 2 : r.y + 2;
    // The larger right edge wins, then the clip limits it. For a label from 10 to 60, a runOnTo of
    // 80 cuts at 80, while 40 or -1 leaves 60.
    Clip c{std::max(clip.x0, int(r.x)), std::max(clip.y0, int(r.y)),
           std::min(clip.x1, std::max(runOnTo, int(r.x + r.width))), std::min(clip.y1, int(r.y + r.height))};
    for (const Placed& p : placed) {
        const int lineX = centred ? int(r.x + (r.width - float(widths[size_t(p.line)])) / 2) : int(r.x) + 3;
        const int baseline = int(top) + p.line * lh + fonts_.ascender();
        const Glyph& g = *p.glyph;
        // FreeType measures a glyph's top upwards from the baseline, while frame rows grow
        // downwards, hence the subtraction.
        const int gx = lineX + p.x + g.left, gy = baseline - g.top;
        if (gx >= c.x1 || gy >= c.y1 || gx + g.width <= c.x0 || gy + g.height <= c.y0) continue;
        for (int y = 0; y < g.height; ++y) {
            const int py = gy + y;
            if (py < c.y0 || py >= c.y1) continue;
            for (int x = 0; x < g.width; ++x) {
                const int px = gx + x;
                if (px < c.x0 || px >= c.x1) continue;
                if (uint8_t cov = g.coverage[size_t(y) * size_t(g.width) + size_t(x)]) blend(f, px, py, p.color, float(cov) / 255);
            }
        }
    }
}

void Raster::node(Frame& f, const GuiNode& n, const Clip& clip, int labelRunOnTo) {
    // Children inherit the caller's clip unless the widget narrows it. Narrowing intersects with
    // the old clip, so a nested scroll view cannot draw outside its window.
    Clip inner = clip;
    switch (n.kind) {
        case GuiKind::Window:
            fill(f, n.rect, kWindowFill, clip);
            edge(f, n.rect, kEdge, clip);
            text(f, n.text, n.color, {n.rect.x, n.rect.y, n.rect.width, Gui::kTitleHeight}, true, clip);
            inner = {std::max(clip.x0, int(n.rect.x)), std::max(clip.y0, int(n.rect.y)),
                     std::min(clip.x1, int(n.rect.x + n.rect.width)), std::min(clip.y1, int(n.rect.y + n.rect.height))};
            break;
        case GuiKind::Button:
            fill(f, n.rect, kControlFill, clip);
            edge(f, n.rect, kEdge, clip);
            text(f, n.text, n.color, n.rect, true, clip);
            break;
        // A label without a fixed width was sized by its text and may run on into free space; a
        // fixed one is cut at its width.
        case GuiKind::Label: text(f, n.text, n.color, n.rect, false, clip, n.fixedWidth < 0 ? labelRunOnTo : -1); break;
        case GuiKind::Toggle: {
            // The 8-pixel mark sits 3 inside the 14-pixel box on each side. The label's rectangle
            // starts at 18 and text() indents by 3, leaving 4 pixels after the box, which ends at
            // 17.
            Rect box{n.rect.x + 3, n.rect.y + (n.rect.height - 14) / 2, 14, 14};
            fill(f, box, kFieldFill, clip);
            edge(f, box, kEdge, clip);
            if (n.on) fill(f, {box.x + 3, box.y + 3, 8, 8}, n.color, clip);
            text(f, n.text, n.color, {n.rect.x + 18, n.rect.y, n.rect.width - 18, n.rect.height}, false, clip);
            break;
        }
        case GuiKind::TextField:
            fill(f, n.rect, kFieldFill, clip);
            edge(f, n.rect, kEdge, clip);
            text(f, n.text, n.color, n.rect, false, clip);
            break;
        case GuiKind::ScrollView:
        case GuiKind::Vertical:
        case GuiKind::Horizontal:
            if (n.style == "Box" || n.style == "box") {
                fill(f, n.rect, kBoxFill, clip);
                edge(f, n.rect, kEdge, clip);
            }
            if (n.kind == GuiKind::ScrollView)
                inner = {std::max(clip.x0, int(n.rect.x)), std::max(clip.y0, int(n.rect.y)),
                         std::min(clip.x1, int(n.rect.x + n.rect.width)), std::min(clip.y1, int(n.rect.y + n.rect.height))};
            break;
        default: break;
    }
    for (size_t i = 0; i < n.children.size(); ++i) {
        // In a row, a label must stop where the next widget starts or it would run beneath it; the
        // last one, like children of other containers, may go on to the clip's edge.
        const bool followed = n.kind == GuiKind::Horizontal && i + 1 < n.children.size();
        node(f, n.children[i], inner, followed ? int(n.children[i + 1].rect.x) : inner.x1);
    }
}

Frame Raster::background(int width, int height) {
    Frame f;
    f.width = std::max(1, width);
    f.height = std::max(1, height);
    f.rgba.resize(size_t(f.width) * size_t(f.height) * 4);
    for (size_t i = 0; i < f.rgba.size(); i += 4) {
        f.rgba[i] = byte(kBackground.r);
        f.rgba[i + 1] = byte(kBackground.g);
        f.rgba[i + 2] = byte(kBackground.b);
        f.rgba[i + 3] = 255;
    }
    return f;
}

void Raster::drawGui(Frame& f, const GuiNode& root) {
    const Clip screen{0, 0, f.width, f.height};
    // The root itself is not painted, and later windows cover earlier ones.
    for (const GuiNode& w : root.children) node(f, w, screen, screen.x1);
}

Frame Raster::draw(const GuiNode& root, int width, int height) {
    Frame f = background(width, height);
    drawGui(f, root);
    return f;
}

}  // namespace moon::engine
