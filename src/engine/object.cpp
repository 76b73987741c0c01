// Objects, components and the hierarchy: attach, enable/disable, activation, destruction.
#include "engine/object.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <typeindex>

#include "engine/dispatch.h"
#include "engine/log.h"
#include "engine/transform.h"
#include "engine/world.h"

namespace moon::engine {

Object::Object() : id_(World::get().nextId()) {}

void Object::Destroy(Object* obj) {
    if (!obj || obj->destroyed_) return;
    if (dynamic_cast<Transform*>(obj)) {
        logErrorF("Cannot destroy the Transform of '{}': it goes with its game object", obj->name());
        return;
    }
    World::get().destroy(obj);
}

void Object::DontDestroyOnLoad(Object* obj) {
    if (!obj || obj->destroyed_) return;
    GameObject* go = dynamic_cast<GameObject*>(obj);
    if (!go) {
        if (auto* c = dynamic_cast<Component*>(obj)) go = c->gameObject();
    }
    while (go && go->parent_) go = go->parent_;
    if (go) go->dontDestroyOnLoad_ = true;
}

Object* Object::FindById(uint64_t id) { return World::get().find(id); }

std::vector<Object*> Object::FindObjectsOfTypeAll() { return World::get().liveObjects(); }

// Demangled class names without namespaces, made once per class. Kept for the process's life
// so the views handed out stay valid; guarded because any thread may ask.
std::string_view typeNameOf(const std::type_info& type) {
    static std::mutex mutex;
    static std::map<std::type_index, std::string> names;
    std::lock_guard lock(mutex);
    auto [it, inserted] = names.try_emplace(std::type_index(type));
    if (inserted) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        std::string full = status == 0 && demangled ? demangled : type.name();
        std::free(demangled);
        // Keep the last segment outside any template argument list.
        size_t depth = 0, start = 0;
        for (size_t i = 0; i < full.size(); ++i) {
            if (full[i] == '<') ++depth;
            else if (full[i] == '>') depth = depth ? depth - 1 : 0;
            else if (depth == 0 && full[i] == ':' && i + 1 < full.size() && full[i + 1] == ':') start = i + 2;
        }
        it->second = full.substr(start);
    }
    return it->second;
}

std::string_view Object::typeName() const { return typeNameOf(typeid(*this)); }

int64_t Object::heapBytes(const std::string& text) {
    // A text that fits the inline buffer allocates nothing; a larger one holds capacity + 1.
    static const size_t inlineCapacity = std::string().capacity();
    return text.capacity() > inlineCapacity ? int64_t(text.capacity() + 1) : 0;
}

int64_t Object::memoryOf(size_t recordBytes) const { return int64_t(recordBytes) + heapBytes(name_); }

int64_t Object::runtimeMemorySize() const { return memoryOf(sizeof(Object)); }

int64_t GameObject::runtimeMemorySize() const {
    // Components are objects of their own and count for themselves; the object counts the
    // arrays that point at them and at its children.
    return memoryOf(sizeof(GameObject)) + heapBytes(components_) + heapBytes(children_);
}

void Component::setEnabled(bool on) {
    if (on == enabled_ || destroyed()) return;
    bool active = gameObject_ && gameObject_->activeInHierarchy();
    enabled_ = on;
    if (!active) return;
    if (on) contain("OnEnable", this, [&] { OnEnable(); });
    else contain("OnDisable", this, [&] { OnDisable(); });
}

bool Component::isActiveAndEnabled() const {
    return !destroyed() && enabled_ && gameObject_ && gameObject_->activeInHierarchy();
}

GameObject* GameObject::Create(std::string name) { return World::get().create(std::move(name)); }

GameObject* GameObject::Find(std::string_view name) { return World::get().findByName(name); }

Component* GameObject::addComponent(std::unique_ptr<Component> component) {
    Component* c = component.get();
    c->gameObject_ = this;
    c->setName(name());
    components_.push_back(std::move(component));
    World::get().registerComponent(c);
    // Awake and OnEnable happen inside AddComponent, as scripts and the boot rely on.
    if (activeInHierarchy()) {
        c->awoken_ = true;
        contain("Awake", c, [&] { c->Awake(); });
        if (!c->destroyed() && c->enabled_) contain("OnEnable", c, [&] { c->OnEnable(); });
    }
    return c;
}

