// The world: owner of every live object, the per-phase tick lists and deferred destruction.
// Internal to the engine; other layers use Object, GameObject, SceneManager and PlayerLoop.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/id_map.h"
#include "engine/object.h"

namespace moon::engine {

class World {
public:
    static World& get();

    GameObject* create(std::string name);
    Object* find(uint64_t id) const;
    GameObject* findByName(std::string_view name) const;
    void registerComponent(Component* c);
    // Plain engine objects (bundles) so that ids resolve until they are destroyed.
    void registerObject(Object* o);
    // Takes ownership of a plain engine object (an asset): its id resolves until it is
    // destroyed, and it is freed at the end of that frame (or by clear).
    Object* adopt(std::unique_ptr<Object> o);
    template <typename T>
    T* adopt(std::unique_ptr<T> o) {
        return static_cast<T*>(adopt(std::unique_ptr<Object>(std::move(o))));
    }

    // Every live object in creation order: game objects, components, assets, bundles.
    std::vector<Object*> liveObjects() const;
    // The live objects of kind T (T or derived from it), in creation order.
    template <typename T>
    std::vector<T*> liveObjects() const {
        std::vector<T*> out;
        for (Object* o : liveObjects())
            if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
        return out;
    }

    void destroy(Object* obj);
    // Frees what was destroyed this frame (OnDisable, OnDestroy already ran).
    void flushDestroyed();
    // Destroys every root not marked to survive; used by scene loads.
    void destroyNonSurvivors();
    // Destroys everything now (used at shutdown and by tests).
    void clear();

    // Calls fn for every component due a tick, in attach order; components added during the
    // pass wait for the next one.
    void forEachTicking(const std::function<void(Component&)>& fn);
    // Every live component, started or not (quit notification).
    void forEachLive(const std::function<void(Component&)>& fn);
    // Components that have not had Start yet get it (before their first Update).
    void runPendingStarts();

    size_t objectCount() const { return objects_.size(); }
    uint64_t nextId() { return ++lastId_; }

private:
    void destroyNow(GameObject* go);
    void runDestroyCallbacks(GameObject* go);

    IdMap<Object> objects_;
    std::vector<std::unique_ptr<GameObject>> owned_;  // every game object, flat
    std::vector<std::unique_ptr<Object>> assets_;     // adopted plain objects
    bool assetsDirty_ = false;
    std::vector<Component*> ticking_;                  // attach order
    std::vector<GameObject*> dirty_;  // objects with destroyed components or destroyed themselves
    uint64_t lastId_ = 0;
};

}  // namespace moon::engine
