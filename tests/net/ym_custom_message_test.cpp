// YmCustomMessage's binary form and Base64 text: the bytes for known records, length
// prefixes, a cross-check with coreutils base64 both ways, and Read of good and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "net/base64.h"
#include "net/ym_custom_message.h"
#include "platform/chat_fixture.h"

namespace moon::net::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::chat::testing::shell;

// Sets every text, so an empty argument becomes an empty string and not an unset one. Write throws
// on an unset text, so a test that wants one calls reset() on the field afterwards.
YmCustomMessage record(uint8_t channel, std::string account, std::string name, uint8_t vip, std::string guild,
                       std::string team) {
    YmCustomMessage m;
    m.chatChannel = channel;
    m.accountId = std::move(account);
    m.sendName = std::move(name);
    m.vipLv = vip;
    m.guildName = std::move(guild);
    m.teamId = std::move(team);
    return m;
}

// Two uppercase digits per byte with one space between, so n bytes give 3n - 1 characters, and no
// bytes give an empty string.
std::string hex(const Bytes& b) {
    std::string s;
    for (uint8_t x : b) s += fmt::format("{:02X} ", x);
    if (!s.empty()) s.pop_back();
    return s;
}

TEST(YmCustomMessage, KnownRecordsAndLengthPrefixes) {
    YmCustomMessage m = record(1, "a", "", 0, "", "");
    // The seven bytes are channel 1, length 1, 'a', then four zeros: the lengths of the empty
    // sendName, guildName and teamId, with vipLv between the first two. Seven is one more than a
    // multiple of three, hence the two '=' signs.
    EXPECT_EQ(m.Write(), "AQFhAAAAAA==");
    EXPECT_EQ(hex(m.getBytes()), "01 01 61 00 00 00 00");
    EXPECT_EQ(hex(m.getBytes()), "01 01 61 00 00 00 00");  // the position went back to the start

    struct Case {
        size_t length;
        const char* prefix;
    };
    // A prefix holds seven bits of the length per byte, lowest first, and bit 7 says another byte
    // follows. 200 is 72 + 1 * 128, so it is 0x48 with bit 7 set, C8, then 01. The cases sit on
    // both sides of the one-to-two and two-to-three byte steps.
    for (Case k : {Case{0, "00"}, Case{1, "01"}, Case{127, "7F"}, Case{128, "80 01"}, Case{200, "C8 01"},
                   Case{16383, "FF 7F"}, Case{16384, "80 80 01"}, Case{2097152, "80 80 80 01"}}) {
        SCOPED_TRACE(k.length);
        YmCustomMessage r = record(7, std::string(k.length, 'q'), "", 9, "", "");
        // getBytes throws until something has been written, so Write has to come first even though
        // its text is not used here.
        r.Write();
        Bytes b = r.getBytes();
        std::string p = k.prefix;
        // The prefix text takes three characters per byte less the last space: "80 01" is 5
        // characters, and (5 + 1) / 3 is 2.
        size_t prefixBytes = (p.size() + 1) / 3;
        // One channel byte, the prefix, the text, then four bytes for sendName's length, vipLv,
        // guildName's length and teamId's length. This is an ASSERT because the lines below index
        // into b and would run past a shorter one.
        ASSERT_EQ(b.size(), 1 + prefixBytes + k.length + 4);
        EXPECT_EQ(hex(Bytes(b.begin() + 1, b.begin() + 1 + std::ptrdiff_t(prefixBytes))), p);
        // The last + 1 steps over the zero length byte of the empty sendName.
        EXPECT_EQ(b[1 + prefixBytes + k.length + 1], 9);  // vipLv right after the text
    }
    // Lengths count UTF-8 bytes: "é" is 2, "中" is 3, an emoji 4.
    YmCustomMessage u = record(0, "\xC3\xA9", "\xE4\xB8\xAD", 0, "\xF0\x9F\x98\x80", "");
    u.Write();
    EXPECT_EQ(hex(u.getBytes()), "00 02 C3 A9 03 E4 B8 AD 00 04 F0 9F 98 80 00");
}

