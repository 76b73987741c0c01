// Script registration of Eventer.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::boot {

void bindEventer(vellum::Registry& r);

}  // namespace moon::boot
