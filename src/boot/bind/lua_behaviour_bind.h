// Script registration of LuaBehaviour and LuaBehaviour.ValueData.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::boot {

void bindLuaBehaviour(vellum::Registry& r);
void bindLuaBehaviourValueData(vellum::Registry& r);

}  // namespace moon::boot
