// Scene list and loads.
#include "engine/scene.h"

#include <map>
#include <optional>
#include <vector>

#include "engine/dispatch.h"
#include "engine/log.h"
#include "engine/world.h"

namespace moon::engine {
namespace {
// Keeps the scene list, the active scene, one queued load and the listeners in a single shared
// state. LoadScene only queues; runPendingLoad hands the queued request to loadNow, which clears
// out the old objects, populates the new scene and then notifies the listeners.
struct SceneState {
    std::map<int, std::pair<std::string, ScenePopulate>> scenes;
    Scene active;
    std::optional<std::pair<int, LoadSceneMode>> pending;
    std::vector<std::pair<int, SceneLoadedListener>> listeners;
    int nextHandle = 1;
};
SceneState& st() {
    static SceneState s;
    return s;
}
}  // namespace

void SceneManager::registerScene(int buildIndex, std::string name, ScenePopulate populate) {
    st().scenes[buildIndex] = {std::move(name), std::move(populate)};
}

// Listeners and the handle counter are kept, so handles given out earlier can still be removed.
void SceneManager::clearScenes() {
    st().scenes.clear();
    st().pending.reset();
    st().active = {};
}

int SceneManager::sceneCountInBuildSettings() { return int(st().scenes.size()); }

// There is one slot, so of two calls made before the next runPendingLoad() just the second is
// loaded.
void SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) { st().pending = {buildIndex, mode}; }

bool SceneManager::loadNow(int buildIndex, LoadSceneMode mode) {
    auto it = st().scenes.find(buildIndex);
    if (it == st().scenes.end()) {
        logErrorF("Scene with build index {} couldn't be loaded because it has not been added to the build settings",
                  buildIndex);
        return false;
    }
    // The index is known to exist by now, so a failed load has destroyed nothing and left the
    // active scene as it was.
    if (mode == LoadSceneMode::Single) World::get().destroyNonSurvivors();
    Scene scene{buildIndex, it->second.first};
    // Set before populate and the listeners run, so activeScene() already names the new scene for
    // them.
    if (mode == LoadSceneMode::Single) st().active = scene;
    if (it->second.second) contain("scene populate", nullptr, [&] { it->second.second(); });
    // Walking a copy lets a listener add or remove listeners; one removed during the walk is still
    // called this time.
    auto listeners = st().listeners;
    // Not a structured binding: clang 14 (the fuzz build) cannot capture one in a lambda.
    for (auto& listener : listeners) contain("sceneLoaded", nullptr, [&] { listener.second(scene, mode); });
    return true;
}

void SceneManager::runPendingLoad() {
    if (!st().pending) return;
    auto [index, mode] = *st().pending;
    // Emptied before loading, so a LoadScene() call made by populate or a listener stays queued
    // for the next run.
    st().pending.reset();
    loadNow(index, mode);
}

Scene SceneManager::activeScene() { return st().active; }

int SceneManager::addSceneLoaded(SceneLoadedListener listener) {
    int h = st().nextHandle++;
    st().listeners.emplace_back(h, std::move(listener));
    return h;
}

void SceneManager::removeSceneLoaded(int handle) {
    std::erase_if(st().listeners, [&](auto& p) { return p.first == handle; });
}

}  // namespace moon::engine
