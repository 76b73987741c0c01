// Loaded objects: type names, runtime memory sizes, the listing of live objects by kind and the
// world's map from ids to objects.
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/animation_clip.h"
#include "engine/audio_clip.h"
#include "engine/font.h"
#include "engine/id_map.h"
#include "engine/object.h"
#include "engine/world.h"
#include "engine_fixture.h"

using namespace moon::engine;

namespace probe_space {
struct Spinner : Component {};
template <typename T>
struct Holder : Component {};
}  // namespace probe_space

class ObjectsTest : public EngineTest {};

TEST_F(ObjectsTest, TypeNamesAreClassNamesWithoutNamespaces) {
    auto* go = GameObject::Create("a");
    struct Row {
        const Object* object;
        std::string expected;
    } rows[] = {
        {go, "GameObject"},
        {go->AddComponent<probe_space::Spinner>(), "Spinner"},
        {go->AddComponent<probe_space::Holder<std::vector<int>>>(), "Holder<std::vector<int, std::allocator<int> > >"},
        {AnimationClip::Create("walk"), "AnimationClip"},
        {AudioClip::Create("beep", 10, 1, 8000), "AudioClip"},
        {Font::Create("ui", {"DejaVu Sans"}, 14), "Font"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.object->typeName(), r.expected);
}

TEST_F(ObjectsTest, MemorySizeCountsRecordNameAndOwnedData) {
    auto* small = AudioClip::Create("s", 0, 2, 44100);
    auto* big = AudioClip::Create("s", 1000, 2, 44100);
    // 1000 frames of 2 channels of 16-bit samples.
    EXPECT_EQ(big->runtimeMemorySize() - small->runtimeMemorySize(), 4000);
    EXPECT_GE(small->runtimeMemorySize(), int64_t(sizeof(AudioClip)));

    // A name past the inline buffer adds its heap block; a short one adds nothing.
    auto* shortName = GameObject::Create("x");
    auto* longName = GameObject::Create(std::string(200, 'n'));
    EXPECT_EQ(shortName->runtimeMemorySize(), int64_t(sizeof(GameObject)));
    EXPECT_GE(longName->runtimeMemorySize() - shortName->runtimeMemorySize(), 201);

    std::vector<uint8_t> face(5000, 7);
    auto* withFace = Font::Create("f", {"A"}, 12, face);
    auto* noFace = Font::Create("f", {"A"}, 12);
    EXPECT_EQ(withFace->runtimeMemorySize() - noFace->runtimeMemorySize(), 5000);

    auto* clip = AnimationClip::Create("c");
    const int64_t empty = clip->runtimeMemorySize();
    clip->setCurve("", "x", std::vector<Keyframe>(100));
    EXPECT_GE(clip->runtimeMemorySize() - empty, int64_t(100 * sizeof(Keyframe)));
}

TEST_F(ObjectsTest, LiveObjectsByKindInCreationOrderWithoutTheDestroyed) {
    auto* a = AudioClip::Create("a", 1, 1, 8000);
    auto* go = GameObject::Create("holder");
    auto* spin = go->AddComponent<probe_space::Spinner>();
    auto* b = AudioClip::Create("b", 1, 1, 8000);
    auto* font = Font::Create("f", {}, 10);
    EXPECT_EQ(Object::FindObjectsOfType<AudioClip>(), (std::vector<AudioClip*>{a, b}));
    EXPECT_EQ(World::get().liveObjects<Component>(), (std::vector<Component*>{spin}));
    EXPECT_EQ(Object::FindObjectsOfType<Font>(), (std::vector<Font*>{font}));
    EXPECT_EQ(Object::FindObjectsOfTypeAll(), (std::vector<Object*>{a, go, spin, b, font}));

    ObjectRef<AudioClip> ref(a);
    Object::Destroy(a);
    EXPECT_EQ(Object::FindObjectsOfType<AudioClip>(), (std::vector<AudioClip*>{b}));
    EXPECT_FALSE(ref);
    frame();  // freed at the end of the frame (ASan would see a use after this point)
    Object::Destroy(go);
    EXPECT_EQ(Object::FindObjectsOfTypeAll(), (std::vector<Object*>{b, font}));
}

TEST_F(ObjectsTest, ClearingTheWorldFreesAssets) {
    ObjectRef<Font> font(Font::Create("f", {}, 10));
    World::get().clear();
    EXPECT_FALSE(font);
    EXPECT_TRUE(Object::FindObjectsOfTypeAll().empty());
}

TEST_F(ObjectsTest, AudioClipRefusesBadShapesAndCutsWritesAtTheEnd) {
    EXPECT_EQ(AudioClip::Create("c", 10, 0, 8000), nullptr);
    EXPECT_EQ(AudioClip::Create("c", 10, 9, 8000), nullptr);
    EXPECT_EQ(AudioClip::Create("c", 10, 1, 0), nullptr);
    EXPECT_EQ(AudioClip::Create("c", -1, 1, 8000), nullptr);
    auto* clip = AudioClip::Create("c", 4, 2, 8000);
    std::vector<int16_t> data{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(clip->SetData(data, 2), 2);  // only two frames fit
    EXPECT_EQ(std::vector<int16_t>(clip->data().begin(), clip->data().end()), (std::vector<int16_t>{0, 0, 0, 0, 1, 2, 3, 4}));
    EXPECT_EQ(clip->SetData(data, 4), 0);
    EXPECT_EQ(clip->SetData(data, -1), 0);
    EXPECT_FLOAT_EQ(clip->length(), 4.0f / 8000);
}

TEST_F(ObjectsTest, AnimationClipLengthSpansEveryCurve) {
    auto* clip = AnimationClip::Create("c");
    EXPECT_EQ(clip->length(), 0.0f);
    clip->setCurve("arm", "x", {{0.5f, 1}, {0.25f, 0}});
    clip->setCurve("leg", "y", {{2.0f, 1}});
    EXPECT_FLOAT_EQ(clip->length(), 1.75f);
    clip->setCurve("arm", "x", {{1.0f, 0}});  // replaces the curve
    EXPECT_EQ(clip->curves().size(), 2u);
    EXPECT_FLOAT_EQ(clip->length(), 1.0f);
    EXPECT_FLOAT_EQ(clip->curves()[0].keys[0].time, 1.0f);
}

// The world's id map against a plain map, over long runs of adds, replacements, removals and
// look-ups: consecutive ids (as objects get them, which the map's hash spreads evenly), pools
// of random ids, which collide into runs that removals shift back, and ids that all hash to a
// small table's last slots, whose runs wrap round its end.
TEST(IdMapTest, AgreesWithAPlainMapThroughAddsAndRemovals) {
    std::vector<uint64_t> pool(500);
    uint64_t x = 88172645463325252ull;
    for (uint64_t& id : pool) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        id = x | 1;
    }
    // And ids whose hash (the top six bits of id times 2^64 / golden ratio, a 64-slot table's
    // index) is one of its last three slots: every run wraps round the end.
    std::vector<uint64_t> atTheEnd;
    for (uint64_t id = 1; atTheEnd.size() < 12; ++id)
        if (((id * 0x9E3779B97F4A7C15ull) >> 58) >= 61) atTheEnd.push_back(id);
    struct Case {
        const char* name;
        const std::vector<uint64_t>* ids;  // none: consecutive ids
        size_t poolSize;
        int steps;
    };
    const Case cases[] = {{"consecutive", nullptr, 0, 60000},
                          {"31 random", &pool, 31, 60000},
                          {"500 random", &pool, 500, 60000},
                          {"wrapping", &atTheEnd, 12, 20000}};
    int values[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdMap<int> map;
        std::unordered_map<uint64_t, int*> plain;
        uint32_t seed = 7;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 4;
        };
        for (int step = 0; step < c.steps; ++step) {
            const uint64_t id = c.ids ? (*c.ids)[next() % c.poolSize] : uint64_t(1 + next() % 3000);
            const uint32_t op = next() % 10;
            if (op < 5) {
                int* v = &values[next() % 64];
                map.set(id, v);
                plain[id] = v;
            } else if (op < 8) {
                map.erase(id);
                plain.erase(id);
            }
            auto it = plain.find(id);
            ASSERT_EQ(map.find(id), it == plain.end() ? nullptr : it->second) << "step " << step;
            ASSERT_EQ(map.size(), plain.size());
        }
        size_t seen = 0;
        map.forEach([&](uint64_t id, int* v) {
            ++seen;
            EXPECT_EQ(plain.at(id), v);
        });
        EXPECT_EQ(seen, plain.size());
        for (auto& [id, v] : plain) EXPECT_EQ(map.find(id), v);
        EXPECT_EQ(map.find(0), nullptr);
    }
}
