// Script registration of SocketManager.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::net {
void bindSocketManager(vellum::Registry& r);
}  // namespace moon::net
