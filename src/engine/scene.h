// Scenes with build indices, scene loads that destroy what does not survive, and the
// scene-loaded notification.
#pragma once

#include <functional>
#include <string>

namespace moon::engine {

struct Scene {
    int buildIndex = -1;
    std::string name;
};

enum class LoadSceneMode { Single = 0, Additive = 1 };

using ScenePopulate = std::function<void()>;  // creates the scene's objects
using SceneLoadedListener = std::function<void(const Scene&, LoadSceneMode)>;

class SceneManager {
public:
    // The build's scene list. Index 0 is the first scene the player loads.
    static void registerScene(int buildIndex, std::string name, ScenePopulate populate);
    static void clearScenes();
    static int sceneCountInBuildSettings();

    // Loads at the start of the next frame (as the engine does); Single mode destroys every
    // object not marked to survive. Unknown indices log an error and load nothing.
    static void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads now; the player loop uses it for the first scene and for queued loads.
    static bool loadNow(int buildIndex, LoadSceneMode mode);
    static void runPendingLoad();

    static Scene activeScene();

    static int addSceneLoaded(SceneLoadedListener listener);
    static void removeSceneLoaded(int handle);
};

}  // namespace moon::engine
