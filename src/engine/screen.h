// The screen: its size in pixels (x right, y up, origin at the lower-left corner).
#pragma once

namespace moon::engine {

class Screen {
public:
    static constexpr int kDefaultWidth = 1920;
    static constexpr int kDefaultHeight = 1080;

    static int width();
    static int height();
    // Sizes below one pixel are refused (std::invalid_argument).
    static void setSize(int width, int height);
    static void reset();
    static bool contains(float x, float y);
};

}  // namespace moon::engine
