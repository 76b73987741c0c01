// Draws a recorded widget tree (gui/gui.h) into an RGBA frame the size of the screen, rows top
// to bottom: the screen's background, then each window with its controls clipped to it, text
// through FreeType with "<b>" in bold and "<color=NAME>" (white, gray or grey, yellow, red,
// green, blue, black, cyan, magenta, or #RRGGBB / #RRGGBBAA) honoured; a code point the Latin
// faces lack comes from the CJK face. The look (fills, frames) is the stand-in's own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/gui/gui.h"
#include "engine/math.h"
#include "engine/raster/frame.h"
#include "engine/raster/fonts.h"

namespace moon::engine {

class Raster {
public:
    static constexpr Color kBackground{0.12f, 0.13f, 0.15f, 1};
    static constexpr Color kWindowFill{0.18f, 0.18f, 0.18f, 0.92f};
    static constexpr Color kControlFill{0.32f, 0.32f, 0.32f, 1};
    static constexpr Color kFieldFill{0.08f, 0.08f, 0.08f, 1};
    static constexpr Color kBoxFill{0.24f, 0.24f, 0.24f, 1};
    static constexpr Color kEdge{0.55f, 0.55f, 0.55f, 1};

    // Throws FontError when a font is missing.
    explicit Raster(const FontNames& fonts = {});
    // The screen's background alone, at least 1 × 1.
    static Frame background(int width, int height);
    // The GUI tree over what the frame holds.
    void drawGui(Frame& frame, const GuiNode& root);
    // The GUI tree over the background.
    Frame draw(const GuiNode& root, int width, int height);

private:
    struct Clip {
        int x0, y0, x1, y1;
    };
    void fill(Frame& f, const Rect& r, Color c, const Clip& clip);
    void edge(Frame& f, const Rect& r, Color c, const Clip& clip);
    // Text inside r (centred, or from a small indent at its left), cut at r's right edge or,
    // when runOnTo is past it, at runOnTo (within the clip): the GUI measures text with fixed
    // metrics, the faces are proportional, so a label sized to its text can be a few pixels short.
    void text(Frame& f, std::string_view text, Color color, const Rect& r, bool centred, const Clip& clip,
              int runOnTo = -1);
    // labelRunOnTo: where a label without a fixed width may run on to (its next sibling's left
    // edge in a row, else the clip's edge).
    void node(Frame& f, const GuiNode& n, const Clip& clip, int labelRunOnTo);
    Fonts fonts_;
};

}  // namespace moon::engine