TEST(YmCustomMessage, UnsetTextsAndBw) {
    YmCustomMessage m;
    EXPECT_FALSE(m.accountId.has_value());
    EXPECT_FALSE(m.errorState);
    EXPECT_EQ(m.bw, nullptr);
    // A message that was never written has no writer in bw, so there are no bytes to give.
    EXPECT_THROW(m.getBytes(), std::logic_error);
    // Each pass unsets one text and leaves the other three set, so the exception must name that
    // very field.
    for (const char* field : {"accountId", "sendName", "guildName", "teamId"}) {
        YmCustomMessage r = record(1, "a", "b", 2, "c", "d");
        std::string f = field;
        if (f == "accountId") r.accountId.reset();
        if (f == "sendName") r.sendName.reset();
        if (f == "guildName") r.guildName.reset();
        if (f == "teamId") r.teamId.reset();
        try {
            r.Write();
            ADD_FAILURE() << "Write with " << f << " unset";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
        }
        // The failed Write leaves bw null, so a half-written record is never left behind for
        // getBytes.
        EXPECT_EQ(r.bw, nullptr);
    }
    // Six zero bytes are 48 bits, which make eight 'A' characters with no padding.
    YmCustomMessage empty = record(0, "", "", 0, "", "");
    EXPECT_EQ(empty.Write(), "AAAAAAAA");  // the empty text counts as set
}

TEST(YmCustomMessage, Base64AgreesWithCoreutilsBothWays) {
    namespace fs = std::filesystem;
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/moon-b64-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    // The records are 7, 33, 16594, 6 and 8 bytes long, so the remainders by three cover two, zero
    // and one padding signs. The 200 and 16384 byte texts also bring in two and three byte
    // prefixes.
    const YmCustomMessage cases[] = {
        record(1, "a", "", 0, "", ""),
        record(255, "account-42", "\xE7\x8E\xA9\xE5\xAE\xB6", 12, "guild", "team-9"),
        record(3, std::string(200, 'z'), std::string(16384, 'y'), 0, "g", ""),
        record(0, "", "", 0, "", ""),
        record(0, "x", "", 0, "", "y"),
    };
    for (YmCustomMessage m : cases) {
        std::string ours = m.Write();
        Bytes bytes = m.getBytes();
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before base64 opens the file.
        std::ofstream(dir / "bytes", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // -w 0 turns off the line breaks and the final newline that base64 adds by default; either
        // would make the comparison fail.
        std::string theirs = shell("base64 -w 0 '" + (dir / "bytes").string() + "'");
        EXPECT_EQ(ours, theirs);
        std::ofstream(dir / "text") << ours;
        shell("base64 -d '" + (dir / "text").string() + "' > '" + (dir / "decoded").string() + "'");
        std::ifstream in(dir / "decoded", std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), bytes);

        YmCustomMessage back;
        // Read gets the text made by coreutils, so it is checked without relying on the class's
        // own encoder.
        back.Read(theirs);
        EXPECT_FALSE(back.errorState);
        EXPECT_EQ(back.chatChannel, m.chatChannel);
        EXPECT_EQ(back.accountId, m.accountId);
        EXPECT_EQ(back.sendName, m.sendName);
        EXPECT_EQ(back.vipLv, m.vipLv);
        EXPECT_EQ(back.guildName, m.guildName);
        EXPECT_EQ(back.teamId, m.teamId);
    }
    fs::remove_all(dir);
}

