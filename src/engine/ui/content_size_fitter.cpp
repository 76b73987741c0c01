// The fit and the re-apply announcement.
#include "engine/ui/content_size_fitter.h"

#include "engine/dispatch.h"

namespace moon::engine {

// Writes the fitted sizes first, then runs a copy of the callback, so one that reassigns
// onLayoutReapplied does not destroy itself while running.
bool ContentSizeFitter::SetLayout() {
    auto* rt = gameObject()->GetComponent<RectTransform>();
    if (!rt) return false;
    if (fitWidth) rt->rect.width = preferredWidth;
    if (fitHeight) rt->rect.height = preferredHeight;
    if (auto reapply = onLayoutReapplied) contain("onLayoutReapplied", this, [&] { reapply(rt); });
    return true;
}

}  // namespace moon::engine
