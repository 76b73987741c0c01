// Any bytes as an input file: either events whose numbers are usable (frames from 0, finite
// coordinates) or an InputScriptError naming a line that exists; nothing else may escape.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& e : moon::engine::parseInputScript(text)) {
            if (e.frame < 0 || !std::isfinite(e.x) || !std::isfinite(e.y)) std::abort();
            if (e.action != moon::engine::InputAction::Text && !e.text.empty()) std::abort();
        }
    } catch (const moon::engine::InputScriptError& err) {
        size_t lines = 1;
        for (char c : text) lines += c == '\n';
        if (err.line < 1 || size_t(err.line) > lines) std::abort();
    }
    return 0;
}
