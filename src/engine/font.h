// Fonts as loaded assets: a family name, a default size and the face file's bytes. Drawing
// goes through the raster's own faces (raster/fonts.h); these exist so that loading, listing
// and memory views see the fonts a game loads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/object.h"

namespace moon::engine {

class Font : public Object {
public:
    // A font owned by the world holding a copy of the face bytes (may be empty: an engine
    // font that names a system face).
    static Font* Create(std::string name, std::vector<std::string> fontNames, int fontSize,
                        std::span<const uint8_t> faceData = {});

    const std::vector<std::string>& fontNames() const { return fontNames_; }
    int fontSize() const { return fontSize_; }
    std::span<const uint8_t> faceData() const { return faceData_; }

    // Record + name + the family names + the face bytes.
    int64_t runtimeMemorySize() const override;

private:
    Font() = default;
    std::vector<std::string> fontNames_;
    int fontSize_ = 0;
    std::vector<uint8_t> faceData_;
};

}  // namespace moon::engine
