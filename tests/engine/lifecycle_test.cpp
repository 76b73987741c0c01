// Component life cycle order, object equality after destruction, hierarchy and scenes.
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine_fixture.h"

using namespace moon::engine;

namespace {
// The tests attach Probe components, which append "tag:hook" to this shared list, then switch,
// destroy or tick objects and compare the list with the expected order. Some hooks run inside the
// call that causes them (AddComponent, SetActive, Destroy), while Start and the tick hooks wait
// for frame(). That is why several tests clear the list between steps: the next check then sees
// only what the last step caused. The scene test uses a load listener and look-ups by name
// instead.
std::vector<std::string> events;

struct Probe : Component {
    explicit Probe(std::string tag) : tag(std::move(tag)) {}
    std::string tag;
    void note(const char* what) { events.push_back(tag + ":" + what); }
    void Awake() override { note("Awake"); }
    void OnEnable() override { note("OnEnable"); }
    void Start() override { note("Start"); }
    void Update() override { note("Update"); }
    void LateUpdate() override { note("LateUpdate"); }
    void FixedUpdate() override { note("FixedUpdate"); }
    void OnGUI() override { note("OnGUI"); }
    void OnDisable() override { note("OnDisable"); }
    void OnDestroy() override { note("OnDestroy"); }
    void OnApplicationQuit() override { note("OnApplicationQuit"); }
};

using Events = std::vector<std::string>;
}  // namespace

class LifecycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        events.clear();
    }
};

TEST_F(LifecycleTest, AwakeAndOnEnableRunInsideAddComponentStartBeforeFirstUpdate) {
    auto* go = GameObject::Create("a");
    go->AddComponent<Probe>("p");
    EXPECT_EQ(events, (Events{"p:Awake", "p:OnEnable"}));
    events.clear();
    frame(0.02);  // exactly one fixed step
    // Start comes ahead of the first FixedUpdate too, not just ahead of the first Update.
    EXPECT_EQ(events, (Events{"p:Start", "p:FixedUpdate", "p:Update", "p:LateUpdate", "p:OnGUI"}));
}

TEST_F(LifecycleTest, DestroyRunsDisableAndDestroyAndTheObjectEqualsNone) {
    auto* go = GameObject::Create("a");
    auto* child = GameObject::Create("child");
    child->setParent(go);
    child->AddComponent<Probe>("c");
    auto* p = go->AddComponent<Probe>("p");
    ObjectRef<Probe> ref(p);
    ObjectRef<GameObject> childRef(child);
    frame();
    events.clear();
    Object::Destroy(go);
    // Destroy runs the hooks at once and children go first: the child's component is torn down
    // before the parent's own, each getting OnDisable and then OnDestroy.
    EXPECT_EQ(events, (Events{"c:OnDisable", "c:OnDestroy", "p:OnDisable", "p:OnDestroy"}));
    EXPECT_FALSE(ref);
    EXPECT_FALSE(childRef);
    EXPECT_TRUE(ref == ObjectRef<Probe>());
    // The raw pointer can be passed again only because no frame has run since: the storage is
    // freed at the end of the frame.
    Object::Destroy(go);  // twice does nothing
    events.clear();
    frame();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(GameObject::Find("a"), nullptr);
}

TEST_F(LifecycleTest, InactiveObjectsGetNoTicksAndDelayAwake) {
    auto* go = GameObject::Create("a");
    go->SetActive(false);
    go->AddComponent<Probe>("p");
    frame();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(GameObject::Find("a"), nullptr);  // find skips inactive objects
    go->SetActive(true);
    // Start is missing because it waits for a frame, and none has run since the switch.
    EXPECT_EQ(events, (Events{"p:Awake", "p:OnEnable"}));
}

TEST_F(LifecycleTest, SceneLoadDestroysAllButSurvivorsAndNotifies) {
    std::vector<int> loaded;
    SceneManager::registerScene(0, "Boot", [] { GameObject::Create("boot"); });
    SceneManager::registerScene(1, "Game", [] { GameObject::Create("game"); });
    int handle = SceneManager::addSceneLoaded([&](const Scene& s, LoadSceneMode) { loaded.push_back(s.buildIndex); });
    // The listener holds this test's locals: it must not outlive the test.
    struct Remove {
        int h;
        // Runs on every way out of the test, including the early return of a failed ASSERT_TRUE,
        // so the listener's reference to loaded never dangles.
        ~Remove() { SceneManager::removeSceneLoaded(h); }
    } remove{handle};
    ASSERT_TRUE(SceneManager::loadNow(0, LoadSceneMode::Single));
    auto* keep = GameObject::Create("keep");
    auto* keepChild = GameObject::Create("keepChild");
    keepChild->setParent(keep);
    Object::DontDestroyOnLoad(keepChild);  // marks the root
    SceneManager::LoadScene(1);
    EXPECT_NE(GameObject::Find("boot"), nullptr);  // loads happen at the next frame
    frame();
    EXPECT_EQ(GameObject::Find("boot"), nullptr);
    EXPECT_NE(GameObject::Find("game"), nullptr);
    EXPECT_NE(GameObject::Find("keep"), nullptr);
    EXPECT_NE(GameObject::Find("keepChild"), nullptr);
    EXPECT_EQ(loaded, (std::vector<int>{0, 1}));
    EXPECT_EQ(SceneManager::activeScene().buildIndex, 1);
    EXPECT_FALSE(SceneManager::loadNow(7, LoadSceneMode::Single));
}

TEST_F(LifecycleTest, QuitReachesEveryComponentOnce) {
    GameObject::Create("a")->AddComponent<Probe>("p");
    Application::Quit();
    PlayerLoop::run(100, 0);
    PlayerLoop::quit();
    // Both the run after Quit() and the explicit quit() are chances to deliver the hook; the count
    // of 1 shows that it is not repeated.
    EXPECT_EQ(std::count(events.begin(), events.end(), "p:OnApplicationQuit"), 1);
}

TEST_F(LifecycleTest, ComponentsAttachedOrSwitchesMadeDuringActivationAreSafe) {
    struct Adder : Component {
        void Awake() override {
            note("adder");
            // Runs inside the pass that activates the object. A growing list may move its storage,
            // so the pass cannot rely on iterators held across a hook.
            for (int i = 0; i < 8; ++i) gameObject()->AddComponent<Probe>("added" + std::to_string(i));
        }
        void note(const char* what) { events.push_back(std::string(what) + ":Awake"); }
    };
    struct Switcher : Component {
        void OnEnable() override { gameObject()->SetActive(false); }
    };
    auto* go = GameObject::Create("a");
    go->SetActive(false);
    go->AddComponent<Adder>();
    go->AddComponent<Probe>("after");
    go->SetActive(true);  // the adder's Awake grows the component list mid-pass
    EXPECT_EQ(events.front(), "adder:Awake");
    // One OnEnable matters on both sides: the component already there must not be skipped, and a
    // new one must not be enabled by AddComponent and again by the pass.
    EXPECT_EQ(std::count(events.begin(), events.end(), "after:OnEnable"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "added7:OnEnable"), 1);

    events.clear();
    auto* b = GameObject::Create("b");
    b->SetActive(false);
    b->AddComponent<Switcher>();
    // Attached second, so the pass reaches it only after Switcher has turned the object off.
    b->AddComponent<Probe>("late");
    b->SetActive(true);  // switched off again from the first OnEnable
    EXPECT_FALSE(b->activeSelf());
    EXPECT_EQ(events, Events{});  // the second component never woke
}
