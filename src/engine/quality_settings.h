// Quality levels and the settings each sets, as scripts choose them. The stand-in's raster
// draws the same at every level and reads none of the rendering settings (they are kept and
// read back as set); vSyncCount is real: above 0 the player loop paces frames at the screen's
// 60 Hz divided by it, whatever the target frame rate says.
#pragma once

#include <string>
#include <vector>

namespace moon::engine {

class QualitySettings {
public:
    // "Very Low", "Low", "Medium", "High", "Very High", "Ultra"; the stand-in starts at "High".
    static const std::vector<std::string>& names();
    static int GetQualityLevel();
    // Switches to the level and sets its values (throws std::out_of_range outside names()).
    // The stand-in has no expensive changes to defer, so applyExpensiveChanges changes nothing.
    static void SetQualityLevel(int index, bool applyExpensiveChanges = true);

    // 0 (none) to 4 vertical blanks per frame; values outside are clamped.
    static int vSyncCount();
    static void setVSyncCount(int count);
    // Samples per pixel: 0, 2, 4 or 8; other values round down to one of them.
    static int antiAliasing();
    static void setAntiAliasing(int samples);
    // Per-pixel lights (at least 0), shadow distance (at least 0), level-of-detail bias (above 0),
    // texture size divisor as a power of two (0 full size to 3 an eighth).
    static int pixelLightCount();
    static void setPixelLightCount(int count);
    static float shadowDistance();
    static void setShadowDistance(float distance);
    static float lodBias();
    static void setLodBias(float bias);
    static int masterTextureLimit();
    static void setMasterTextureLimit(int limit);

    // The frame rate the player loop paces at: 60 / vSyncCount, else the target (60 when unset).
    static double pacedFrameRate(int targetFrameRate);

    static void reset();
};

}  // namespace moon::engine
