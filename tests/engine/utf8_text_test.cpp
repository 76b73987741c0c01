// Lenient UTF-8: well-formed text unchanged, one U+FFFD per byte that starts no valid sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/utf8_text.h"

using moon::engine::decodeUtf8;

namespace {

// Pushes hand-written byte strings through decodeUtf8 and compares the result with the text
// expected. Both tests go through decode, which copies the string into the byte vector the decoder
// takes. Valid input must come back as it went in, and broken input must show R at each rejected
// byte.
std::string decode(const std::string& raw) {
    std::vector<uint8_t> bytes(raw.begin(), raw.end());
    return decodeUtf8(bytes);
}

const std::string R = "\xEF\xBF\xBD";

}  // namespace

TEST(Utf8Text, WellFormedTextIsUnchanged) {
    for (std::string text : {"", "plain", "\xE4\xB8\xAD\xE6\x96\x87", "\xC2\xA9", "\xF0\x9F\x98\x80",
                             "\xF4\x8F\xBF\xBF", "\xEF\xBB\xBF" "bom kept"})
        EXPECT_EQ(decode(text), text);
}

TEST(Utf8Text, EachIllFormedByteBecomesOneReplacement) {
    // Some literals are split because a hex escape takes in every hex digit after it: "\x80b"
    // would be read as one escape, not as 0x80 and the letter b.
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"stray continuation", "a\x80" "b", "a" + R + "b"},
        {"two-byte overlong", "\xC0\xAF", R + R},
        {"three-byte overlong", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"never a lead byte", "\xF5\xFF", R + R},
        {"truncated at the end", "x\xE4\xB8", "x" + R + R},
        {"interrupted by ASCII", "\xE4" "A\xB8", R + "A" + R},
        {"valid after invalid", "\xFF\xE4\xB8\xAD", R + "\xE4\xB8\xAD"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.what;
}
