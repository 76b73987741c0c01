// Body motion, pair finding on a uniform grid, and the enter / stay / exit hooks.
// Each collider goes into the grid cells its box covers (cells four times the mean collider size);
// the cells are grouped by a counting sort over buckets, so a step costs time in proportion to
// the colliders and the pairs, with no sort by position. While the colliders' cells lie within
// a block of a few cells per collider, each cell of the block is its own bucket, numbered row
// by row, so colliders near each other are grouped near each other; a world spread wider
// hashes its cells into buckets. A pair sharing several cells is tested only in the cell
// holding the corner where their boxes' overlap starts. Colliders covering very many cells are
// tested against every other one instead.
// The step's touching pairs, sorted by their colliders' ids, are merged with the last step's:
// that gives each pair its hook and the hooks their order, whatever order the grid found them in.
// The objects are read once a step, in list order, fetched a few entries ahead; what the grid
// reads again (the boxes) sits in one dense list.
#include "engine/physics/physics.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/hooks.h"

namespace moon::engine {
namespace {

// What the step knows of each collider. The boxes the grid reads live apart, in one dense list
// (PhysicsState::bounds), so its passes over them stay within the cache.
struct Entry {
    Collider* collider;
    Rigidbody* body;
    const SphereCollider* sphere;  // none for a box
    GameObject* object;            // the collider's own
    Vector3 center;  // a sphere's world centre and radius
    float radius = 0;
    bool movesBody = false;  // this entry moves its body (see rebuildEntries)
    Bounds refresh() {
        if (!sphere) return collider->bounds();
        center = sphere->worldCenter();
        radius = sphere->worldRadius();
        return {center - Vector3{radius, radius, radius}, center + Vector3{radius, radius, radius}};
    }
};

struct PairKey {
    uint64_t a, b;  // collider ids, a < b
    friend auto operator<=>(const PairKey&, const PairKey&) = default;
};

struct Contact {
    PairKey key;
    ObjectRef<Collider> a, b;
    // As the step that found the pair saw them: objects stay in memory until the end of the
    // frame, so these serve while that step's hooks run.
    Collider* colliderA;
    Collider* colliderB;
    Rigidbody* bodyA;
    Rigidbody* bodyB;
    bool trigger = false;
    ContactPoint onA;  // normal from b towards a
    Vector3 velocityA, velocityB;
};

enum class HookKind { Enter, Stay, Exit };
struct Event {
    HookKind kind;
    const Contact* contact;
};

// The cells a collider's box covers: from lo, span more along each axis (a collider covers at
// most kMaxCellsPerCollider cells).
struct CellSpan {
    int32_t lo[3];
    int8_t span[3];
    static CellSpan none() { return {{0, 0, 0}, {-1, -1, -1}}; }
};

struct CellEntry {
    int32_t x, y, z;
    uint32_t index : 31;  // into the entry list
    uint32_t body : 1;    // the entry belongs to a body
    bool sameCell(const CellEntry& o) const { return x == o.x && y == o.y && z == o.z; }
};

constexpr int64_t kMaxCellsPerCollider = 64;

struct PhysicsState {
    std::vector<Collider*> colliders;
    std::vector<Rigidbody*> bodies;
    std::vector<Entry> entries;
    std::vector<Bounds> bounds;          // per entry, remade each step
    std::vector<uint8_t> withBody;       // per entry: it belongs to a body
    std::vector<Rigidbody*> bodiesApart;  // bodies no entry moves
    bool rebuild = true;
    uint64_t hierarchy = 0;
    // Grid work lists, kept between steps.
    std::vector<CellSpan> cells;  // per entry
    std::vector<CellEntry> hashedItems;
    std::vector<uint32_t> blockItems;
    std::vector<uint32_t> bucketStart, large;
    // Pairs touching after the last step and those of the step before it, each in key order.
    std::vector<Contact> contacts, previous;
    std::vector<Event> events;
};
PhysicsState& ps() {
    static PhysicsState s;
    return s;
}

Vector3 leastPenetrationNormal(const Bounds& overlap, Vector3 fromB, Vector3 toA) {
    Vector3 extent = overlap.size();
    int axis = 0;
    if (extent.y < extent[axis]) axis = 1;
    if (extent.z < extent[axis]) axis = 2;
    Vector3 n;
    n[axis] = toA[axis] >= fromB[axis] ? 1.0f : -1.0f;
    return n;
}

// Touching test and contact for sphere a against box b (normal from b towards a).
bool sphereBox(Vector3 c, float r, const Bounds& box, ContactPoint& out) {
    Vector3 q = box.closestPoint(c);
    Vector3 d = c - q;
    float dist2 = d.sqrMagnitude();
    if (dist2 > r * r) return false;
    if (dist2 > 0) {
        out.normal = d.normalized();
        out.point = q;
    } else {
        out.normal = leastPenetrationNormal(box, box.center(), c);
        out.point = c;
    }
    return true;
}

bool touch(const Entry& a, const Bounds& aBounds, const Entry& b, const Bounds& bBounds, ContactPoint& out) {
    if (!a.sphere && !b.sphere) {
        Bounds overlap{Vector3::max(aBounds.min, bBounds.min), Vector3::min(aBounds.max, bBounds.max)};
        out.point = overlap.center();
        out.normal = leastPenetrationNormal(overlap, bBounds.center(), aBounds.center());
        return true;  // the bounds already overlap
    }
    if (a.sphere && b.sphere) {
        Vector3 ca = a.center, cb = b.center;
        float ra = a.radius, rb = b.radius;
        Vector3 d = ca - cb;
        if (d.sqrMagnitude() > (ra + rb) * (ra + rb)) return false;
        out.normal = d.sqrMagnitude() > 0 ? d.normalized() : Vector3{0, 1, 0};
        out.point = ((ca - out.normal * ra) + (cb + out.normal * rb)) * 0.5f;
        return true;
    }
    if (a.sphere) return sphereBox(a.center, a.radius, bBounds, out);
    if (!sphereBox(b.center, b.radius, aBounds, out)) return false;
    out.normal = -out.normal;
    return true;
}

}  // namespace

struct PhysicsAccess {
    static bool& movedWithCollider(Rigidbody& b) { return b.movedWithCollider_; }
};

namespace {

// The entry list, remade when colliders, bodies or the hierarchy changed. A body alone on a
// root object without children is moved by the first entry of its own collider, in the same
// pass that reads the collider's place: one visit of the object instead of two.
void rebuildEntries(PhysicsState& s) {
    for (Rigidbody* b : s.bodies) PhysicsAccess::movedWithCollider(*b) = false;
    s.entries.clear();
    s.entries.reserve(s.colliders.size());
    for (Collider* c : s.colliders) {
        GameObject* go = c->gameObject();
        Entry e{c, c->attachedRigidbody(), dynamic_cast<const SphereCollider*>(c), go, {}, 0, false};
        if (e.body && e.body->gameObject() == go && !go->parent() && go->children().empty() &&
            !PhysicsAccess::movedWithCollider(*e.body)) {
            e.movesBody = true;
            PhysicsAccess::movedWithCollider(*e.body) = true;
        }
        s.entries.push_back(e);
    }
    s.bounds.resize(s.entries.size());
    s.withBody.resize(s.entries.size());
    for (size_t i = 0; i < s.entries.size(); ++i) s.withBody[i] = s.entries[i].body != nullptr;
    s.bodiesApart.clear();
    for (Rigidbody* b : s.bodies)
        if (!PhysicsAccess::movedWithCollider(*b)) s.bodiesApart.push_back(b);
    s.rebuild = false;
    s.hierarchy = GameObject::hierarchyVersion();
}

void moveBody(Rigidbody& b, float dt) {
    GameObject* go = b.gameObject();
    go->setPosition(go->position() + b.velocity * dt);
}

uint32_t cellHash(int32_t x, int32_t y, int32_t z) {
    return (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(z) * 83492791u);
}

// Cell borders lie half a cell off the origin, so a scene laid out on a plane through it (a 2D
// scene at z = 0, a floor at y = 0) does not straddle a border with every collider.
// A place that is not a number goes to the lowest cell.
int32_t cellOf(float v, float inv) {
    float c = std::floor(v * inv + 0.5f);
    if (!(c > -1e9f)) return -1000000000;
    return int32_t(std::min(c, 1e9f));
}

// The two ways of grouping cells. A grid gives each cell a bucket and each placed cell an
// item, and tells whether two items of a bucket are the same cell and whether an item is a
// given cell.
//
// A block's cells, one bucket each, numbered row by row: an item is just the entry (its index
// and whether it has a body), as the bucket is the cell.
struct BlockGrid {
    int32_t x0, y0, z0;
    int64_t w, h;
    using Item = uint32_t;
    uint32_t bucket(int32_t x, int32_t y, int32_t z) const {
        return uint32_t((int64_t(x) - x0) + w * ((int64_t(y) - y0) + h * (int64_t(z) - z0)));
    }
    static Item item(int32_t, int32_t, int32_t, uint32_t index, bool body) { return index << 1 | uint32_t(body); }
    static uint32_t index(Item it) { return it >> 1; }
    static bool body(Item it) { return it & 1; }
    static bool sameCell(Item, Item) { return true; }
    bool isCell(Item, size_t bucketNo, int32_t x, int32_t y, int32_t z) const { return bucket(x, y, z) == bucketNo; }
    static std::vector<Item>& items(PhysicsState& s) { return s.blockItems; }
};

// Cells hashed into buckets: an item carries its cell.
struct HashedGrid {
    uint32_t mask;
    using Item = CellEntry;
    uint32_t bucket(int32_t x, int32_t y, int32_t z) const { return cellHash(x, y, z) & mask; }
    static Item item(int32_t x, int32_t y, int32_t z, uint32_t index, bool body) { return {x, y, z, index, body}; }
    static uint32_t index(const Item& it) { return it.index; }
    static bool body(const Item& it) { return it.body; }
    static bool sameCell(const Item& a, const Item& b) { return a.sameCell(b); }
    bool isCell(const Item& it, size_t, int32_t x, int32_t y, int32_t z) const { return it.x == x && it.y == y && it.z == z; }
    static std::vector<Item>& items(PhysicsState& s) { return s.hashedItems; }
};

// Groups the entries' cells by bucket (counting sort straight into place), each entry's cells
// visited twice: once to count per bucket, once to place. Then calls test(i, j) for each pair
// of entries sharing a cell whose boxes overlap, in the one cell where their overlap begins.
template <typename Grid, typename CellsOf, typename F>
void pairsInCells(PhysicsState& s, size_t buckets, const Grid& grid, const CellsOf& cellsOf, float inv, F& test) {
    const uint32_t n = uint32_t(s.entries.size());
    auto& items = Grid::items(s);
    s.bucketStart.assign(buckets + 1, 0);
    for (uint32_t i = 0; i < n; ++i) cellsOf(i, [&](int32_t x, int32_t y, int32_t z) { ++s.bucketStart[grid.bucket(x, y, z)]; });
    // bucketStart[b] becomes the end of bucket b; placing counts it back down to the start.
    for (size_t b = 1; b <= buckets; ++b) s.bucketStart[b] += s.bucketStart[b - 1];
    items.resize(s.bucketStart[buckets]);
    for (uint32_t i = 0; i < n; ++i)
        cellsOf(i, [&](int32_t x, int32_t y, int32_t z) {
            items[--s.bucketStart[grid.bucket(x, y, z)]] = Grid::item(x, y, z, i, s.withBody[i]);
        });

    // Only pairs with a body on one side count: each body entry against the others of its
    // bucket, a pair of two bodies taken once (from the side placed first in the bucket).
    for (size_t b = 0; b < buckets; ++b) {
        const uint32_t begin = s.bucketStart[b], end = s.bucketStart[b + 1];
        for (uint32_t p = begin; p < end; ++p) {
            const auto& a = items[p];
            if (!Grid::body(a)) continue;
            const uint32_t ai = Grid::index(a);
            const Bounds& ba = s.bounds[ai];
            for (uint32_t q = begin; q < end; ++q) {
                const auto& c = items[q];
                if (q == p || (Grid::body(c) && q < p) || !Grid::sameCell(a, c)) continue;
                const uint32_t ci = Grid::index(c);
                const Bounds& bc = s.bounds[ci];
                if (!ba.intersects(bc)) continue;
                // The pair's one cell: where the overlap of the two boxes begins.
                if (!grid.isCell(a, b, cellOf(std::max(ba.min.x, bc.min.x), inv), cellOf(std::max(ba.min.y, bc.min.y), inv),
                                 cellOf(std::max(ba.min.z, bc.min.z), inv)))
                    continue;
                test(ai, ci);
            }
        }
    }
}

// Calls test(i, j) once for every pair of entries whose boxes may overlap.
template <typename F>
void forEachCandidate(PhysicsState& s, F&& test) {
    const size_t n = s.entries.size();
    if (n < 2 || s.bodies.empty()) return;  // no body, no pair
    double sum = 0;
    for (const Bounds& b : s.bounds) {
        Vector3 d = b.size();
        sum += std::max({d.x, d.y, d.z});
    }
    const float cell = std::max(float(4 * sum / double(n)), 1e-3f);
    const float inv = 1 / cell;

    // The cells an entry's box covers, and how many (at most one more than a collider may
    // cover; none for a box turned inside out).
    auto cellBox = [&s, inv](uint32_t i, int32_t lo[3], int32_t hi[3]) {
        const Bounds& b = s.bounds[i];
        int64_t count = 1;
        for (int a = 0; a < 3; ++a) {
            lo[a] = cellOf(b.min[a], inv);
            hi[a] = cellOf(b.max[a], inv);
            count *= std::clamp<int64_t>(int64_t(hi[a]) - lo[a] + 1, 0, kMaxCellsPerCollider + 1);
        }
        return count;
    };
    auto cellsOf = [&s](uint32_t i, auto&& visit) {
        const CellSpan& c = s.cells[i];
        for (int32_t x = c.lo[0]; x <= c.lo[0] + c.span[0]; ++x)
            for (int32_t y = c.lo[1]; y <= c.lo[1] + c.span[1]; ++y)
                for (int32_t z = c.lo[2]; z <= c.lo[2] + c.span[2]; ++z) visit(x, y, z);
    };
    // A collider covering too many cells is set aside, to be tested against every other one;
    // the others' cells lie in a block.
    s.large.clear();
    s.cells.resize(n);
    int32_t blockLo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, blockHi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    for (uint32_t i = 0; i < n; ++i) {
        int32_t lo[3], hi[3];
        const int64_t count = cellBox(i, lo, hi);
        CellSpan& c = s.cells[i];
        if (count == 0 || count > kMaxCellsPerCollider) {
            if (count) s.large.push_back(i);
            c = CellSpan::none();
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            c.lo[a] = lo[a];
            c.span[a] = int8_t(hi[a] - lo[a]);
            blockLo[a] = std::min(blockLo[a], lo[a]);
            blockHi[a] = std::max(blockHi[a], hi[a]);
        }
    }
    // Each cell of the block gets its own bucket while there are at most a few per entry.
    const int64_t limit = std::max<int64_t>(4 * int64_t(n), 64);
    int64_t blockCells = 1;
    for (int a = 0; a < 3 && blockCells <= limit; ++a) blockCells *= std::max<int64_t>(int64_t(blockHi[a]) - blockLo[a] + 1, 1);
    if (blockCells <= limit) {
        const BlockGrid grid{blockLo[0], blockLo[1], blockLo[2], int64_t(blockHi[0]) - blockLo[0] + 1,
                             int64_t(blockHi[1]) - blockLo[1] + 1};
        pairsInCells(s, size_t(blockCells), grid, cellsOf, inv, test);
    } else {
        size_t buckets = 1;
        while (buckets < n) buckets <<= 1;
        pairsInCells(s, buckets, HashedGrid{uint32_t(buckets - 1)}, cellsOf, inv, test);
    }

    // Large colliders against everything, each pair once.
    for (size_t k = 0; k < s.large.size(); ++k) {
        const uint32_t l = s.large[k];
        for (uint32_t j = 0; j < n; ++j) {
            if (j == l || (!s.withBody[l] && !s.withBody[j])) continue;
            bool jLarge = std::binary_search(s.large.begin(), s.large.end(), j);
            if (jLarge && j < l) continue;
            if (s.bounds[l].intersects(s.bounds[j])) test(l, j);
        }
    }
}

bool entriesCurrent(const PhysicsState& s) { return !s.rebuild && s.hierarchy == GameObject::hierarchyVersion(); }

void deliver(const Event& ev) {
    const Contact& k = *ev.contact;
    // A pair found this step names its colliders directly (none once destroyed); one that
    // ended names them by reference, as they may be long gone.
    const bool found = ev.kind != HookKind::Exit;
    auto live = [](Collider* c) { return c->destroyed() ? nullptr : c; };
    for (int side = 0; side < 2; ++side) {
        Collider* self = found ? live(side == 0 ? k.colliderA : k.colliderB) : (side == 0 ? k.a.get() : k.b.get());
        Collider* other = found ? live(side == 0 ? k.colliderB : k.colliderA) : (side == 0 ? k.b.get() : k.a.get());
        if (!self || !self->gameObject() || !self->gameObject()->activeInHierarchy()) continue;
        GameObject& go = *self->gameObject();
        if (k.trigger) {
            if (!other) continue;  // a trigger hook needs the other collider
            switch (ev.kind) {
                case HookKind::Enter: sendHook(go, "OnTriggerEnter", [&](Component& c) { c.OnTriggerEnter(*other); }); break;
                case HookKind::Stay: sendHook(go, "OnTriggerStay", [&](Component& c) { c.OnTriggerStay(*other); }); break;
                case HookKind::Exit: sendHook(go, "OnTriggerExit", [&](Component& c) { c.OnTriggerExit(*other); }); break;
            }
            continue;
        }
        Collision rec;
        rec.collider = other;
        rec.gameObject = other ? other->gameObject() : nullptr;
        // While no collider, body or parent changed since the entries were made, each entry's
        // body is its collider's attached body.
        if (other) rec.rigidbody = found && entriesCurrent(ps()) ? (side == 0 ? k.bodyB : k.bodyA) : other->attachedRigidbody();
        rec.relativeVelocity = side == 0 ? k.velocityB - k.velocityA : k.velocityA - k.velocityB;
        rec.contact = k.onA;
        if (side == 1) rec.contact.normal = -rec.contact.normal;
        switch (ev.kind) {
            case HookKind::Enter: sendHook(go, "OnCollisionEnter", [&](Component& c) { c.OnCollisionEnter(rec); }); break;
            case HookKind::Stay: sendHook(go, "OnCollisionStay", [&](Component& c) { c.OnCollisionStay(rec); }); break;
            case HookKind::Exit: sendHook(go, "OnCollisionExit", [&](Component& c) { c.OnCollisionExit(rec); }); break;
        }
    }
}

}  // namespace

void Physics::add(Collider* c) {
    auto& s = ps();
    if (c->registered_) return;
    c->registered_ = true;
    c->slot_ = s.colliders.size();
    s.colliders.push_back(c);
    s.rebuild = true;
}

void Physics::remove(Collider* c) {
    auto& s = ps();
    if (!c->registered_) return;
    c->registered_ = false;
    Collider* last = s.colliders.back();
    s.colliders[c->slot_] = last;
    last->slot_ = c->slot_;
    s.colliders.pop_back();
    s.rebuild = true;
}

void Physics::add(Rigidbody* b) {
    auto& s = ps();
    if (b->registered_) return;
    b->registered_ = true;
    b->slot_ = s.bodies.size();
    s.bodies.push_back(b);
    s.rebuild = true;
}

void Physics::remove(Rigidbody* b) {
    auto& s = ps();
    if (!b->registered_) return;
    b->registered_ = false;
    Rigidbody* last = s.bodies.back();
    s.bodies[b->slot_] = last;
    last->slot_ = b->slot_;
    s.bodies.pop_back();
    s.rebuild = true;
}

void Physics::Simulate(float dt) {
    auto& s = ps();
    if (s.rebuild || s.hierarchy != GameObject::hierarchyVersion()) rebuildEntries(s);
    for (Rigidbody* b : s.bodiesApart) moveBody(*b, dt);
    // The objects are spread over the heap: fetch a few entries ahead so their reads overlap.
    constexpr size_t kAhead = 8;
    const size_t n = s.entries.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const Entry& next = s.entries[i + kAhead];
            __builtin_prefetch(next.collider);
            __builtin_prefetch(reinterpret_cast<const char*>(next.object) + 64);
            __builtin_prefetch(next.object);
            if (next.movesBody) __builtin_prefetch(next.body);
        }
        Entry& e = s.entries[i];
        if (e.movesBody) moveBody(*e.body, dt);
        s.bounds[i] = e.refresh();
    }

    // This step's touching pairs, put in key order and merged with the last step's: a pair in
    // both stays, one only here enters, one only there exits.
    std::swap(s.previous, s.contacts);
    s.contacts.clear();
    forEachCandidate(s, [&s](uint32_t i, uint32_t j) {
        const Entry& a = s.entries[i];
        const Entry& b = s.entries[j];
        if ((!a.body && !b.body) || a.body == b.body) return;
        ContactPoint cp;
        if (!touch(a, s.bounds[i], b, s.bounds[j], cp)) return;
        bool aFirst = a.collider->instanceId() < b.collider->instanceId();
        const Entry& lo = aFirst ? a : b;
        const Entry& hi = aFirst ? b : a;
        if (!aFirst) cp.normal = -cp.normal;
        Contact& k = s.contacts.emplace_back();
        k.key = {lo.collider->instanceId(), hi.collider->instanceId()};
        k.a = lo.collider;
        k.b = hi.collider;
        k.colliderA = lo.collider;
        k.colliderB = hi.collider;
        k.bodyA = lo.body;
        k.bodyB = hi.body;
        k.trigger = lo.collider->isTrigger || hi.collider->isTrigger;
        k.onA = cp;
        k.velocityA = lo.body ? lo.body->velocity : Vector3{};
        k.velocityB = hi.body ? hi.body->velocity : Vector3{};
    });
    std::sort(s.contacts.begin(), s.contacts.end(), [](const Contact& x, const Contact& y) { return x.key < y.key; });
    s.events.clear();
    for (size_t o = 0, f = 0; o < s.previous.size() || f < s.contacts.size();) {
        if (f == s.contacts.size() || (o < s.previous.size() && s.previous[o].key < s.contacts[f].key)) {
            s.events.push_back({HookKind::Exit, &s.previous[o++]});
        } else {
            const bool stays = o < s.previous.size() && s.previous[o].key == s.contacts[f].key;
            s.events.push_back({stays ? HookKind::Stay : HookKind::Enter, &s.contacts[f++]});
            o += stays;
        }
    }
    // Hooks may destroy, disable or add colliders; the list delivered is the one built above
    // (the two pair lists stay as they are until the next step), and each receiver is looked
    // up again before its hook.
    auto events = std::move(s.events);
    for (const Event& ev : events) deliver(ev);
    events.clear();
    if (s.events.empty()) s.events = std::move(events);  // keep the capacity for the next step
}

bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) {
    bool found = false;
    float best = maxDistance;
    for (Collider* c : ps().colliders) {
        float t;
        Vector3 normal;
        if (!c->intersectRay(ray, best, t, normal)) continue;
        if (found && t == best) continue;  // the first of equals stays
        best = t;
        found = true;
        hit = {c, ray.point(t), normal, t};
    }
    return found;
}

namespace {
struct QueryRecord {
    bool on = false;
    std::vector<Physics::SphereQuery> queries;
};
QueryRecord& queryRecord() {
    static QueryRecord r;
    return r;
}
void noteSphere(Vector3 center, float radius) {
    if (auto& r = queryRecord(); r.on) r.queries.push_back({center, radius});
}
}  // namespace

void Physics::recordSphereQueries(bool on) {
    queryRecord().on = on;
    queryRecord().queries.clear();
}

const std::vector<Physics::SphereQuery>& Physics::sphereQueries() { return queryRecord().queries; }

bool Physics::CheckSphere(Vector3 center, float radius) {
    noteSphere(center, radius);
    for (Collider* c : ps().colliders)
        if (c->overlapsSphere(center, radius)) return true;
    return false;
}

void Physics::OverlapSphere(Vector3 center, float radius, std::vector<Collider*>& out) {
    noteSphere(center, radius);
    out.clear();
    for (Collider* c : ps().colliders)
        if (c->overlapsSphere(center, radius)) out.push_back(c);
}

size_t Physics::colliderCount() { return ps().colliders.size(); }
size_t Physics::bodyCount() { return ps().bodies.size(); }
size_t Physics::contactCount() { return ps().contacts.size(); }

}  // namespace moon::engine
