// Errors crossing the boundary both ways: {Lua error, C++ exception} raised in a bound
// function or through Lua -> C++ -> Lua, with an RAII guard in every C++ frame. pcall (or the
// host caller) sees the message, and every guard is destroyed.
#include <stdexcept>

#include "vellum/call.h"
#include "vellum_fixture.h"

namespace vellum = moon::vellum;

namespace {

int gLive = 0;
int gMade = 0;
struct Guard {
    Guard() {
        ++gLive;
        ++gMade;
    }
    ~Guard() { --gLive; }
    Guard(const Guard&) = delete;
};

struct Frames {
    // Raised in the bound function itself.
    static int throwHere(int) {
        Guard g;
        throw std::runtime_error("cpp in bound");
    }
    // A Lua error produced while the bound call reads its arguments (the layer's own check).
    static int badArgument(const std::string&, bool) {
        Guard g;
        return 0;
    }
    // Lua -> C++ -> Lua: the bound function calls back into a script function that fails.
    static int callBack(vellum::ScriptFunctionRef f) {
        Guard g;
        f.Call(1);
        return 0;
    }
    // Lua -> C++ -> Lua -> C++: the script called back calls a bound function that throws.
    static int callBackThrow(vellum::ScriptFunctionRef f) {
        Guard g;
        std::string keep(64, 'x');  // an allocation that must be freed on the way out
        f.Call(2);
        return int(keep.size());
    }
};

class ErrorMatrixTest : public VellumTest {
protected:
    void SetUp() override {
        VellumTest::SetUp();
        gLive = gMade = 0;
        state->registry()
            .defineClass<Frames>("Frames")
            .function("throwHere", &Frames::throwHere)
            .function("badArgument", &Frames::badArgument)
            .function("callBack", &Frames::callBack)
            .function("callBackThrow", &Frames::callBackThrow);
    }
};

TEST_F(ErrorMatrixTest, EveryCombinationUnwindsCleanly) {
    struct Case {
        const char* name;
        const char* chunk;
        const char* message;  // found in pcall's message
        int guards;           // C++ frames with a guard on the way
    } cases[] = {
        {"C++ exception in a bound function", "Frames.throwHere(1)", "cpp in bound", 1},
        {"Lua error in a bound function (argument check)", "Frames.badArgument('a', 1)",
         "boolean expected, got number", 0},
        {"Lua error through Lua -> C++ -> Lua", "Frames.callBack(function(n) error('lua in callback ' .. n) end)",
         "lua in callback 1", 1},
        {"C++ exception through Lua -> C++ -> Lua", "Frames.callBackThrow(function(n) Frames.throwHere(n) end)",
         "cpp in bound", 2},
    };
    for (auto& c : cases) {
        gLive = gMade = 0;
        int top = lua_gettop(state->L());
        std::string err = errorOf(c.chunk);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(gMade, c.guards) << c.name;
        EXPECT_EQ(gLive, 0) << c.name;
        EXPECT_EQ(lua_gettop(state->L()), top) << c.name;
    }
    // The state is still sound afterwards.
    EXPECT_EQ(eval<int>("1 + 1"), 2);
}

TEST_F(ErrorMatrixTest, HostCallerSeesScriptErrorsFromBothKinds) {
    run("function viaLua() error('plain lua') end; function viaHost() Frames.throwHere(0) end");
    for (const char* fn : {"viaLua", "viaHost"}) {
        gLive = 0;
        auto f = state->GetFunction(fn);
        ASSERT_TRUE(f);
        try {
            Guard outer;
            f->Call();
            FAIL() << fn;
        } catch (const vellum::ScriptError& e) {
            EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos) << fn;
            EXPECT_NE(std::string(e.what()).find(std::string(fn) == "viaLua" ? "plain lua" : "cpp in bound"),
                      std::string::npos);
        }
        EXPECT_EQ(gLive, 0) << fn;
        EXPECT_EQ(lua_gettop(state->L()), 0) << fn;
    }
}

TEST_F(ErrorMatrixTest, FailedCallChangesNoHostState) {
    static int calls = 0;
    calls = 0;
    state->registry().defineModule("Counted").function("two", [](int a, int b) { return calls += a + b; });
    EXPECT_EQ(errorOf("Counted.two(1)"), "no overload for method takes '1' arguments");
    EXPECT_EQ(errorOf("Counted.two(1, 'x')"), "number expected, got string");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(eval<int>("Counted.two(1, 2)"), 3);
}

}  // namespace
