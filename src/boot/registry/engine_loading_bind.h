// Script registration of the engine's loading types the bootstrap uses: asset bundles and the
// URL fetch ("WWW").
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::boot {
void bindEngineLoading(vellum::Registry& r);
}
