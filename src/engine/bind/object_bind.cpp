// Engine.Object, Engine.Component and Engine.GameObject: the engine's base object types.
#include "engine/bind/engine_bind.h"

#include "engine/object.h"
#include "vellum/registry.h"

namespace moon::engine {

void bindEngineObjects(vellum::Registry& r) {
    using vellum::ArgumentError;
    using vellum::ClassRef;
    namespace msg = vellum::msg;
    r.defineClass<Object>("Engine.Object")
        .function("Destroy", [](Object* o) { Object::Destroy(o); })
        .function("DontDestroyOnLoad", [](Object* o) { Object::DontDestroyOnLoad(o); })
        .property("name", [](const Object& o) { return o.name(); }, [](Object& o, std::string n) { o.setName(std::move(n)); })
        .method("GetInstanceID", [](const Object& o) { return double(o.instanceId()); });

    r.defineClass<Component, Object>("Engine.Component")
        .property("gameObject", [](const Component& k) { return k.gameObject(); })
        .property("enabled", [](const Component& k) { return k.enabled(); }, [](Component& k, bool on) { k.setEnabled(on); });

    r.defineClass<GameObject, Object>("Engine.GameObject")
        .function("New", [](std::optional<std::string> name) { return GameObject::Create(name.value_or("New Game Object")); })
        .function("Find", [](const std::string& name) { return GameObject::Find(name); })
        .method("AddComponent",
                [](GameObject& go, ClassRef cls) {
                    if (!cls.info->addComponent) throw ArgumentError(msg::format(msg::kNotComponent, cls.info->name));
                    return cls.info->addComponent(go);
                })
        .method("GetComponent",
                [](GameObject& go, ClassRef cls) -> Component* {
                    if (!cls.info->getComponent) throw ArgumentError(msg::format(msg::kNotComponent, cls.info->name));
                    return cls.info->getComponent(go);
                })
        .method("SetActive", [](GameObject& go, bool on) { go.SetActive(on); })
        .property("activeSelf", [](const GameObject& go) { return go.activeSelf(); })
        .property("activeInHierarchy", [](const GameObject& go) { return go.activeInHierarchy(); })
        .method("SetParent", [](GameObject& go, GameObject* parent) { go.setParent(parent); })
        .property("parent", [](const GameObject& go) { return go.parent(); });
}

}  // namespace moon::engine
