// US.T2D: one texture object read from its serialized file, in the layout of the file's
// engine version; image data stored in an external resource file is left unread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transcode/assets_file.h"

namespace moon::transcode::US {

class T2D {
public:
    // Reads the object at once; raises EndOfDataError when its data runs past the file's end.
    explicit T2D(const APD& asset);

    std::string n;
    int32_t a = 0;
    int32_t b = 0;
    int32_t tt = 0;
    int32_t image_data_size = 0;
    // Set when the data is inside the serialized file: its bytes in place, no copy.
    std::optional<SharedSpan> d;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string path;  // external resource file; empty when the data is inline

    int32_t m_CompleteImageSize = 0;
    bool m_MipMap = false;
    int32_t m_MipCount = 0;
    bool m_IsReadable = false;
    bool m_ReadAllowed = false;
    int32_t m_ImageCount = 0;
    int32_t m_TextureDimension = 0;
    int32_t m_FilterMode = 0;
    int32_t m_Aniso = 0;
    float m_MipBias = 0;
    int32_t m_WrapMode = 0;
    int32_t m_LightmapFormat = 0;
    int32_t m_ColorSpace = 0;
};

}  // namespace moon::transcode::US
