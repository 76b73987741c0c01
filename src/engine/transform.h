// The transform component: an object's place in the hierarchy (parent, children) and its
// position, rotation and scale. The values live in the game object itself (object.h), which
// has them from its creation; its Transform is made the first time one is asked for
// (GameObject::transform(), GetComponent<Transform>(), a script's GetComponent) and is a view
// onto them, so objects nobody asks about cost nothing more. A RectTransform is a Transform
// too, and an object that has one answers it. A transform goes only with its object:
// Object::Destroy refuses it with an error line.
#pragma once

#include <string_view>

#include "engine/math.h"
#include "engine/object.h"

namespace moon::engine {

// Where Translate and Rotate measure: the world's axes or the object's own.
enum class Space { World = 0, Self = 1 };

class Transform : public Component {
public:
    // The parent object's transform, none for a root.
    Transform* parent() const;
    // Re-parents (none makes the object a root); see GameObject::setParent.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    // The topmost transform above this one (itself for a root).
    Transform* root() const;
    // Children in the order they were parented, destroyed ones included until the end of the
    // frame, as the engine counts them.
    int childCount() const;
    // Throws std::out_of_range("Transform child out of bounds") outside 0 .. childCount - 1.
    Transform* GetChild(int index) const;
    // The descendant at a path of child names joined by '/' ("Panel/Button"), searched below
    // this transform only; none when a step is missing. An empty path is this transform.
    Transform* Find(std::string_view path) const;
    // True when this transform is parent or lies below it.
    bool IsChildOf(const Transform* parent) const;
    // Makes every child a root, keeping its world values.
    void DetachChildren();

    Vector3 position() const { return go().position(); }
    void setPosition(Vector3 p) { go().setPosition(p); }
    Vector3 localPosition() const { return go().localPosition(); }
    void setLocalPosition(Vector3 p) { go().setLocalPosition(p); }
    Quaternion rotation() const { return go().rotation(); }
    void setRotation(Quaternion q) { go().setRotation(q); }
    Quaternion localRotation() const { return go().localRotation(); }
    void setLocalRotation(Quaternion q) { go().setLocalRotation(q); }
    Vector3 eulerAngles() const { return go().eulerAngles(); }
    void setEulerAngles(Vector3 e) { go().setEulerAngles(e); }
    Vector3 localEulerAngles() const { return go().localEulerAngles(); }
    void setLocalEulerAngles(Vector3 e) { go().setLocalEulerAngles(e); }
    Vector3 localScale() const { return go().localScale(); }
    void setLocalScale(Vector3 s) { go().setLocalScale(s); }
    Vector3 lossyScale() const { return go().lossyScale(); }
    // The object's own axes in world space (unit length).
    Vector3 forward() const { return rotation() * Vector3{0, 0, 1}; }
    Vector3 right() const { return rotation() * Vector3{1, 0, 0}; }
    Vector3 up() const { return rotation() * Vector3{0, 1, 0}; }

    // Points go through position, rotation and scale; directions through rotation only.
    Vector3 TransformPoint(Vector3 local) const { return go().TransformPoint(local); }
    Vector3 InverseTransformPoint(Vector3 world) const { return go().InverseTransformPoint(world); }
    Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(Vector3 world) const { return rotation().inverse() * world; }
    // Moves by translation, along the object's own axes (Self) or the world's.
    void Translate(Vector3 translation, Space relativeTo = Space::Self);
    // Turns by Euler angles in degrees, about the object's own axes (Self) or the world's.
    void Rotate(Vector3 eulers, Space relativeTo = Space::Self);

    int64_t runtimeMemorySize() const override { return memoryOf(sizeof(Transform)); }

private:
    GameObject& go() const { return *gameObject(); }
};

}  // namespace moon::engine
