// Text size estimates and the mask's point test.
#include "engine/ui/visuals.h"

#include <algorithm>
#include <span>

#include "engine/object.h"
#include "engine/utf8_text.h"

namespace moon::engine {

namespace {
// Characters of the longest line and the line count, in code points.
std::pair<size_t, size_t> measure(const std::string& text) {
    auto b = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    size_t longest = 0, line = 0, lines = text.empty() ? 0 : 1;
    for (size_t i = 0; i < b.size();) {
        size_t n = std::max<size_t>(1, utf8SequenceLength(b, i));
        if (b[i] == '\n') {
            longest = std::max(longest, line);
            line = 0;
            ++lines;
        } else {
            ++line;
        }
        i += n;
    }
    return {std::max(longest, line), lines};
}
}  // namespace

float Text::preferredWidth() const { return float(measure(text).first) * float(fontSize) * 0.5f; }
float Text::preferredHeight() const { return float(measure(text).second) * float(fontSize); }

bool Mask::IsRaycastLocationValid(Vector2 point) const {
    auto* rt = gameObject()->GetComponent<RectTransform>();
    return rt && rt->rect.contains(point);
}

}  // namespace moon::engine
