// Form encoding.
#include "engine/www_form.h"

namespace moon::engine {

namespace {
// Joins the fields in order as name=value pairs separated by '&', encoding both sides so that
// their own '&' and '=' cannot be taken for separators: "a b" with "1&2" gives a+b=1%262.
void encode(std::string& out, const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    // Unsigned, so bytes from 0x80 up shift to an index of 8 to 15 rather than a negative one.
    for (unsigned char c : s) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~';
        if (keep) out += char(c);
        else if (c == ' ') out += '+';
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}
}  // namespace

std::vector<uint8_t> WWWForm::data() const {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '&';
        encode(out, fields[i].first);
        out += '=';
        encode(out, fields[i].second);
    }
    return {out.begin(), out.end()};
}

}  // namespace moon::engine
