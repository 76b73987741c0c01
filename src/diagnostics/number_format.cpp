// Exact decimal rounding of floats, and the culture-like text order.
#include "diagnostics/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace moon::diagnostics {

namespace {

// The exact decimal digits of |value| (a float widens to double without loss, and glibc
// prints a double's exact expansion), rounded half away from zero to `decimals` places.
std::string roundedDigits(double magnitude, int decimals, bool& nonZero) {
    // A float's exact value has at most 149 fractional digits; 160 keeps every one.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.160f", magnitude);
    const std::string_view s = buf;
    const size_t dot = s.find('.');
    std::string digits;
    digits.reserve(dot + size_t(decimals) + 1);
    digits.append(s.substr(0, dot));
    digits.append(s.substr(dot + 1, size_t(decimals)));
    // The digits after the first dropped one only matter for ties, and ties go up anyway.
    const bool roundUp = s[dot + 1 + size_t(decimals)] >= '5';
    if (roundUp) {
        size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
                continue;
            }
            ++digits[i];
            break;
        }
        if (i == 0 && digits[0] == '0') digits.insert(digits.begin(), '1');
    }
    nonZero = digits.find_first_not_of('0') != std::string::npos;
    const size_t intDigits = digits.size() - size_t(decimals);
    std::string out;
    out.reserve(digits.size() + 1);
    out.append(digits, 0, intDigits);
    if (decimals > 0) {
        out.push_back('.');
        out.append(digits, intDigits, std::string::npos);
    }
    return out;
}

}  // namespace

std::string fixed(float value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    decimals = std::clamp(decimals, 0, 100);
    bool nonZero = false;
    std::string digits = roundedDigits(std::fabs(double(value)), decimals, nonZero);
    if (std::signbit(value) && nonZero) digits.insert(digits.begin(), '-');
    return digits;
}

std::string percent0(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // value × 100 is exact in double (24 + 7 significant bits).
    const double scaled = double(value) * 100.0;
    bool nonZero = false;
    std::string digits = roundedDigits(std::fabs(scaled), 0, nonZero);
    if (std::signbit(scaled) && nonZero) digits.insert(digits.begin(), '-');
    digits.push_back('%');
    return digits;
}

namespace {

std::string components(std::initializer_list<float> values) {
    std::string out(1, '(');
    for (float v : values) {
        if (out.size() > 1) out.append(", ");
        out.append(fixed(v, 1));
    }
    out.push_back(')');
    return out;
}

}  // namespace

std::string vectorText(engine::Vector2 v) { return components({v.x, v.y}); }

std::string vectorText(engine::Vector3 v) { return components({v.x, v.y, v.z}); }

int cultureCompare(std::string_view a, std::string_view b) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : int(c); };
    const size_t n = std::min(a.size(), b.size());
    int caseOrder = 0;  // first difference in case only: lower before upper
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        if (fold(ca) != fold(cb)) return fold(ca) < fold(cb) ? -1 : 1;
        if (ca != cb && caseOrder == 0) caseOrder = ca > cb ? -1 : 1;  // 'a' (97) > 'A' (65): lower first
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return caseOrder;
}

}  // namespace moon::diagnostics
