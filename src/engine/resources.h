// Built-in resources: named object templates that Resources::Load finds and Instantiate
// turns into scene objects.
#pragma once

#include <functional>
#include <string>

namespace moon::engine {

class GameObject;

// Builds the template's objects and returns the root.
using Prefab = std::function<GameObject*()>;

class Resources {
public:
    static void registerPrefab(std::string path, Prefab prefab);
    static void clear();
    // The template at that path, or none (a missing resource is not an error).
    static const Prefab* Load(const std::string& path);
    // Creates a copy of the template in the current scene; none when prefab is none.
    static GameObject* Instantiate(const Prefab* prefab);
    // Frees loaded assets nothing references. The stand-in keeps no asset cache beyond
    // templates, so this only counts requests (tests check the quit order with it).
    static void UnloadUnusedAssets();
    static int unloadRequests();
};

}  // namespace moon::engine
