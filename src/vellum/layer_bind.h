// Registration routines for the layer's own classes. The host's registry list calls them in
// its order.
#pragma once

namespace moon::vellum {

class Registry;

// Debugger: Log, LogWarning, LogError, LogException (any values, joined by tabs, the way print
// joins them) and the switches useLog, useWarning, useError.
void bindDebugger(Registry& r);

// Vellum.ScriptLocator: Instance (ro), ReadFileProxy / ExistsFileProxy (rw, on the instance),
// ReadFile (returns bytes and size), ExistsFile, AddSearchPath / RemoveSearchPath, getBuffer,
// MAX_BUFF_SIZE and buffer (rw, class-wide), and the hook creators READ_FILE_PROXY and
// EXISTS_FILE_PROXY.
void bindScriptLocator(Registry& r);

}  // namespace moon::vellum
