// YmCustomMessage.Read on outside text. Byte 0 chooses the form of the rest of the input:
//   even  the rest is the Base64 text itself (mostly refused, the record left unchanged)
//   odd   the rest is the decoded record bytes, given to Read as their Base64 text
// Whatever Read accepts must leave a record that Write turns back into a text Read restores
// exactly; a refused text must change nothing.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "net/base64.h"
#include "net/ym_custom_message.h"

namespace {

using moon::net::YmCustomMessage;

void require(bool ok) {
    if (!ok) __builtin_trap();
}

bool same(const YmCustomMessage& a, const YmCustomMessage& b) {
    return a.chatChannel == b.chatChannel && a.accountId == b.accountId && a.sendName == b.sendName &&
           a.vipLv == b.vipLv && a.guildName == b.guildName && a.teamId == b.teamId && a.errorState == b.errorState;
}

YmCustomMessage seeded() {
    YmCustomMessage m;
    m.chatChannel = 9;
    m.accountId = "before";
    m.sendName = "";
    m.vipLv = 3;
    m.guildName = "g";
    m.teamId = "t";
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text;
    if (data[0] & 1) text = moon::net::base64Encode({data + 1, size - 1});
    else text.assign(reinterpret_cast<const char*>(data + 1), size - 1);

    YmCustomMessage m = seeded();
    const YmCustomMessage before = m;
    try {
        m.Read(text);
    } catch (const std::exception&) {
        require(same(m, before));
        require(!moon::net::base64Decode(text));
        return 0;
    }
    require(moon::net::base64Decode(text).has_value());
    if (m.errorState) return 0;
    // Every text is set now: the record writes, and the text reads back to the same record.
    const std::string written = m.Write();
    YmCustomMessage back;
    back.Read(written);
    require(same(back, m));
    require(back.Write() == written);
    return 0;
}
