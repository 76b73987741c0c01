// Script registration of FileUtils and Util.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::resources {
void bindFileUtils(vellum::Registry& r);
void bindUtil(vellum::Registry& r);
}  // namespace moon::resources
