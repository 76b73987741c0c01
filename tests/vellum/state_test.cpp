// ScriptState's own operations: native modules and preload entries, fields and the loaded-modules
// table, raw integer keys, the 2-vector read, registration timing, entries registered on first
// use, the reflective lookup, and disposal.
#include "vellum_fixture.h"

namespace vellum = moon::vellum;

namespace {

// lua_setfield pops the 42, so the table is back on top when the function returns and is its one
// result.
int openAnswer(lua_State* L) {
    lua_newtable(L);
    lua_pushnumber(L, 42);
    lua_setfield(L, -2, "answer");
    return 1;
}

// Counts the opener's runs outside any script state, so the test that reads it must zero it first.
int gOpened = 0;
int openCounted(lua_State* L) {
    ++gOpened;
    return openAnswer(L);
}

struct Hidden {
    static int twice(int v) { return 2 * v; }
};
struct Late {
    static int one() { return 1; }
};

using StateTest = VellumTest;

TEST_F(StateTest, NativeModulesPreloadAndLoadedTable) {
    gOpened = 0;
    // OpenLibrary leaves the module at index 1 and GetLoaded puts the loaded table at index 2; the
    // absolute indices below depend on that order.
    state->OpenLibrary("answer", &openAnswer);
    ASSERT_EQ(state->GetTop(), 1);
    state->GetLoaded();
    state->SetTop(state->GetTop());
    state->Push(1);  // keep an unrelated value between, to exercise the indices
    state->Pop(1);
    // SetField takes its value from the top of the stack, so the module is copied there first.
    lua_pushvalue(state->L(), 1);
    state->SetField(2, "answer");  // package.loaded.answer = module
    state->SetTop(0);
    EXPECT_EQ(eval<int>("require('answer').answer"), 42);

    // Preload only stores the opener. The first require runs it and caches the module in
    // package.loaded, so the second require finds it there and the count stays at 1.
    state->Preload("lazy.mod", &openCounted);
    EXPECT_EQ(gOpened, 0);
    EXPECT_EQ(eval<int>("require('lazy.mod').answer"), 42);
    EXPECT_EQ(eval<int>("require('lazy.mod').answer"), 42);
    EXPECT_EQ(gOpened, 1);
}

TEST_F(StateTest, FieldsRawKeysAndVectors) {
    run("t = {x = 1.5, y = -2}");
    lua_getglobal(state->L(), "t");
    state->GetField(1, "x");
    EXPECT_DOUBLE_EQ(lua_tonumber(state->L(), -1), 1.5);
    state->Pop(1);
    // The pop above removed the field's value, so t is still at index 1 here and for the raw
    // accesses below.
    auto v = state->ToVector2(1);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    EXPECT_FLOAT_EQ(v.y, -2.0f);
    state->Push(7);
    state->RawSetI(1, 3);
    state->RawGetI(1, 3);
    EXPECT_EQ(state->To<int>(-1), 7);
    state->SetTop(0);
    // Raw: a metatable's __newindex is not consulted.
    run("m = setmetatable({}, {__newindex = function() error('no') end})");
    // Key 1 is absent from m, so an ordinary assignment would call __newindex and raise 'no'.
    lua_getglobal(state->L(), "m");
    state->Push(std::string("raw"));
    state->RawSetI(1, 1);
    state->SetTop(0);
    EXPECT_EQ(eval<std::string>("m[1]"), "raw");
    auto table = state->GetTable("t");
    ASSERT_TRUE(table);
    state->Push(*table);
    EXPECT_TRUE(lua_istable(state->L(), -1));
    state->SetTop(0);
}

TEST_F(StateTest, RegisterLogsItsCost) {
    state->Register([](vellum::Registry& r) { r.defineModule("Timed").function("one", &Late::one); });
    bool found = false;
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test;
    // the measured time after the prefix differs from run to run.
    for (auto& l : logs) found |= l.text.rfind("Register lua type cost time: ", 0) == 0;
    EXPECT_TRUE(found);
    EXPECT_EQ(eval<int>("Timed.one()"), 1);
}

TEST_F(StateTest, EntriesRegisteredOnFirstUse) {
    int runs = 0;
    // The lambda holds runs by reference, so it must run while this test body is active. The first
    // use of Engine.Late below triggers it, and the second finds the class already registered.
    state->registry().defineLazy("Engine.Late", [&runs](vellum::Registry& r) {
        ++runs;
        r.defineClass<Late>("Engine.Late").function("one", &Late::one);
    });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(eval<int>("Engine.Late.one()"), 1);
    EXPECT_EQ(eval<int>("Engine.Late.one()"), 1);
    EXPECT_EQ(runs, 1);
}

TEST_F(StateTest, ReflectiveLookupOfClassesOutsideTheTree) {
    // A reflected class is reached through Vellum.GetType only: the global Hidden is nil before
    // the lookup and still nil after it, and an unknown name gives nil, not an error.
    state->registry().defineReflected(
        "Hidden", [](vellum::Registry& r) { r.defineClass<Hidden>("Hidden").function("twice", &Hidden::twice); });
    EXPECT_TRUE(eval<bool>("Hidden == nil"));
    EXPECT_EQ(eval<int>("Vellum.GetType('Hidden').twice(4)"), 8);
    EXPECT_TRUE(eval<bool>("Hidden == nil"));
    EXPECT_TRUE(eval<bool>("Vellum.GetType('Nothing') == nil"));
}

TEST_F(StateTest, DisposedStateLeavesReferencesInert) {
    // The reference is taken while the state is alive and outlives Dispose. Calling it must then
    // throw, while Release must still be accepted.
    auto f = state->GetFunction("print");
    ASSERT_TRUE(f);
    state->Dispose();
    EXPECT_TRUE(state->disposed());
    EXPECT_THROW(f->Call(), vellum::ScriptError);
    f->Release();
    state->Dispose();  // twice is harmless
}

}  // namespace
