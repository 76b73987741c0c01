// Number and text forms the information windows print, fixed so texts are the same on every
// machine and locale:
//   - fixed(v, n) ("F2", "F3"): the 32-bit float's exact value rounded to n decimals, ties
//     away from zero (1.125 → "1.13"; printf would give "1.12"); a minus sign only when a
//     non-zero digit remains;
//   - percent0(v) ("P0"): v × 100 rounded the same way to a whole number, then "%"
//     (0.5 → "50%", 0.125 → "13%");
//   - vectors: "(x, y)" and "(x, y, z)", each component fixed(c, 1);
//   - booleans: "True" / "False";
//   - cultureCompare: case is ignored first, then at the first letter differing only in case
//     lower case sorts before upper ("apple" < "banana" < "Banana"); letters are ASCII, other
//     bytes compare by value (UTF-8 keeps code point order).
#pragma once

#include <string>
#include <string_view>

#include "engine/math.h"

namespace moon::diagnostics {

std::string fixed(float value, int decimals);
std::string percent0(float value);
std::string vectorText(engine::Vector2 v);
std::string vectorText(engine::Vector3 v);
inline std::string boolText(bool b) { return b ? "True" : "False"; }
// Negative, zero or positive, as a three-way comparison.
int cultureCompare(std::string_view a, std::string_view b);

}  // namespace moon::diagnostics
