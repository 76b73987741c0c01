// Script registration of RawGraphic.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::presentation {
void bindRawGraphic(vellum::Registry& r);
}  // namespace moon::presentation
