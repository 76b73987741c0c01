// Screenshots: a picture of the screen after one frame's GUI pass, written as PNG. The picture is
// the background, the canvases as the main camera renders them (with its image effects; without
// a camera the canvases alone), then the GUI over everything.
// Without a request nothing is drawn (the null backend: no raster cost per frame).
#pragma once

#include <cstdint>
#include <string>

#include "engine/raster/fonts.h"

namespace moon::engine {

class Screenshot {
public:
    // Asks for a picture after the GUI pass of frame `frame` (counted from 0), or with -1 of
    // the last frame, taken by finish(). Opens the fonts and the file at once, so a missing font
    // (FontError) or an unwritable path (std::runtime_error) is known before anything runs.
    static void request(const std::string& path, int64_t frame = -1, const FontNames& fonts = {});
    // The player loop calls this after every GUI pass.
    static void afterGui();
    // At the end of a run: takes a shot still pending. The failure's text, or "" when none.
    static std::string finish();
    static bool pending();
    // Seconds the last picture took to draw (not counting the PNG encoding).
    static double lastRasterSeconds();
    static void reset();
};

}  // namespace moon::engine
