// Script values as text for log lines: one value as the script's tostring gives it, and several
// joined by tabs the way print joins them.
#pragma once

#include <optional>
#include <string>

#include "vellum/convert.h"

namespace moon::vellum {

// tostring(v), or none when tostring fails or gives no string.
std::optional<std::string> toText(StackValue v);

// The values joined by tabs, each as tostring gives it (its type name when that fails).
std::string joinedText(Varargs args);

}  // namespace moon::vellum
