// YmCustomMessage: sender details that scripts turn into a Base64 text and back.
//
// Binary form, little-endian, no header or padding:
//   chatChannel  1 byte
//   accountId    string
//   sendName     string
//   vipLv        1 byte
//   guildName    string
//   teamId       string
// A string is its UTF-8 byte length as an unsigned base-128 number (low 7 bits first, bit 7
// set when another byte follows, 1 to 5 bytes), then the bytes. The empty string is one 0.
//
//   YmCustomMessage m;
//   m.chatChannel = 1; m.accountId = "a"; m.sendName = m.guildName = m.teamId = "";
//   m.Write();           // "AQFhAAAAAA==" (01 01 61 00 00 00 00)
//   m.Read("AQFh");      // chatChannel 1, accountId "a", then too short: errorState
//
// Texts start unset (none); Write refuses an unset one, naming it. Texts are written as UTF-8
// and read as UTF-8 with every ill-formed sequence replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moon::net {

// The stream Write wrote, with its read position (getBytes reads from it). Scripts see it as
// an opaque object they may keep, copy to another record, or clear.
struct YmCustomMessageWriter {
    std::vector<uint8_t> stream;
    size_t position = 0;
};

class YmCustomMessage {
public:
    uint8_t chatChannel = 0;
    std::optional<std::string> accountId;
    std::optional<std::string> sendName;
    uint8_t vipLv = 0;
    std::optional<std::string> guildName;
    std::optional<std::string> teamId;
    bool errorState = false;
    std::shared_ptr<YmCustomMessageWriter> bw;  // the writer of the last Write

    // Encodes the six fields with a new writer (kept in bw); the Base64 text of its bytes.
    std::string Write();
    // The bytes of bw's stream, read from its position; the position goes back to 0.
    std::vector<uint8_t> getBytes();
    // Decodes Base64 data and reads the six fields in order, storing each as it is read. Text
    // that is not Base64 fails with an error and changes nothing. A read past the end or a
    // bad length prefix sets errorState and stops; fields read before keep their new values.
    // Read never clears errorState.
    void Read(const std::optional<std::string>& data);

    // The longest length prefix and the largest length it may give.
    static constexpr int kMaxPrefixBytes = 5;
    static constexpr uint32_t kMaxLength = 0x7FFFFFFF;
};

}  // namespace moon::net
