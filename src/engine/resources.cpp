// The built-in resource table.
#include "engine/resources.h"

#include <map>

namespace moon::engine {
namespace {
// Keeps prefabs in a map by path. Load returns a pointer into that map and Instantiate calls the
// function behind it; the pointer survives registering other paths but not clear().
std::map<std::string, Prefab>& table() {
    static std::map<std::string, Prefab> t;
    return t;
}
}  // namespace

void Resources::registerPrefab(std::string path, Prefab prefab) { table()[std::move(path)] = std::move(prefab); }
void Resources::clear() { table().clear(); }
const Prefab* Resources::Load(const std::string& path) {
    auto it = table().find(path);
    return it == table().end() ? nullptr : &it->second;
}
namespace {
int& unloads() {
    static int n = 0;
    return n;
}
}  // namespace

void Resources::UnloadUnusedAssets() { ++unloads(); }
int Resources::unloadRequests() { return unloads(); }

// An empty std::function also gives nullptr, since calling one would throw std::bad_function_call.
GameObject* Resources::Instantiate(const Prefab* prefab) { return prefab && *prefab ? (*prefab)() : nullptr; }

}  // namespace moon::engine