TEST(YmCustomMessage, ReadOutcomes) {
    // Every field has a value that differs from the input, so the result shows which fields Read
    // had assigned before it stopped.
    const YmCustomMessage before = record(9, "old-account", "old-name", 8, "old-guild", "old-team");
    struct Case {
        const char* name;
        Bytes data;  // encoded to Base64 for the call
        bool error;
        YmCustomMessage after;
    };
    // Read assigns fields as it goes, and an error keeps those already read. In "length past the
    // end" channel 2 is stored, then accountId asks for 5 bytes with 2 left and keeps its old
    // value. FF FF FF FF 07 is 28 one bits plus 7 << 28, which is 2^31-1; a last byte of 08 goes
    // over it.
    const Case cases[] = {
        {"round trip", {5, 1, 'b', 2, 'c', 'd', 7, 0, 1, 'e'}, false, record(5, "b", "cd", 7, "", "e")},
        {"AQFh: too short after accountId", {1, 1, 'a'}, true, record(1, "a", "old-name", 8, "old-guild", "old-team")},
        {"empty", {}, true, before},
        {"length past the end", {2, 5, 'a', 'b'}, true, record(2, "old-account", "old-name", 8, "old-guild", "old-team")},
        {"fifth prefix byte with bit 7", {3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, true,
         record(3, "old-account", "old-name", 8, "old-guild", "old-team")},
        {"prefix above 2^31-1", {4, 0xFF, 0xFF, 0xFF, 0xFF, 0x08}, true,
         record(4, "old-account", "old-name", 8, "old-guild", "old-team")},
        {"prefix of 2^31-1, no bytes", {4, 0xFF, 0xFF, 0xFF, 0xFF, 0x07}, true,
         record(4, "old-account", "old-name", 8, "old-guild", "old-team")},
        {"prefix cut short", {6, 0x80}, true, record(6, "old-account", "old-name", 8, "old-guild", "old-team")},
        {"ill-formed UTF-8", {0, 3, 0xFF, 'o', 0xC3, 0, 0, 0, 0}, false, record(0, "\xEF\xBF\xBDo\xEF\xBF\xBD", "", 0, "", "")},
        {"five-byte prefix that fits", {1, 0x81, 0x80, 0x80, 0x80, 0x00, 'z', 0, 0, 0, 0}, false,
         record(1, "z", "", 0, "", "")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        YmCustomMessage m = before;
        m.Read(base64Encode(k.data));
        EXPECT_EQ(m.errorState, k.error);
        EXPECT_EQ(m.chatChannel, k.after.chatChannel);
        EXPECT_EQ(m.accountId, k.after.accountId);
        EXPECT_EQ(m.sendName, k.after.sendName);
        EXPECT_EQ(m.vipLv, k.after.vipLv);
        EXPECT_EQ(m.guildName, k.after.guildName);
        EXPECT_EQ(m.teamId, k.after.teamId);
    }
    // errorState stays set through a later good Read.
    YmCustomMessage m = before;
    m.Read("AQFh");
    ASSERT_TRUE(m.errorState);
    // These six bytes are a complete record, and accountId below shows that it was read. To judge
    // a single text by errorState, start from a message whose flag is still clear.
    m.Read(base64Encode(Bytes{1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(m.errorState);
    EXPECT_EQ(m.accountId, "");
}

TEST(YmCustomMessage, ReadRefusesWhatIsNotStandardBase64AndChangesNothing) {
    const char* bad[] = {
        "AQFh AAAAAA==",   // a space
        "AQFhAAAA\nAA==",  // a line break
        "AQFhAAAAAA",      // padding missing
        "AQFhAAAAAA=",     // padding short
        "AQFhAAAAA===",    // too much padding
        "AQ=hAAAAAA==",    // padding inside
        "-_FhAAAAAA==",    // the URL-safe alphabet
        "AQFh*AAAAA==",    // outside every alphabet
        "AQFhAAAAAA==\n",  // a trailing line break
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        YmCustomMessage m = record(9, "keep", "keep", 9, "keep", "keep");
        // Text that is not Base64 is reported by this exception before any field changes.
        // Well-formed Base64 with bad bytes inside sets errorState instead.
        EXPECT_THROW(m.Read(std::string(text)), std::invalid_argument);
        EXPECT_FALSE(m.errorState);
        EXPECT_EQ(m.chatChannel, 9);
        EXPECT_EQ(m.accountId, "keep");
    }
    YmCustomMessage m;
    EXPECT_THROW(m.Read(std::nullopt), std::invalid_argument);
    // No bytes is a valid decoding, so the result must test true and not look like a refusal.
    EXPECT_TRUE(base64Decode(""));
    EXPECT_EQ(*base64Decode("AQFhAAAAAA=="), (Bytes{1, 1, 0x61, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace moon::net::testing
