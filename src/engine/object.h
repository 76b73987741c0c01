// Engine objects, components and the scene hierarchy. The world owns every object; code that
// keeps an object across frames holds an ObjectRef, which turns to none once the object is
// destroyed (an engine object that was destroyed compares equal to none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/math.h"

namespace moon::engine {

class Collider;
struct Collision;

class GameObject;
class Transform;
class World;

// A class's name as typeName() gives it: demangled, without namespaces.
std::string_view typeNameOf(const std::type_info& type);

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    uint64_t instanceId() const { return id_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // True from the moment Destroy is called; the memory goes at the end of the frame.
    bool destroyed() const { return destroyed_; }

    // Destroys at the end of the current frame (a game object takes its components and
    // children with it). Destroying twice or destroying none does nothing.
    static void Destroy(Object* obj);
    // Marks the root of obj's hierarchy to survive scene loads.
    static void DontDestroyOnLoad(Object* obj);
    // Looks an object up by id; none when it was destroyed or never existed.
    static Object* FindById(uint64_t id);

    // The object's type name as the engine shows it: the class name without its namespace
    // ("GameObject", "AssetBundle", "DebuggerX"). Classes may answer a name of their own.
    virtual std::string_view typeName() const;
    // Bytes the object occupies at run time, as the memory views count them:
    //   the object's own record (sizeof of its class)
    //   + the heap buffers it owns (the name when it does not fit inline, element arrays by
    //     capacity, owned data blocks by their size).
    // The base counts sizeof(Object) and the name; a class that adds fields or data overrides
    // this as memoryOf(sizeof(*this)) plus its own buffers.
    virtual int64_t runtimeMemorySize() const;

    // Every live object (not destroyed), in creation order, and those of kind T among them.
    static std::vector<Object*> FindObjectsOfTypeAll();
    template <typename T>
    static std::vector<T*> FindObjectsOfType() {
        std::vector<T*> out;
        for (Object* o : FindObjectsOfTypeAll())
            if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
        return out;
    }

protected:
    Object();
    // The record bytes a class reports (sizeof of itself) plus the name's heap buffer.
    int64_t memoryOf(size_t recordBytes) const;
    // Heap bytes a text holds beyond its inline buffer.
    static int64_t heapBytes(const std::string& text);
    template <typename V>
    static int64_t heapBytes(const std::vector<V>& v) {
        return int64_t(v.capacity() * sizeof(V));
    }

private:
    friend class World;
    friend class GameObject;
    uint64_t id_;
    std::string name_;
    bool destroyed_ = false;
};

class Component : public Object {
public:
    GameObject* gameObject() const { return gameObject_; }
    bool enabled() const { return enabled_; }
    // Turning a component off or on runs OnDisable / OnEnable when its object is active.
    void setEnabled(bool on);
    // Active and enabled, object not destroyed: the component gets ticks.
    bool isActiveAndEnabled() const;

    // Life cycle. Awake runs at attach, OnEnable right after it, Start before the first
    // Update; OnDisable and OnDestroy run when the component goes.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}

    // Pointer hooks, sent to every component of the object whose collider the press hit: down
    // at the press, drag on each later frame while held, up at the release (wherever it is).
    virtual void OnMouseDown() {}
    virtual void OnMouseDrag() {}
    virtual void OnMouseUp() {}
    // Physics hooks, sent after each physics step to every component of both objects of a
    // touching pair (physics/physics.h). The record is from the receiver's side.
    virtual void OnCollisionEnter(const Collision& collision) {}
    virtual void OnCollisionStay(const Collision& collision) {}
    virtual void OnCollisionExit(const Collision& collision) {}
    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerStay(Collider& other) {}
    virtual void OnTriggerExit(Collider& other) {}

    // A native message addressed to this component's object; true when the method exists.
    virtual bool receiveMessage(std::string_view method, std::string_view argument) { return false; }

