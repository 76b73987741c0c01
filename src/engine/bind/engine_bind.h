// Script registration of the engine's surface, module Engine. The host's registry list calls
// these in its order; bindEngineObjects comes before any component class is defined.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::engine {

// Engine.Object (Destroy, DontDestroyOnLoad, name, GetInstanceID), Engine.Component
// (gameObject, enabled) and Engine.GameObject (New, Find, AddComponent, GetComponent,
// SetActive, activeSelf, activeInHierarchy, SetParent, parent): the base classes every
// engine-object class derives from.
void bindEngineObjects(vellum::Registry& r);

// Engine.Application, Engine.Time, Engine.Debug, Engine.SceneManager, Engine.Scene,
// Engine.Resources, Engine.Prefab and Engine.Object.Instantiate.
void bindEngine(vellum::Registry& r);

// The loading types the bootstrap uses: Engine.AssetBundle and the URL fetch Engine.WWW.
void bindEngineLoading(vellum::Registry& r);

}  // namespace moon::engine
