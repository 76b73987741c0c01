// Registration order: the host's top-level classes, then the language-library and engine
// modules, then the binding layer's module, then the reflected classes. Each entry is the bind
// function beside its class; nothing registers itself.
#include "boot/registry/host_registry.h"

#include "net/bind/socket_manager_bind.h"
#include "resources/bind/file_utils_bind.h"
#include "vellum/registry.h"

namespace moon::boot {

void registerHostClasses(vellum::Registry& r) {
    net::bindSocketManager(r);
    resources::bindFileUtils(r);
    resources::bindUtil(r);
}

}  // namespace moon::boot
