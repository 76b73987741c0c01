// Pictures as ImageMagick reads them: a PNG file's pixels through `convert FILE rgba:-` and its
// size through `identify`, so checks never rest on our own PNG writer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace moon::test {

inline std::string runCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Picture {
    int width = 0, height = 0;
    std::string bytes;
    // (x, y) from the top-left corner, as the file stores rows.
    Rgba at(int x, int y) const {
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        if (i + 4 > bytes.size()) return {-1, -1, -1, -1};
        auto u = [&](size_t k) { return int(static_cast<unsigned char>(bytes[i + k])); };
        return {u(0), u(1), u(2), u(3)};
    }
    // (x, y) from the bottom-left corner, as canvas pixels count.
    Rgba canvas(int x, int y) const { return at(x, height - 1 - y); }
};

// `extra` goes between the file and the output (for example "-grayscale Rec601Luma").
inline Picture readPicture(const std::string& png, const std::string& extra = "") {
    Picture p;
    std::string size = runCommand("identify -format '%w %h' '" + png + "'");
    if (std::sscanf(size.c_str(), "%d %d", &p.width, &p.height) != 2) return {};
    p.bytes = runCommand("convert '" + png + "' " + extra + " -depth 8 rgba:-");
    return p;
}

}  // namespace moon::test
