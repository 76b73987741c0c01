// RawGraphic as scripts see it: a component (equality, no New) with its four fields, the
// read-only main texture, Rebuild and UpdateMesh.
#include "presentation/bind/raw_graphic_bind.h"

#include "presentation/raw_graphic.h"
#include "vellum/registry.h"

namespace moon::presentation {

void bindRawGraphic(vellum::Registry& r) {
    using G = RawGraphic;
    r.defineClass<G, engine::MaskableGraphic>("RawGraphic")
        .method("Rebuild", [](G& g, int update) { g.RebuildFromScript(update); })
        .method("UpdateMesh", [](G& g) { g.UpdateMesh(); })
        .variable("mesh", &G::mesh)
        .variable("texture", &G::texture)
        .variable("vertices", &G::vertices)
        .variable("uv", &G::uv)
        .property("mainTexture", [](const G& g) { return g.mainTexture(); });
}

}  // namespace moon::presentation
