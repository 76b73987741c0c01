// Scene 0 holds the boot object "Main" with the boot component, the main camera (with a
// grayscale effect, off until scripts switch it on), the UI's
// event system and a canvas with one panel over the lower-left quarter of the screen. The
// built-in resources hold the developer log view template the boot puts up (the overlay) and the demo's
// crate template (a collider with an authored LuaBehaviour).
#include "app/first_scene.h"

#include "boot/lua_behaviour.h"
#include "boot/main_component.h"
#include "boot/registry/host_registry.h"
#include "boot/script_client.h"
#include "diagnostics/debugger_x.h"
#include "diagnostics/fps.h"
#include "engine/camera.h"
#include "engine/effects/image_effect_base.h"
#include "engine/object.h"
#include "engine/physics/collider.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/screen.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"

namespace moon::app {

using namespace engine;

void registerScenes(SceneOptions options) {
    boot::ScriptClient::setRegistryList(boot::registerHostClasses);
    Resources::registerPrefab(boot::Main::kLogViewPath, [options] {
        auto* view = GameObject::Create("LogView");
        view->AddComponent<diagnostics::DebuggerX>(options.overlay);
        if (options.fpsLabel) view->AddComponent<diagnostics::FPS>();
        return view;
    });
    Resources::registerPrefab(kCratePath, [] {
        auto* crate = GameObject::Create("Crate");
        crate->AddComponent<BoxCollider>()->size = {4, 4, 4};
        boot::LuaBehaviour::author(*crate, "game.Crate", {{"label", 0, "crate", {}, false, 1}, {"size", 4, "", {}, false, 0}});
        return crate;
    });
    SceneManager::registerScene(0, "Boot", [] {
        GameObject::Create(boot::Main::kObjectName)->AddComponent<boot::Main>();
        auto* camera = GameObject::Create("Main Camera");
        camera->setPosition({0, 0, -10});
        camera->AddComponent<Camera>();
        camera->AddComponent<GrayscaleEffect>()->setEnabled(false);
        GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        auto* canvas = GameObject::Create("Canvas");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<GraphicRaycaster>();
        auto* panel = GameObject::Create("Panel");
        panel->setParent(canvas);
        panel->AddComponent<RectTransform>()->rect = {0, 0, float(Screen::width()) / 2, float(Screen::height()) / 2};
        panel->AddComponent<Graphic>()->color = {0.1f, 0.1f, 0.1f, 0.8f};
    });
}

}  // namespace moon::app
