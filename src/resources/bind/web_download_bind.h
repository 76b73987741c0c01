// Script registration of WebDownload.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::resources {
void bindWebDownload(vellum::Registry& r);
}  // namespace moon::resources
