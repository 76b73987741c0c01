// Script registration of CommonInterface. Its platform operations come from the network
// subsystem and its graphics operations from the presentation subsystem, so its one
// registration sits here, where both are visible.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::boot {
void bindCommonInterface(vellum::Registry& r);
}  // namespace moon::boot