Transform* GameObject::transform() const {
    if (destroyed()) return nullptr;
    for (auto& c : components_)
        if (auto* t = dynamic_cast<Transform*>(c.get()); t && !t->destroyed()) return t;
    // Logically part of the object from the start; only its component is made late.
    return static_cast<Transform*>(const_cast<GameObject*>(this)->addComponent(std::make_unique<Transform>()));
}

std::vector<Component*> GameObject::components() const {
    std::vector<Component*> out;
    for (auto& c : components_)
        if (!c->destroyed()) out.push_back(c.get());
    return out;
}

namespace {
uint64_t gHierarchyVersion = 0;
}  // namespace

void GameObject::setParent(GameObject* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    if (parent && parent->isChildOf(this)) {
        logErrorF("Cannot make '{}' a child of itself or of its own child '{}'", name(), parent->name());
        return;
    }
    Vector3 position = this->position();
    Quaternion rotation = this->rotation();
    Vector3 scale = lossyScale();
    bool wasActive = activeInHierarchy();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    ++gHierarchyVersion;
    if (worldPositionStays) {
        Quaternion parentRotation = parent_ ? parent_->rotation() : Quaternion{};
        Vector3 parentScale = parent_ ? parent_->lossyScale() : Vector3{1, 1, 1};
        localRotation_ = parentRotation.inverse() * rotation;
        localScale_ = Vector3::unscale(scale, parentScale);
        setPosition(position);
    }
    // Moving under an inactive parent (or out from under one) changes what gets ticks.
    notifyActiveChange(wasActive);
}

uint64_t GameObject::hierarchyVersion() { return gHierarchyVersion; }

bool GameObject::isChildOf(const GameObject* other) const {
    for (const GameObject* g = this; g; g = g->parent_)
        if (g == other) return true;
    return false;
}

Vector3 GameObject::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void GameObject::setPosition(Vector3 p) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
}

Quaternion GameObject::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

void GameObject::setRotation(Quaternion q) { localRotation_ = parent_ ? parent_->rotation().inverse() * q : q; }

Vector3 GameObject::lossyScale() const {
    return parent_ ? Vector3::scale(parent_->lossyScale(), localScale_) : localScale_;
}

Vector3 GameObject::TransformPoint(Vector3 local) const {
    return position() + rotation() * Vector3::scale(lossyScale(), local);
}

Vector3 GameObject::InverseTransformPoint(Vector3 world) const {
    return Vector3::unscale(rotation().inverse() * (world - position()), lossyScale());
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* g = this; g; g = g->parent_)
        if (!g->active_) return false;
    return !destroyed();
}

void GameObject::SetActive(bool on) {
    if (on == active_) return;
    bool was = activeInHierarchy();
    active_ = on;
    notifyActiveChange(was);
}

void GameObject::notifyActiveChange(bool wasActive) {
    bool now = activeInHierarchy();
    if (now == wasActive) return;
    // By index over the components present now: an Awake or OnEnable may attach more (they wake
    // inside addComponent) or switch the object again (the inner switch finishes the work).
    const size_t n = components_.size();
    for (size_t i = 0; i < n && activeInHierarchy() == now; ++i) {
        Component* cp = components_[i].get();
        if (cp->destroyed()) continue;
        if (now && !cp->awoken_) {
            cp->awoken_ = true;
            contain("Awake", cp, [&] { cp->Awake(); });
        }
        // A component that never woke never had OnEnable, so it gets no OnDisable either.
        if (!cp->enabled_ || cp->destroyed() || !cp->awoken_) continue;
        if (now) contain("OnEnable", cp, [&] { cp->OnEnable(); });
        else contain("OnDisable", cp, [&] { cp->OnDisable(); });
    }
    for (GameObject* child : std::vector<GameObject*>(children_))
        if (child->active_) child->notifyActiveChange(wasActive);
}

bool GameObject::survivesSceneLoad() const {
    const GameObject* g = this;
    while (g->parent_) g = g->parent_;
    return g->dontDestroyOnLoad_;
}

}  // namespace moon::engine
