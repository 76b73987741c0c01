// Engine objects, components and the scene hierarchy. The world owns every object; code that
// keeps an object across frames holds an ObjectRef, which turns to none once the object is
// destroyed (an engine object that was destroyed compares equal to none).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace moon::engine {

class GameObject;
class World;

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

protected:
    Object();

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

    // A native message addressed to this component's object; true when the method exists.
    virtual bool receiveMessage(std::string_view method, std::string_view argument) { return false; }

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
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !t->destroyed()) return t;
        return nullptr;
    }
    std::vector<Component*> components() const;

    GameObject* parent() const { return parent_; }
    // Re-parents (none makes it a root). The survive-scene-load mark belongs to roots.
    void setParent(GameObject* parent);
    const std::vector<GameObject*>& children() const { return children_; }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool on);

    bool survivesSceneLoad() const;

private:
    friend class World;
    friend class Object;
    GameObject() = default;
    void notifyActiveChange(bool wasActive);

    std::vector<std::unique_ptr<Component>> components_;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    bool active_ = true;
    bool dontDestroyOnLoad_ = false;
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
