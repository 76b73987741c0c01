// Script registration of HostToIOS.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::net {
void bindHostToIOS(vellum::Registry& r);
}  // namespace moon::net
