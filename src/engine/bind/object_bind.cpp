// Engine.Object, Engine.Component and Engine.GameObject: the engine's base object types.
#include "engine/bind/engine_bind.h"

#include "engine/math.h"
#include "engine/object.h"
#include "engine/transform.h"
#include "vellum/registry.h"

namespace moon::engine {

// Registers the base object types. Component and GameObject both name Object as their base, which
// gives them its name and instance id. Adding or finding a component takes a class, not a string,
// and runs through hooks kept in that class's registered info, so no list of component types is
// needed here. Position, rotation, scale and parenting are offered on the game object itself.
void bindEngineObjects(vellum::Registry& r) {
    using vellum::ArgumentError;
    using vellum::ClassRef;
    namespace msg = vellum::msg;
    // Destroy and DontDestroyOnLoad take a pointer and pass it on unchecked, while the members
    // take a reference. The instance id is returned as a double, which holds whole numbers exactly
    // up to 2^53.
    r.defineClass<Object>("Engine.Object")
        .function("Destroy", [](Object* o) { Object::Destroy(o); })
        .function("DontDestroyOnLoad", [](Object* o) { Object::DontDestroyOnLoad(o); })
        .property("name", [](const Object& o) { return o.name(); }, [](Object& o, std::string n) { o.setName(std::move(n)); })
        .method("GetInstanceID", [](const Object& o) { return double(o.instanceId()); });

    // A component may have no game object, so transform tests for that first and gives a null
    // result instead of dereferencing a null pointer.
    r.defineClass<Component, Object>("Engine.Component")
        .property("gameObject", [](const Component& k) { return k.gameObject(); })
        .property("transform", [](const Component& k) { auto* g = k.gameObject(); return g ? g->transform() : nullptr; })
        .property("enabled", [](const Component& k) { return k.enabled(); }, [](Component& k, bool on) { k.setEnabled(on); });

    // Only a missing name gets the default; an empty string given by the script is kept as it is.
    r.defineClass<GameObject, Object>("Engine.GameObject")
        .function("New", [](std::optional<std::string> name) { return GameObject::Create(name.value_or("New Game Object")); })
        .function("Find", [](const std::string& name) { return GameObject::Find(name); })
        .method("AddComponent",
                [](GameObject& go, ClassRef cls) {
                    // A registered class without this hook is not a component. Testing first turns
                    // that into a script error naming the class, where calling an empty hook would
                    // fail with no such hint.
                    if (!cls.info->addComponent) throw ArgumentError(msg::format(msg::kNotComponent, cls.info->name));
                    return cls.info->addComponent(go);
                })
        .method("GetComponent",
                [](GameObject& go, ClassRef cls) -> Component* {
                    if (!cls.info->getComponent) throw ArgumentError(msg::format(msg::kNotComponent, cls.info->name));
                    // The result is declared as the base Component pointer, whichever class the
                    // script asked for.
                    return cls.info->getComponent(go);
                })
        .method("SetActive", [](GameObject& go, bool on) { go.SetActive(on); })
        .property("activeSelf", [](const GameObject& go) { return go.activeSelf(); })
        .property("activeInHierarchy", [](const GameObject& go) { return go.activeInHierarchy(); })
        .property("parent", [](const GameObject& go) { return go.parent(); })
        .property("transform", [](const GameObject& go) { return go.transform(); })
        // The transform: world and local values; re-parenting keeps world values unless told not to.
        .property("position", [](const GameObject& g) { return g.position(); },
                  [](GameObject& g, Vector3 p) { g.setPosition(p); })
        .property("localPosition", [](const GameObject& g) { return g.localPosition(); },
                  [](GameObject& g, Vector3 p) { g.setLocalPosition(p); })
        .property("eulerAngles", [](const GameObject& g) { return g.eulerAngles(); },
                  [](GameObject& g, Vector3 e) { g.setEulerAngles(e); })
        .property("localEulerAngles", [](const GameObject& g) { return g.localEulerAngles(); },
                  [](GameObject& g, Vector3 e) { g.setLocalEulerAngles(e); })
        .property("localScale", [](const GameObject& g) { return g.localScale(); },
                  [](GameObject& g, Vector3 s) { g.setLocalScale(s); })
        .property("lossyScale", [](const GameObject& g) { return g.lossyScale(); })
        .method("SetParent", [](GameObject& g, GameObject* parent, std::optional<bool> worldPositionStays) {
            // Leaving out the flag means true. Take an unparented object at (12,0,0) and a parent
            // at (10,0,0) with no rotation or scaling: with true it stays at (12,0,0) and its
            // local position becomes (2,0,0); with false the local position stays (12,0,0) and the
            // object moves to (22,0,0).
            g.setParent(parent, worldPositionStays.value_or(true));
        })
        .method("TransformPoint", [](const GameObject& g, Vector3 p) { return g.TransformPoint(p); })
        .method("InverseTransformPoint", [](const GameObject& g, Vector3 p) { return g.InverseTransformPoint(p); });
}

}  // namespace moon::engine
