// Screen size.
#include "engine/screen.h"

#include <stdexcept>

namespace moon::engine {
namespace {
// Holds one process-wide size that starts at the defaults and tests points against it. setSize
// checks both sides before writing either, so a refused call changes nothing.
struct ScreenState {
    int width = Screen::kDefaultWidth;
    int height = Screen::kDefaultHeight;
};
ScreenState& screen() {
    static ScreenState s;
    return s;
}
}  // namespace

int Screen::width() { return screen().width; }
int Screen::height() { return screen().height; }

void Screen::setSize(int width, int height) {
    if (width < 1 || height < 1) throw std::invalid_argument("screen size must be at least 1 x 1 pixels");
    screen().width = width;
    screen().height = height;
}

void Screen::reset() { screen() = {}; }

// The upper edges are exclusive: at width 1920, x = 1919.5 is inside and x = 1920 is not. NaN
// fails the comparisons and counts as outside.
bool Screen::contains(float x, float y) { return x >= 0 && y >= 0 && x < float(width()) && y < float(height()); }

}  // namespace moon::engine
