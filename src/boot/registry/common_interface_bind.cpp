// CommonInterface as scripts see it: a plain class whose operations are all class functions.
#include "boot/registry/common_interface_bind.h"

#include "net/common_interface.h"
#include "vellum/registry.h"

namespace moon::boot {

void bindCommonInterface(vellum::Registry& r) {
    using C = net::CommonInterface;
    r.defineClass<C>("CommonInterface")
        .constructor("New")
        .function("PointerClickHandler", &C::PointerClickHandler)
        .function("GetAndroidJavaActivity", &C::GetAndroidJavaActivity);
}

}  // namespace moon::boot
