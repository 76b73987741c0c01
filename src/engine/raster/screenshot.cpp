// The screenshot request: raster of the last GUI tree at the asked frame, then the PNG file.
#include "engine/raster/screenshot.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "engine/camera.h"
#include "engine/gui/gui.h"
#include "engine/png_writer.h"
#include "engine/raster/raster.h"
#include "engine/screen.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"

namespace moon::engine {
namespace {
// Holds a single screenshot request and carries it out at most once, either after the GUI pass of
// the chosen frame or at the end of the run. A new request discards the previous one together with
// its error and timing. A std::exception raised while drawing or writing is kept as text for
// finish() to return and does not interrupt the player loop.
struct ShotState {
    std::unique_ptr<Raster> raster;
    std::string path;
    int64_t frame = -1;
    bool pending = false;
    std::string error;
    double seconds = 0;
};
ShotState& shot() {
    static ShotState s;
    return s;
}

void take(ShotState& s) {
    // Cleared before the work, so a shot that fails is not tried again by finish().
    s.pending = false;
    try {
        auto t0 = std::chrono::steady_clock::now();
        Frame f = Raster::background(Screen::width(), Screen::height());
        // The camera renders the canvases and runs its effects; the GUI goes over the result.
        if (Camera* camera = Camera::main()) camera->render(f);
        else Canvas::drawAll(f);
        s.raster->drawGui(f, Gui::tree());
        s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        writePng(s.path, f.rgba, uint32_t(f.width), uint32_t(f.height), 4);
    } catch (const std::exception& e) {
        s.error = "cannot write the screenshot to " + s.path + ": " + e.what();
    }
}
}  // namespace

void Screenshot::request(const std::string& path, int64_t frame, const FontNames& fonts) {
    auto& s = shot();
    s = ShotState{};
    {
        // This empties an existing file at once; the inner scope closes it before the picture is
        // written.
        std::ofstream probe(path, std::ios::binary | std::ios::trunc);
        if (!probe) throw std::runtime_error("cannot write the screenshot to " + path);
    }
    s.raster = std::make_unique<Raster>(fonts);
    s.path = path;
    s.frame = frame;
    // Set last, so a FontError from the Raster leaves nothing pending.
    s.pending = true;
}

void Screenshot::afterGui() {
    auto& s = shot();
    // A frame of -1, or one the run never reaches, stays pending for finish().
    if (s.pending && s.frame >= 0 && Time::frameCount() == s.frame) take(s);
}

std::string Screenshot::finish() {
    auto& s = shot();
    if (s.pending) take(s);
    return s.error;
}

bool Screenshot::pending() { return shot().pending; }
double Screenshot::lastRasterSeconds() { return shot().seconds; }
void Screenshot::reset() { shot() = ShotState{}; }

}  // namespace moon::engine
