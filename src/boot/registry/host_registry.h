// The one ordered list of every host class scripts can see.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::boot {
void registerHostClasses(vellum::Registry& r);
}
