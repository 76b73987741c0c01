// HostToIOS as scripts see it: a plain class whose operations are all class functions.
#include "net/bind/host_to_ios_bind.h"

#include "net/host_to_ios.h"
#include "vellum/registry.h"

namespace moon::net {

void bindHostToIOS(vellum::Registry& r) {
    using H = HostToIOS;
    r.defineClass<H>("HostToIOS")
        .constructor("New")
        .function("getIDFA", &H::getIDFA)
        .function("isPhoneX", &H::isPhoneX)
        .function("CallStatic", &H::CallStatic);
}

}  // namespace moon::net
