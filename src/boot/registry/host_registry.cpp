// Registration order: the host's top-level classes, then the engine's modules, then the
// binding layer's module, then the classes reached only through the reflective lookup. Each
// entry is the bind function beside its class; nothing registers itself.
#include "boot/registry/host_registry.h"

#include "boot/registry/engine_loading_bind.h"
#include "net/bind/socket_manager_bind.h"
#include "resources/bind/file_utils_bind.h"
#include "resources/bind/lzma_bind.h"
#include "resources/bind/web_download_bind.h"
#include "vellum/layer_bind.h"
#include "vellum/registry.h"

namespace moon::boot {

void registerHostClasses(vellum::Registry& r) {
    // Top-level classes.
    vellum::bindDebugger(r);
    resources::bindWebDownload(r);
    net::bindSocketManager(r);
    resources::bindFileUtils(r);
    resources::bindUtil(r);
    // The engine's modules.
    vellum::bindEngine(r);
    bindEngineLoading(r);
    // The binding layer's module.
    vellum::bindScriptLocator(r);
    // Reached only through Vellum.GetType(name).
    r.defineReflected("LZMA", resources::bindLzma);
    r.defineReflected("LzmaHelper", resources::bindLzmaHelper);
}

}  // namespace moon::boot
