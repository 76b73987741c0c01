// Scene 0 holds the boot object. Until the boot component exists it carries a component that
// reports the loop's progress and quits after a few frames.
#include "app/first_scene.h"

#include "engine/application.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace moon::app {
namespace {
struct LoopReport : engine::Component {
    void Start() override { engine::logInfoF("streaming: {}", engine::Application::streamingAssetsPath()); }
    void Update() override {
        if (engine::Time::frameCount() % 60 == 0) engine::logInfoF("frame {}", engine::Time::frameCount());
        if (engine::Time::frameCount() >= 120) engine::Application::Quit();
    }
};
}  // namespace

void registerScenes() {
    engine::SceneManager::registerScene(0, "Boot", [] {
        engine::GameObject::Create("Main")->AddComponent<LoopReport>();
    });
}

}  // namespace moon::app
