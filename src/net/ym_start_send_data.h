// YmStartSendData: what the chat bridge hands to scripts when an own voice message has
// started sending. A plain record; scripts may also make and fill one.
#pragma once

#include <cstdint>
#include <string>

namespace moon::net {

struct YmStartSendData {
    uint64_t requestID = 0;
    int32_t errorcode = 0;
    std::string strText;
    std::string strAudioPath;
    int32_t duration = 0;
};

}  // namespace moon::net
