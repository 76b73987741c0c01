// Host objects: New, instance functions and variables, base classes, identity through the weak
// cache, engine components with engine equality, and objects that are gone.
#include "engine/object.h"
#include "vellum_fixture.h"

namespace vellum = moon::vellum;
using moon::engine::Component;
using moon::engine::GameObject;

namespace {

struct Shape {
    virtual ~Shape() = default;
    int sides = 0;
    std::string label = "shape";
    virtual std::string kind() const { return "shape"; }
    int scaled(int k) const { return sides * k; }
    void setLabel(const std::string& l) { label = l; }
    const std::string& getLabel() const { return label; }
};
struct Square : Shape {
    Square() { sides = 4; }
    std::string kind() const override { return "square"; }
    int area(int side) const { return side * side; }
};
struct Holder {
    static Shape* shared() {
        static Square s;
        return &s;
    }
    static std::shared_ptr<Shape> made;
    static std::weak_ptr<Shape> weak() { return made; }
    static int total(const Shape& a, const Shape* b) { return a.sides + (b ? b->sides : -1); }
    static int mode;
};
std::shared_ptr<Shape> Holder::made;
int Holder::mode = 3;

struct Counter : Component {
    int ticks = 0;
    void Update() override { ++ticks; }
    int bump(int by) { return ticks += by; }
};

// An engine base class defined after the component that derives from it.
struct Panel : moon::engine::Behaviour {
    int width = 7;
};
struct Dialog : Panel {
    int buttons = 2;
};
struct Sheet : Panel {};

// Every kind of data member kept in place, each with a twin read and written through callables.
enum class Mode : int { Off, On };
struct Fields {
    int i = 0;
    float f = 0;
    double d = 0;
    bool b = false;
    uint8_t u8 = 0;
    int64_t l = 0;
    Mode m = Mode::Off;
    const int ro = 7;
};

class ObjectTest : public VellumTest {
protected:
    void SetUp() override {
        VellumTest::SetUp();
        auto& r = state->registry();
        r.defineClass<Shape>("Shape")
            .constructor("New")
            .variable("sides", &Shape::sides)
            .property("label", &Shape::getLabel, &Shape::setLabel)
            .property("kind", [](const Shape& s) { return s.kind(); })
            .function("scaled", &Shape::scaled)
            .function("shared", &Holder::shared)
            .function("weak", &Holder::weak)
            .function("total", &Holder::total)
            .variable("mode", &Holder::mode);
        r.defineClass<Square, Shape>("Geo.Square").constructor("New").function("area", &Square::area);
        r.defineClass<Counter>("Counter").function("bump", &Counter::bump).variable("ticks", &Counter::ticks);
        using F = Fields;
        r.defineClass<F>("Fields")
            .constructor("New")
            .variable("i", &F::i)
            .property("i_", [](const F& x) { return x.i; }, [](F& x, int v) { x.i = v; })
            .variable("f", &F::f)
            .property("f_", [](const F& x) { return x.f; }, [](F& x, float v) { x.f = v; })
            .variable("d", &F::d)
            .property("d_", [](const F& x) { return x.d; }, [](F& x, double v) { x.d = v; })
            .variable("b", &F::b)
            .property("b_", [](const F& x) { return x.b; }, [](F& x, bool v) { x.b = v; })
            .variable("u8", &F::u8)
            .property("u8_", [](const F& x) { return x.u8; }, [](F& x, uint8_t v) { x.u8 = v; })
            .variable("l", &F::l)
            .property("l_", [](const F& x) { return x.l; }, [](F& x, int64_t v) { x.l = v; })
            .variable("m", &F::m)
            .property("m_", [](const F& x) { return x.m; }, [](F& x, Mode v) { x.m = v; })
            .variable("ro", &F::ro);
    }
    void TearDown() override {
        Holder::made.reset();
        VellumTest::TearDown();
    }
};

TEST_F(ObjectTest, InstancesHaveFunctionsAndVariables) {
    run("s = Shape.New(); s.sides = 5; s.label = 'five'");
    EXPECT_EQ(eval<int>("s.sides"), 5);
    EXPECT_EQ(eval<std::string>("s.label"), "five");
    EXPECT_EQ(eval<int>("s:scaled(3)"), 15);
    EXPECT_EQ(eval<std::string>("s.kind"), "shape");
    EXPECT_EQ(errorOf("s.kind = 'x'"), "property kind is read-only");
    EXPECT_EQ(errorOf("s.nothing = 1"), "field or property nothing does not exist");
    EXPECT_TRUE(eval<bool>("s.nothing == nil"));
    EXPECT_EQ(errorOf("Shape.New(1)"), "invalid arguments to ctor method: Shape.New");
    EXPECT_EQ(errorOf("s.scaled(3)"), "no overload for method takes '1' arguments");
    EXPECT_EQ(errorOf("s:scaled('x')"), "number expected, got string");
    EXPECT_EQ(errorOf("Shape.scaled({}, 1)"), "Shape expected, got table");
    EXPECT_EQ(eval<int>("Shape.mode"), 3);
    run("Shape.mode = 9");
    EXPECT_EQ(Holder::mode, 9);
}

TEST_F(ObjectTest, BaseClassMembersAndDerivedIdentity) {
    run("q = Geo.Square.New()");
    EXPECT_EQ(eval<int>("q.sides"), 4);
    EXPECT_EQ(eval<int>("q:area(3)"), 9);
    EXPECT_EQ(eval<int>("q:scaled(2)"), 8);
    EXPECT_EQ(eval<std::string>("q.kind"), "square");
    EXPECT_EQ(eval<int>("Geo.Square.total(q, nil)"), 3);  // base class functions through the derived table
    // A Shape* that is really a Square arrives as a Square, and always as the same value.
    EXPECT_TRUE(eval<bool>("Shape.shared() == Shape.shared()"));
    EXPECT_EQ(eval<int>("Shape.shared():area(2)"), 4);
    EXPECT_TRUE(eval<bool>("rawequal(Shape.shared(), Shape.shared())"));
    EXPECT_EQ(eval<std::string>("tostring(Shape.shared()):match('^Geo.Square: ')"), "Geo.Square: ");
}

// Members wait until the class's first script value or lookup needs them: defined twice before
// that, the later one answers; defined after the first object, they still reach it.
TEST_F(ObjectTest, MembersDefinedBeforeAndAfterTheFirstObject) {
    auto& r = state->registry();
    r.defineClass<Shape>("Shape")
        .property("version", [](const Shape&) { return 1; })
        .property("version", [](const Shape&) { return 2; });
    EXPECT_TRUE(eval<bool>("type(Shape.scaled) == 'function' and Shape.scaled == Shape.scaled"));
    run("s = Shape.New(); f = s.scaled");
    EXPECT_TRUE(eval<bool>("f == Shape.scaled"));
    EXPECT_EQ(eval<int>("s.version"), 2);
    r.defineClass<Shape>("Shape").property("later", [](const Shape& x) { return x.sides + 10; });
    EXPECT_EQ(eval<int>("s.later"), 10);
    EXPECT_EQ(eval<int>("Geo.Square.New().later"), 14);
}

TEST_F(ObjectTest, InPlaceMembersAnswerAsTheCheckedForms) {
    run("a = Fields.New(); b = Fields.New()");
    const char* values[] = {"1",    "1.9",  "-1.5", "0/0",  "1e20",  "-1e20", "2^31", "2^63", "300",
                            "'12'", "' 0x10 '", "'x'", "true", "false", "nil",  "{}",   "a"};
    for (const char* m : {"i", "f", "d", "b", "u8", "l", "m"}) {
        for (const char* v : values) {
            SCOPED_TRACE(std::string(m) + " = " + v);
            std::string member(m);
            EXPECT_EQ(errorOf("a." + member + " = " + v), errorOf("b." + member + "_ = " + v));
            EXPECT_EQ(eval<std::string>("tostring(a." + member + ")"), eval<std::string>("tostring(b." + member + "_)"));
            EXPECT_EQ(eval<std::string>("type(a." + member + ")"), eval<std::string>("type(b." + member + "_)"));
        }
    }
    EXPECT_EQ(errorOf("a.ro = 1"), "property ro is read-only");
    EXPECT_EQ(eval<int>("a.ro"), 7);
    // A base class's member on a derived object takes the checked way, with the same answers.
    run("q = Geo.Square.New(); q.sides = 6");
    EXPECT_EQ(eval<int>("q.sides"), 6);
    EXPECT_EQ(errorOf("q.sides = 'x'"), "number expected, got string");
}

// The instance accessors reached directly, with a value that is not one of the layer's boxes:
// zero-sized and other foreign full userdata, light userdata and plain values all answer as a
// table does (the text naming their own kind), for members read or written in place and
// through the checked path alike.
TEST_F(ObjectTest, InstanceAccessorsTakeForeignValuesSafely) {
    static int hostInt = 0x76656c6c;
    lua_pushlightuserdata(state->L(), &hostInt);
    lua_setglobal(state->L(), "light");
    run("mt = debug.getmetatable(Fields.New())");
    for (const char* member : {"i", "i_", "b", "ro"}) {
        const std::string m(member);
        const std::string read = errorOf("mt.__index({}, '" + m + "')");
        const std::string write = errorOf("mt.__newindex({}, '" + m + "', 1)");
        EXPECT_NE(read, "");
        EXPECT_NE(write, "");
        for (const char* v : {"newproxy()", "newproxy(true)", "light", "io.stdout", "1", "'s'"}) {
            SCOPED_TRACE(m + " on " + v);
            const std::string kind = eval<std::string>(std::string("type(") + v + ")");
            auto as = [&](std::string text) {
                if (auto at = text.rfind("table"); at != std::string::npos) text.replace(at, 5, kind);
                return text;
            };
            EXPECT_EQ(errorOf(std::string("mt.__index(") + v + ", '" + m + "')"), as(read));
            EXPECT_EQ(errorOf(std::string("mt.__newindex(") + v + ", '" + m + "', 1)"), as(write));
        }
    }
    EXPECT_EQ(hostInt, 0x76656c6c);
}

TEST_F(ObjectTest, ReferenceParametersRefuseNil) {
    EXPECT_EQ(eval<int>("Shape.total(Shape.New(), Geo.Square.New())"), 4);
    EXPECT_EQ(errorOf("Shape.total(nil, nil)"), "Shape expected, got nil");
    EXPECT_EQ(errorOf("Shape.total(1, nil)"), "Shape expected, got number");
}

TEST_F(ObjectTest, GoneHostObjectGivesTheNilValueError) {
    Holder::made = std::make_shared<Square>();
    run("w = Shape.weak()");
    EXPECT_EQ(eval<int>("w.sides"), 4);
    Holder::made.reset();
    EXPECT_EQ(errorOf("local x = w.sides"), "attempt to index sides on a nil value");
    EXPECT_EQ(errorOf("w.sides = 1"), "attempt to index sides on a nil value");
    EXPECT_EQ(errorOf("w:scaled(1)"), "attempt to index scaled on a nil value");
    EXPECT_TRUE(eval<bool>("Vellum.IsNull(w)"));
    EXPECT_EQ(eval<int>("Shape.total(Shape.New(), w)"), -1);  // arrives as none
}

TEST_F(ObjectTest, ComponentsAttachCompareAndDie) {
    run("go = Engine.GameObject.New('hero'); c = go:AddComponent(Counter)");
    EXPECT_TRUE(eval<bool>("go:GetComponent(Counter) == c"));
    EXPECT_TRUE(eval<bool>("rawequal(go:GetComponent(Counter), c)"));
    EXPECT_TRUE(eval<bool>("c.gameObject == go"));
    EXPECT_EQ(eval<std::string>("c.gameObject.name"), "hero");
    EXPECT_EQ(eval<std::string>("tostring(c)"), "hero (Counter)");
    frame();
    frame();
    EXPECT_EQ(eval<int>("c.ticks"), 2);
    EXPECT_EQ(eval<int>("c:bump(10)"), 12);
    EXPECT_NE(errorOf("Counter.New()").find("attempt to call field 'New' (a nil value)"), std::string::npos);
    EXPECT_EQ(errorOf("go:AddComponent(Shape)"), "Shape is not a component class");
    run("Engine.Object.Destroy(go)");
    EXPECT_EQ(errorOf("local x = c.ticks"), "attempt to index ticks on a nil value");
    EXPECT_EQ(errorOf("c:bump(1)"), "attempt to index bump on a nil value");
    EXPECT_EQ(eval<std::string>("tostring(c)"), "null");
    frame();  // memory goes at the end of the frame; the script value stays safe
    EXPECT_EQ(errorOf("local x = c.ticks"), "attempt to index ticks on a nil value");
    // Two destroyed engine objects compare equal, as the engine's null objects do.
    run("go2 = Engine.GameObject.New('b'); c2 = go2:AddComponent(Counter); Engine.Object.Destroy(go2)");
    EXPECT_TRUE(eval<bool>("c == c2"));
    EXPECT_TRUE(eval<bool>("Engine.GameObject.Find('hero') == nil"));
}

TEST_F(ObjectTest, CacheDoesNotKeepScriptOwnedObjectsAlive) {
    std::weak_ptr<Shape> probe;
    run("tmp = Shape.New()");
    lua_getglobal(state->L(), "tmp");
    probe = state->To<std::shared_ptr<Shape>>(-1);
    lua_pop(state->L(), 1);
    EXPECT_FALSE(probe.expired());
    run("tmp = nil; collectgarbage(); collectgarbage()");
    EXPECT_TRUE(probe.expired());
}

// Handles: each result handed over is a new script value; once the host is given one back it is
// the same value whenever the host pushes that object again, whichever way it reaches it.
struct Token {
    static inline int live = 0;
    static inline std::shared_ptr<Token> kept;
    int n = 0;
    Token() { ++live; }
    ~Token() { --live; }
    Token* me() { return this; }
};
TEST_F(ObjectTest, HandlesAreNewUntilTheHostHasThem) {
    state->Register([](vellum::Registry& r) {
        r.defineClass<Token>("Token")
            .handles()
            .function("make", [] { return std::make_shared<Token>(); })
            .function("keep", [](std::shared_ptr<Token> t) { Token::kept = std::move(t); })
            .function("kept", [] { return Token::kept; })
            .function("same", [](std::shared_ptr<Token> t) { return t; })
            .function("raw", [](Token* t) { return t; })
            .function("me", &Token::me)
            .property("self", [](Token& t) { return &t; })
            .variable("n", &Token::n);
    });
    EXPECT_FALSE(eval<bool>("rawequal(Token.make(), Token.make())"));
    run("a = Token.make(); Token.keep(a)");
    EXPECT_TRUE(eval<bool>("rawequal(Token.kept(), a) and rawequal(Token.kept(), Token.kept())"));
    const char* backs[] = {"Token.same(t)", "Token.raw(t)", "t:me()", "t.self"};
    for (const char* back : backs) {
        SCOPED_TRACE(back);
        run("t = Token.make(); t.n = 5");
        EXPECT_TRUE(eval<bool>(std::string("rawequal(") + back + ", t)"));
        EXPECT_TRUE(eval<bool>(std::string("rawequal(") + back + ", " + back + ")"));
        EXPECT_EQ(eval<int>(std::string(back) + ".n"), 5);
    }
    // Script values own their handles: collected, they let go.
    run("t = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(Token::live, 1);  // the kept one
    Token::kept.reset();
    EXPECT_EQ(Token::live, 1);  // a still holds it
    run("a = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(Token::live, 0);
}

// The registration order need not follow the class order: a component defined before its base
// hangs under Component until the base comes, then reaches the base's members.
TEST_F(ObjectTest, AComponentDefinedBeforeItsBaseMovesUnderIt) {
    state->Register([](vellum::Registry& r) {
        r.defineClass<Dialog, Panel>("Dialog").variable("buttons", &Dialog::buttons);
        r.defineClass<Panel, Component>("Panel").variable("width", &Panel::width);
    });
    run("go = Engine.GameObject.New('d'); d = go:AddComponent(Dialog)");
    EXPECT_EQ(eval<std::string>("d.buttons .. ' ' .. d.width .. ' ' .. d.gameObject.name .. ' ' .. "
                                "tostring(go:GetComponent(Panel) == d)"),
              "2 7 d true");
    // In a registry without the base (a partial list), the class stays a plain component.
    state->Register([](vellum::Registry& r) { r.defineClass<Sheet>("Sheet"); });
    run("s = Engine.GameObject.New('s'):AddComponent(Sheet)");
    EXPECT_EQ(eval<std::string>("s.gameObject.name .. ' ' .. tostring(s.enabled)"), "s true");
}

}  // namespace
