// Character-by-character insertion with validation and the character limit.
#include "engine/ui/input_field.h"

#include <span>

#include "engine/utf8_text.h"

namespace moon::engine {

namespace {
// Code points of valid UTF-8 text.
std::vector<uint32_t> codePoints(const std::string& valid) {
    auto b = std::span(reinterpret_cast<const uint8_t*>(valid.data()), valid.size());
    std::vector<uint32_t> out;
    for (size_t i = 0; i < b.size();) {
        size_t n = utf8SequenceLength(b, i);
        // The lead byte of a longer sequence holds 7 - n payload bits: for n = 3 the mask is 0xFF
        // >> 4 = 0x0F, its low four bits.
        uint32_t cp = n == 1 ? b[i] : b[i] & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}
// Does the content type take ch at position pos of text?
bool typeAccepts(InputField::ContentType type, const std::string& text, int pos, int ch) {
    bool digit = ch >= '0' && ch <= '9';
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    switch (type) {
        case InputField::ContentType::Standard: return true;
        case InputField::ContentType::IntegerNumber: return digit || (ch == '-' && pos == 0);
        case InputField::ContentType::DecimalNumber:
            // A minus sign is taken only as the first character, a point anywhere but only once.
            return digit || (ch == '-' && pos == 0) || (ch == '.' && text.find('.') == std::string::npos);
        case InputField::ContentType::Alphanumeric: return digit || letter;
        case InputField::ContentType::Pin: return digit;
    }
    return true;
}
}  // namespace

int InputField::characterCount() const { return int(codePoints(text).size()); }

void InputField::Append(const std::string& typed) {
    std::string valid = decodeUtf8(std::span(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
    bool changed = false;
    // Counted once and then kept in step with the insertions, so the loop need not decode the
    // whole text for each character.
    int count = characterCount();
    for (uint32_t cp : codePoints(valid)) {
        if (characterLimit > 0 && count >= characterLimit) break;
        int ch = int(cp);
        // The callback is copied, so a validator that replaces onValidateInput does not destroy
        // itself while running. With a validator set, contentType is not consulted.
        if (auto validate = onValidateInput) {
            // A raising validator drops the character.
            if (!contain("onValidateInput", this, [&] { ch = validate(text, count, ch); })) ch = 0;
        } else if (!typeAccepts(contentType, text, count, ch)) {
            ch = 0;
        }
        // Surrogates and values past 0x10FFFF are no encodable characters; a dropped character
        // does not use up the limit.
        if (ch <= 0 || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) continue;
        appendUtf8(text, uint32_t(ch));
        ++count;
        changed = true;
    }
    // Announced once per call, however many characters went in.
    if (changed) onValueChanged.Invoke(text);
}

}  // namespace moon::engine