    int64_t runtimeMemorySize() const override { return memoryOf(sizeof(Component)); }

protected:
    Component() = default;

private:
    friend class GameObject;
    friend class World;
    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool started_ = false;
    bool awoken_ = false;
};

// The base of components that scripts switch on and off as a whole: script behaviours,
// cameras, lights, sounds, the user interface and its event system. Colliders, bodies,
// renderers and transforms derive from Component directly.
class Behaviour : public Component {
protected:
    Behaviour() = default;
};

class GameObject : public Object {
public:
    // Creates an active root object in the current scene.
    static GameObject* Create(std::string name);
    // First live, active object with that name, or none.
    static GameObject* Find(std::string_view name);

    template <typename T, typename... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        return static_cast<T*>(addComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    // Attaches and runs Awake (and OnEnable when active) before returning.
    Component* addComponent(std::unique_ptr<Component> component);

    template <typename T>
    T* GetComponent() const {
        if constexpr (std::is_same_v<T, Transform>) return transform();
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !t->destroyed()) return t;
        return nullptr;
    }
    std::vector<Component*> components() const;
    // Calls fn(component) for each live component in attach order, without copying the list;
    // components attached during the pass are not visited.
    template <typename F>
    void forEachComponent(F&& fn) const {
        const size_t n = components_.size();
        for (size_t i = 0; i < n && i < components_.size(); ++i)
            if (Component* c = components_[i].get(); !c->destroyed()) fn(*c);
    }

    // The object's Transform (its RectTransform when it has one), made on first ask; none
    // once the object is destroyed.
    Transform* transform() const;

    GameObject* parent() const { return parent_; }
    // Re-parents (none makes it a root). With worldPositionStays the object keeps its world
    // position, rotation and scale (its local values change); otherwise it keeps its local
    // values and moves with the new parent. Parenting under itself or a descendant is refused
    // with an error line. The survive-scene-load mark belongs to roots.
    void setParent(GameObject* parent, bool worldPositionStays = true);
    // True when this object is other or lies below it.
    bool isChildOf(const GameObject* other) const;
    // Counts re-parentings of any object, so caches of the hierarchy know when to rebuild.
    static uint64_t hierarchyVersion();
    const std::vector<GameObject*>& children() const { return children_; }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool on);

    bool survivesSceneLoad() const;

    int64_t runtimeMemorySize() const override;

    // Transform. Local values are relative to the parent; world values go through every
    // parent: world = parent.position + parent.rotation * (parent.lossyScale * local).
    // Scale is per axis; a rotated parent with uneven scale is not sheared (lossy scale).
    Vector3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vector3 p) { localPosition_ = p; }
    Quaternion localRotation() const { return localRotation_; }
    void setLocalRotation(Quaternion q) { localRotation_ = q; }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void setLocalEulerAngles(Vector3 degrees) { localRotation_ = Quaternion::euler(degrees); }
    Vector3 localScale() const { return localScale_; }
    void setLocalScale(Vector3 s) { localScale_ = s; }

    Vector3 position() const;
    void setPosition(Vector3 p);
    Quaternion rotation() const;
    void setRotation(Quaternion q);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vector3 degrees) { setRotation(Quaternion::euler(degrees)); }
    Vector3 lossyScale() const;
    // Local point of this object to world space, and back.
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

private:
    friend class World;
    friend class Object;
    GameObject() = default;
    void notifyActiveChange(bool wasActive);

    // What a physics step reads of every object (its place) comes first, in one cache line
    // where the allocation allows.
    GameObject* parent_ = nullptr;
    Vector3 localPosition_;
    Vector3 localScale_{1, 1, 1};
    bool active_ = true;
    bool dontDestroyOnLoad_ = false;
    Quaternion localRotation_;
    std::vector<std::unique_ptr<Component>> components_;
    std::vector<GameObject*> children_;
};

// A handle that outlives the object: get() is none once the object is destroyed.
template <typename T>
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(T* obj) : id_(obj ? obj->instanceId() : 0) {}  // NOLINT: implicit on purpose
    T* get() const {
        if (id_ == 0) return nullptr;
        auto* o = Object::FindById(id_);
        return o ? static_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    uint64_t id() const { return id_; }
    friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.get() == b.get(); }

private:
    uint64_t id_ = 0;
};

}  // namespace moon::engine
