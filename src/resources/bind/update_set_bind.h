// Script registration of UpdateSet.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::resources {
void bindUpdateSet(vellum::Registry& r);
}  // namespace moon::resources
