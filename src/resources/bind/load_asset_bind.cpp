// LoadAsset through the reflective lookup; it has no entry in the script tree.
#include "resources/bind/load_asset_bind.h"

#include "resources/load_asset.h"
#include "vellum/registry.h"

namespace moon::resources {

void bindLoadAsset(vellum::Registry& r) {
    using L = LoadAsset;
    r.defineClass<L>("LoadAsset")
        .function("New", [](const std::string& path) { return std::make_shared<L>(path); })
        .function("StarLoad", &L::StarLoad)
        .function("LoadWWW", &L::LoadWWW)
        .function("DeInit", &L::DeInit)
        .variable("m_sPath", &L::m_sPath)
        .variable("m_iCountRetry", &L::m_iCountRetry)
        .property("m_www", [](const L& l) { return l.m_www; });
}

}  // namespace moon::resources
