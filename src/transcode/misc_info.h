// Misc.INFO, the result record of a transcode, and the list of sprite descriptions it carries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transcode/describe.h"

namespace moon::transcode {

// One dictionary per sprite object, in walk order.
struct DescriptionList {
    std::vector<DictionaryPtr> items;
};

struct MiscInfo {
    int32_t a = 0;
    int32_t b = 0;
    // flag true: the shared work buffer (its first a x b x num bytes are pixels); false: the
    // texture's stored image data, an array of exactly its length.
    std::shared_ptr<std::vector<uint8_t>> bytes;
    int32_t textureFormat = 0;
    std::shared_ptr<DescriptionList> list;
    bool flag = false;
};

}  // namespace moon::transcode
