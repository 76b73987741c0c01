// YmCustomMessage's binary form: writer, reader and the Base64 text around them.
#include "net/ym_custom_message.h"

#include <span>
#include <stdexcept>
#include <string_view>

#include "engine/utf8_text.h"
#include "net/base64.h"

namespace moon::net {
namespace {

// Turns a record of two bytes and four texts into length-prefixed binary wrapped in Base64, and
// back. Write fills a fresh stream, keeps it in bw and takes its result from getBytes, which
// copies from the read position and then rewinds. Read decodes the Base64 and walks the bytes with
// a Reader, stopping at the first field that does not fit. Writing and reading must keep the same
// field order, because nothing in the bytes names a field.
void writeString(std::vector<uint8_t>& out, const std::string& text) {
    // The length is taken after this repair, since replacing an ill-formed byte by U+FFFD (three
    // bytes) changes it.
    const std::string utf8 = engine::decodeUtf8({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    if (utf8.size() > YmCustomMessage::kMaxLength) throw std::length_error("YmCustomMessage.Write: a text is too long");
    uint32_t n = uint32_t(utf8.size());
    // A length of 300 (0x12C) goes out as AC 02: the low seven bits with bit 7 set, then 300 >> 7
    // = 2.
    while (n >= 0x80) {
        out.push_back(uint8_t(n | 0x80));
        n >>= 7;
    }
    out.push_back(uint8_t(n));
    out.insert(out.end(), utf8.begin(), utf8.end());
}

const std::string& required(const std::optional<std::string>& field, const char* name) {
    if (!field) throw std::invalid_argument(std::string("YmCustomMessage.Write: ") + name + " is nil");
    return *field;
}

// Reads forward through the decoded bytes; every read reports whether it fitted.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool byte(uint8_t& out) {
        if (pos_ >= bytes_.size()) return false;
        out = bytes_[pos_++];
        return true;
    }
    bool string(std::optional<std::string>& out) {
        uint32_t length = 0;
        for (int i = 0;; ++i) {
            uint8_t b;
            if (!byte(b)) return false;
            // The fifth byte lands at bit 28 and may fill bits 28 to 30, so it is tested before
            // the shift.
            if (i == YmCustomMessage::kMaxPrefixBytes - 1) {
                if (b & 0x80) return false;  // a sixth byte would follow
                if (b > 0x07) return false;  // above 2^31 - 1
                length |= uint32_t(b) << 28;
                break;
            }
            length |= uint32_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) break;
        }
        // Comparing with what is left avoids a sum that could wrap; pos_ never passes the size, so
        // the subtraction cannot.
        if (length > bytes_.size() - pos_) return false;
        out = engine::decodeUtf8(bytes_.subspan(pos_, length));
        pos_ += length;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace

std::string YmCustomMessage::Write() {
    // Every text is checked before anything changes, so a refused Write keeps the old writer.
    const std::string& account = required(accountId, "accountId");
    const std::string& name = required(sendName, "sendName");
    const std::string& guild = required(guildName, "guildName");
    const std::string& team = required(teamId, "teamId");
    auto writer = std::make_shared<YmCustomMessageWriter>();
    std::vector<uint8_t>& s = writer->stream;
    s.reserve(8 + account.size() + name.size() + guild.size() + team.size());
    s.push_back(chatChannel);
    writeString(s, account);
    writeString(s, name);
    s.push_back(vipLv);
    writeString(s, guild);
    writeString(s, team);
    // bw is replaced, not refilled, so whoever still holds the previous writer keeps its bytes.
    bw = writer;
    bw->position = 0;
    return base64Encode(getBytes());
}

std::vector<uint8_t> YmCustomMessage::getBytes() {
    if (!bw) throw std::logic_error("YmCustomMessage.getBytes: nothing has been written (bw is nil)");
    std::vector<uint8_t> out(bw->stream.size());
    if (bw->position < bw->stream.size())
        std::copy(bw->stream.begin() + std::ptrdiff_t(bw->position), bw->stream.end(), out.begin());
    bw->position = 0;
    return out;
}

void YmCustomMessage::Read(const std::optional<std::string>& data) {
    if (!data) throw std::invalid_argument("YmCustomMessage.Read: data is nil");
    std::optional<std::vector<uint8_t>> bytes = base64Decode(*data);
    if (!bytes) throw std::invalid_argument("YmCustomMessage.Read: data is not Base64 text");
    Reader in(*bytes);
    // && runs left to right and stops at the first failure. Bytes left over after teamId are
    // ignored.
    bool ok = in.byte(chatChannel) && in.string(accountId) && in.string(sendName) && in.byte(vipLv) &&
              in.string(guildName) && in.string(teamId);
    if (!ok) errorState = true;
}

}  // namespace moon::net
