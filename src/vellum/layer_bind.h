// Registration routines for the layer's own classes and the engine's script surface. The
// host's registry list calls them in its order.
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

// The engine module: Engine.Application, Engine.Time, Engine.Debug, Engine.SceneManager,
// Engine.Scene, Engine.Resources, Engine.Prefab and Engine.Object.Instantiate. Engine.Object, Engine.Component and Engine.GameObject are base
// types of every state.
void bindEngine(Registry& r);

}  // namespace moon::vellum
