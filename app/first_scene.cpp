// Scene 0 holds the boot object "Main" with the boot component; the built-in resources hold
// the developer log view template the boot puts up.
#include "app/first_scene.h"

#include "boot/main_component.h"
#include "boot/registry/host_registry.h"
#include "boot/script_client.h"
#include "engine/object.h"
#include "engine/resources.h"
#include "engine/scene.h"

namespace moon::app {

void registerScenes() {
    boot::ScriptClient::setRegistryList(boot::registerHostClasses);
    engine::Resources::registerPrefab(boot::Main::kLogViewPath,
                                      [] { return engine::GameObject::Create("LogView"); });
    engine::SceneManager::registerScene(0, "Boot", [] {
        engine::GameObject::Create(boot::Main::kObjectName)->AddComponent<boot::Main>();
    });
}

}  // namespace moon::app
