// Transform hierarchy queries over the game objects' own parent and child links.
#include "engine/transform.h"

#include <stdexcept>
#include <vector>

namespace moon::engine {

// Answers hierarchy questions by following the owning GameObject's parent and child links and
// returning the transform of the object reached. Changes to the hierarchy go through
// GameObject::setParent, while Translate and Rotate compute a new value and pass it to the
// position and rotation setters.
Transform* Transform::parent() const {
    GameObject* p = go().parent();
    return p ? p->transform() : nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    go().setParent(parent ? parent->gameObject() : nullptr, worldPositionStays);
}

Transform* Transform::root() const {
    GameObject* g = &go();
    while (g->parent()) g = g->parent();
    return g->transform();
}

int Transform::childCount() const { return int(go().children().size()); }

Transform* Transform::GetChild(int index) const {
    const auto& children = go().children();
    if (index < 0 || size_t(index) >= children.size()) throw std::out_of_range("Transform child out of bounds");
    return children[size_t(index)]->transform();
}

Transform* Transform::Find(std::string_view path) const {
    const GameObject* g = &go();
    // An empty path skips the loop and returns this transform itself.
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        // For "Arm/Hand" the first turn looks up "Arm" and leaves "Hand"; with no slash left the
        // path becomes empty, which ends the loop after this name.
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const GameObject* next = nullptr;
        // Destroyed children are passed over, and among equal names the first in the list wins.
        // There is no going back: if the first "Arm" lacks a "Hand", a second "Arm" is not tried.
        for (const GameObject* child : g->children())
            if (!child->destroyed() && child->name() == name) {
                next = child;
                break;
            }
        if (!next) return nullptr;
        g = next;
    }
    return g->transform();
}

bool Transform::IsChildOf(const Transform* parent) const {
    return parent && go().isChildOf(parent->gameObject());
}

void Transform::DetachChildren() {
    // setParent edits the list being walked.
    for (GameObject* child : std::vector<GameObject*>(go().children())) child->setParent(nullptr, true);
}

void Transform::Translate(Vector3 translation, Space relativeTo) {
    setPosition(position() + (relativeTo == Space::Self ? TransformDirection(translation) : translation));
}

void Transform::Rotate(Vector3 eulers, Space relativeTo) {
    Quaternion turn = Quaternion::euler(eulers);
    // Quaternion products depend on order: the turn goes on the right of the local rotation to act
    // about the object's own axes, and on the left of the world rotation to act about the world's.
    if (relativeTo == Space::Self) setLocalRotation(localRotation() * turn);
    else setRotation(turn * rotation());
}

}  // namespace moon::engine
