// Texture object layout by engine version.
#include "transcode/texture2d.h"

namespace moon::transcode::US {

// Reads one texture object from its serialized file field by field in stored order, with the
// file's major and minor version choosing which fields are read, so a wrong branch would shift all
// the reads after it.
T2D::T2D(const APD& asset) {
    AF& file = *asset.sourceFile;
    EndianBinaryReader& r = file.a_Stream;
    const int32_t major = file.versionAt(0);
    const int32_t minor = file.versionAt(1);
    r.Position(asset.Offset);
    if (file.platform == -2) {
        r.ReadInt32();
        PPtrHelpers::ReadPPtr(file);
        PPtrHelpers::ReadPPtr(file);
    }
    n = r.ReadAlignedString(r.ReadInt32());
    a = r.ReadInt32();
    b = r.ReadInt32();
    m_CompleteImageSize = r.ReadInt32();
    tt = r.ReadInt32();
    // Version 5.1 reads a flag here and 5.2 a count; the member not read keeps its default.
    if (major < 5 || (major == 5 && minor < 2)) m_MipMap = r.ReadBoolean();
    else m_MipCount = r.ReadInt32();
    m_IsReadable = r.ReadBoolean();
    m_ReadAllowed = r.ReadBoolean();
    r.AlignStream(4);
    m_ImageCount = r.ReadInt32();
    m_TextureDimension = r.ReadInt32();
    m_FilterMode = r.ReadInt32();
    m_Aniso = r.ReadInt32();
    m_MipBias = r.ReadSingle();
    m_WrapMode = r.ReadInt32();
    if (major == 2017) r.Skip(8);
    if (major > 2) {
        m_LightmapFormat = r.ReadInt32();
        if (major > 3 || minor > 4) m_ColorSpace = r.ReadInt32();
    }
    image_data_size = r.ReadInt32();
    // Zero inline bytes in 5.3 or later means that an offset, size and path follow.
    if (image_data_size == 0 && ((major == 5 && minor > 2) || major > 5)) {
        offset = r.ReadUInt32();
        size = r.ReadUInt32();
        image_data_size = static_cast<int32_t>(size);
        path = r.ReadAlignedString(r.ReadInt32());
    }
    // With a path set, d stays empty, and passTexture throws on that.
    if (path.empty()) d = r.ReadShared(image_data_size);
}

}  // namespace moon::transcode::US
