// LoadAsset as scripts reach it: only through Vellum.GetType("LoadAsset").
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::resources {
// LoadAsset.New(path), loader:StarLoad(), loader:LoadWWW(), loader:DeInit(), and the fields
// m_sPath, m_iCountRetry (rw) and m_www (ro).
void bindLoadAsset(vellum::Registry& r);
}  // namespace moon::resources
