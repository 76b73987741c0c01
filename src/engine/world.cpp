// World bookkeeping: id lookup, tick order, and destruction that runs callbacks at once but
// frees memory only at the end of the frame, so callers up the stack stay valid.
#include "engine/world.h"

#include <algorithm>

#include "engine/dispatch.h"

namespace moon::engine {

// Keeps game objects, components and assets reachable by id and takes them down in two stages.
// Destroying marks an object, removes its id and runs its callbacks at once, but leaves the memory
// and the list entries alone. flushDestroyed later drops those entries and frees the memory, so
// raw pointers held during a pass stay usable until then. The tick passes share one list in attach
// order and skip what is marked.
World& World::get() {
    static World w;
    return w;
}

GameObject* World::create(std::string name) {
    auto go = std::unique_ptr<GameObject>(new GameObject());
    go->setName(std::move(name));
    GameObject* raw = go.get();
    objects_.set(raw->instanceId(), raw);
    owned_.push_back(std::move(go));
    return raw;
}

Object* World::find(uint64_t id) const {
    return objects_.find(id);
}

GameObject* World::findByName(std::string_view name) const {
    // owned_ keeps creation order, so the oldest active match wins when names repeat.
    for (auto& go : owned_)
        if (!go->destroyed() && go->activeInHierarchy() && go->name() == name) return go.get();
    return nullptr;
}

// Takes no ownership: destroy() marks such an object and drops its id, but the flush frees only
// what assets_ holds.
void World::registerObject(Object* o) { objects_.set(o->instanceId(), o); }

Object* World::adopt(std::unique_ptr<Object> o) {
    Object* raw = o.get();
    objects_.set(raw->instanceId(), raw);
    assets_.push_back(std::move(o));
    return raw;
}

std::vector<Object*> World::liveObjects() const {
    std::vector<Object*> out;
    out.reserve(objects_.size());
    objects_.forEach([&out](uint64_t, Object* o) {
        if (!o->destroyed()) out.push_back(o);
    });
    // Ids grow with each creation, so id order is creation order.
    std::sort(out.begin(), out.end(), [](Object* a, Object* b) { return a->instanceId() < b->instanceId(); });
    return out;
}

void World::registerComponent(Component* c) {
    objects_.set(c->instanceId(), c);
    ticking_.push_back(c);
}

// Works from the children up: a child's callbacks run while its parent is not yet marked
// destroyed. Whether the object was active is read first, before marking can affect the answer.
void World::runDestroyCallbacks(GameObject* go) {
    bool active = go->activeInHierarchy();
    // Walks a copy, since callbacks may change the child list; the check skips a child that an
    // earlier callback already destroyed.
    for (GameObject* child : std::vector<GameObject*>(go->children_))
        if (!child->destroyed()) runDestroyCallbacks(child);
    go->destroyed_ = true;
    objects_.erase(go->instanceId());
    for (auto& c : go->components_) {
        if (c->destroyed()) continue;
        Component* cp = c.get();
        // Marked and removed from the id map before the callbacks, so a lookup made inside them no
        // longer finds this component.
        cp->destroyed_ = true;
        objects_.erase(cp->instanceId());
        if (active && cp->enabled_) contain("OnDisable", cp, [&] { cp->OnDisable(); });
        if (cp->awoken_) contain("OnDestroy", cp, [&] { cp->OnDestroy(); });
    }
    dirty_.push_back(go);
}

void World::destroy(Object* obj) {
    if (auto* go = dynamic_cast<GameObject*>(obj)) {
        runDestroyCallbacks(go);
        return;
    }
    if (auto* c = dynamic_cast<Component*>(obj)) {
        bool active = c->isActiveAndEnabled();
        c->destroyed_ = true;
        objects_.erase(c->instanceId());
        if (active) contain("OnDisable", c, [&] { c->OnDisable(); });
        if (c->awoken_) contain("OnDestroy", c, [&] { c->OnDestroy(); });
        dirty_.push_back(c->gameObject());
        return;
    }
    obj->destroyed_ = true;
    objects_.erase(obj->instanceId());
    // Plain objects have no callbacks and never enter dirty_, so a separate flag tells the flush
    // to look through assets_.
    assetsDirty_ = true;
}

void World::flushDestroyed() {
    if (assetsDirty_) {
        assetsDirty_ = false;
        std::erase_if(assets_, [](auto& o) { return o->destroyed(); });
    }
    if (dirty_.empty()) return;
    // Has to precede the erasures below: ticking_ holds raw pointers, and testing a component that
    // was already freed would read dead memory.
    std::erase_if(ticking_, [](Component* c) { return c->destroyed(); });
    auto dirty = std::move(dirty_);
    dirty_.clear();
    for (GameObject* go : dirty) {
        // A destroyed object takes its components with it when owned_ lets go of it, so only
        // survivors are trimmed here.
        if (go->destroyed()) continue;
        std::erase_if(go->components_, [](auto& c) { return c->destroyed(); });
    }
    // Unlinks destroyed children from surviving parents while every parent pointer still leads to
    // live memory; the erase after this loop ends that.
    for (auto& go : owned_)
        if (go->destroyed() && go->parent_ && !go->parent_->destroyed()) std::erase(go->parent_->children_, go.get());
    std::erase_if(owned_, [](auto& go) { return go->destroyed(); });
}

void World::destroyNonSurvivors() {
    // Roots are collected first because a callback may create objects and so move owned_ during
    // the walk. The second check skips roots that an earlier root's callbacks destroyed. Memory
    // stays until the next flush.
    std::vector<GameObject*> roots;
    for (auto& go : owned_)
        if (!go->destroyed() && !go->parent_ && !go->dontDestroyOnLoad_) roots.push_back(go.get());
    for (GameObject* go : roots)
        if (!go->destroyed()) runDestroyCallbacks(go);
}

void World::clear() {
    std::vector<GameObject*> roots;
    for (auto& go : owned_)
        if (!go->destroyed() && !go->parent_) roots.push_back(go.get());
    for (GameObject* go : roots)
        if (!go->destroyed()) runDestroyCallbacks(go);
    // Assets go after the game objects, so OnDisable and OnDestroy can still look them up by id.
    for (auto& o : assets_) {
        if (o->destroyed()) continue;
        o->destroyed_ = true;
        objects_.erase(o->instanceId());
    }
    assetsDirty_ = true;
    flushDestroyed();
}

// The passes walk ticking_ by index up to its length at the start: components attached during
// a pass are appended and wait for the next one, destroyed ones stay in place until
// flushDestroyed, so no per-pass copy of the list is needed.
void World::forEachTicking(const std::function<void(Component&)>& fn) {
    const size_t count = ticking_.size();
    // The second bound matters when fn causes a flush, which can make the list shorter than the
    // count taken at the start.
    for (size_t i = 0; i < count && i < ticking_.size(); ++i) {
        Component* c = ticking_[i];
        if (c->isActiveAndEnabled() && c->started_) fn(*c);
    }
}

void World::forEachLive(const std::function<void(Component&)>& fn) {
    const size_t count = ticking_.size();
    for (size_t i = 0; i < count && i < ticking_.size(); ++i) {
        Component* c = ticking_[i];
        if (!c->destroyed()) fn(*c);
    }
}

void World::runPendingStarts() {
    const size_t count = ticking_.size();
    for (size_t i = 0; i < count && i < ticking_.size(); ++i) {
        Component* c = ticking_[i];
        if (c->started_ || !c->isActiveAndEnabled()) continue;
        // Set before the call, so a nested pass cannot start the component twice. Inactive
        // components keep it false and are tried again on later passes.
        c->started_ = true;
        contain("Start", c, [&] { c->Start(); });
    }
}

}  // namespace moon::engine
