// Exact decimal rounding of floats, and the culture-like text order.
#include "diagnostics/number_format.h"

#include <cmath>
#include <cstdio>

namespace moon::diagnostics {

namespace {

// The exact decimal digits of |value| (a float widens to double without loss, and glibc
// prints a double's exact expansion), rounded half away from zero to `decimals` places.
std::string roundedDigits(double magnitude, int decimals, bool& nonZero) {
    // A float's exact value has at most 149 fractional digits; 160 keeps every one.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.160f", magnitude);
    std::string s = buf;
    const size_t dot = s.find('.');
    std::string intPart = s.substr(0, dot);
    std::string frac = s.substr(dot + 1);
    const bool roundUp = frac[size_t(decimals)] >= '5';  // the digits after it only matter for ties, which go up
    std::string digits = intPart + frac.substr(0, size_t(decimals));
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
        if (digits.empty() || (i == 0 && digits[0] == '0')) digits.insert(digits.begin(), '1');
    }
    nonZero = digits.find_first_not_of('0') != std::string::npos;
    const size_t intDigits = digits.size() - size_t(decimals);
    std::string out = digits.substr(0, intDigits);
    if (decimals > 0) out += "." + digits.substr(intDigits);
    return out;
}

}  // namespace

std::string fixed(float value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (decimals < 0) decimals = 0;
    bool nonZero = false;
    std::string digits = roundedDigits(std::fabs(double(value)), decimals, nonZero);
    return (std::signbit(value) && nonZero ? "-" : "") + digits;
}

std::string percent0(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // value × 100 is exact in double (24 + 7 significant bits).
    const double scaled = double(value) * 100.0;
    bool nonZero = false;
    std::string digits = roundedDigits(std::fabs(scaled), 0, nonZero);
    return (std::signbit(scaled) && nonZero ? "-" : "") + digits + "%";
}

std::string vectorText(engine::Vector2 v) { return "(" + fixed(v.x, 1) + ", " + fixed(v.y, 1) + ")"; }

std::string vectorText(engine::Vector3 v) {
    return "(" + fixed(v.x, 1) + ", " + fixed(v.y, 1) + ", " + fixed(v.z, 1) + ")";
}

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
