// Engine.Transform (the hierarchy and the transform of an object, through its Transform
// component) and Engine.Behaviour (the switchable components' base).
#include "engine/bind/engine_bind.h"

#include <optional>

#include "engine/transform.h"
#include "vellum/registry.h"

namespace moon::engine {

// Registers two script classes by chaining calls on the builder that defineClass returns. Members
// whose C++ signature already fits are passed as member pointers, and lambdas adapt the rest, for
// instance to give an omitted script argument its default. The Transform builder is kept in a
// variable because its type info still gets an addComponent hook after the chain ends.
void bindTransform(vellum::Registry& r) {
    using T = Transform;
    // Position, rotation, the Euler angles, their local forms and localScale pair a getter with a
    // setter. The derived values lossyScale, forward, right, up, root and childCount get no
    // setter, so a script can only read them.
    auto transform =
        r.defineClass<T>("Engine.Transform")
            .property("position", &T::position, &T::setPosition)
            .property("localPosition", &T::localPosition, &T::setLocalPosition)
            .property("rotation", &T::rotation, &T::setRotation)
            .property("localRotation", &T::localRotation, &T::setLocalRotation)
            .property("eulerAngles", &T::eulerAngles, &T::setEulerAngles)
            .property("localEulerAngles", &T::localEulerAngles, &T::setLocalEulerAngles)
            .property("localScale", &T::localScale, &T::setLocalScale)
            .property("lossyScale", &T::lossyScale)
            .property("forward", &T::forward)
            .property("right", &T::right)
            .property("up", &T::up)
            // Assigning the parent keeps the world values, as SetParent(p) does.
            .property("parent", &T::parent, [](T& t, T* parent) { t.SetParent(parent, true); })
            .property("root", &T::root)
            .property("childCount", &T::childCount)
            .method("SetParent", [](T& t, T* parent, std::optional<bool> worldPositionStays) {
                // An omitted flag counts as true, so SetParent(p) and assigning the parent
                // property end in the same call; only an explicit false passes false on.
                t.SetParent(parent, worldPositionStays.value_or(true));
            })
            .method("GetChild", [](const T& t, int index) { return t.GetChild(index); })
            .method("Find", [](const T& t, const std::string& path) { return t.Find(path); })
            .method("IsChildOf", [](const T& t, const T* parent) { return t.IsChildOf(parent); })
            .method("DetachChildren", [](T& t) { t.DetachChildren(); })
            .method("TransformPoint", [](const T& t, Vector3 p) { return t.TransformPoint(p); })
            .method("InverseTransformPoint", [](const T& t, Vector3 p) { return t.InverseTransformPoint(p); })
            .method("TransformDirection", [](const T& t, Vector3 d) { return t.TransformDirection(d); })
            .method("InverseTransformDirection", [](const T& t, Vector3 d) { return t.InverseTransformDirection(d); })
            .method("Translate", [](T& t, Vector3 v, std::optional<Space> relativeTo) {
                // Without a space argument the move is relative to Space::Self; a script that
                // wants another space must pass it.
                t.Translate(v, relativeTo.value_or(Space::Self));
            })
            .method("Rotate", [](T& t, Vector3 eulers, std::optional<Space> relativeTo) {
                // Uses the same default as Translate, so both calls treat an omitted space alike.
                t.Rotate(eulers, relativeTo.value_or(Space::Self));
            });
    // Every object has exactly one: AddComponent(Transform) answers the one it has.
    transform.info().addComponent = [](GameObject& go) -> Component* { return go.transform(); };

    // Writes to enabled go through setEnabled rather than to a field, and isActiveAndEnabled has
    // no setter.
    r.defineClass<Behaviour>("Engine.Behaviour")
        .property("enabled", [](const Behaviour& b) { return b.enabled(); }, [](Behaviour& b, bool on) { b.setEnabled(on); })
        .property("isActiveAndEnabled", [](const Behaviour& b) { return b.isActiveAndEnabled(); });
}

}  // namespace moon::engine
