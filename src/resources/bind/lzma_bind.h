// Script registration of LZMA and LzmaHelper; both are reached through the reflective lookup
// (Vellum.GetType("LZMA")), not the script tree.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::resources {
void bindLzma(vellum::Registry& r);
void bindLzmaHelper(vellum::Registry& r);
}  // namespace moon::resources
