// Script callbacks: creators, the empty callback, identity of bindings, combine and remove,
// self tables, errors reaching the host, and the release of dropped bindings.
#include <functional>

#include "vellum/callback.h"
#include "vellum_fixture.h"

namespace vellum = moon::vellum;

namespace {

// The slots are static and so outlive each test's state; the fixture empties them both before and
// after a test.
struct Notifier {
    static std::function<void(int)> onRecv;
    static std::function<int(const std::string&)> typeProxy;
    static std::function<bool(int&)> withOut;
    static std::vector<int> seen;
    static void reset() {
        onRecv = nullptr;
        typeProxy = nullptr;
        withOut = nullptr;
        seen.clear();
    }
    static void fire(int v) {
        if (onRecv) onRecv(v);
    }
    // The -1 marks an empty slot and so differs from the 0 that an empty callback returns, which
    // lets a test tell the two apart.
    static int ask(const std::string& name) { return typeProxy ? typeProxy(name) : -1; }
    // Gives scripts a second way in, passing a callback as an argument instead of assigning it to
    // a variable.
    static void take(std::function<void(int)> f) { onRecv = std::move(f); }
};
std::function<void(int)> Notifier::onRecv;
std::function<int(const std::string&)> Notifier::typeProxy;
std::function<bool(int&)> Notifier::withOut;
std::vector<int> Notifier::seen;

// Number of live references in the Lua registry (freed slots hold the free-list numbers).
int registryRefs(lua_State* L) {
    int n = 0;
    // lua_next starts from a nil key and takes the previous key off the stack on every round.
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        // Both tests use lua_type because lua_isnumber would also accept strings that look like
        // numbers.
        if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) != LUA_TNUMBER) ++n;
        // Only the value is popped; the key must stay on top for the next lua_next, which pops it
        // itself when the table ends.
        lua_pop(L, 1);
    }
    return n;
}

class CallbackTest : public VellumTest {
protected:
    void SetUp() override {
        VellumTest::SetUp();
        Notifier::reset();
        auto& r = state->registry();
        r.defineCallback<void(int)>("System.Action_int");
        r.defineClass<Notifier>("Notifier")
            .variable("onRecv", &Notifier::onRecv)
            .variable("typeProxy", &Notifier::typeProxy)
            .variable("withOut", &Notifier::withOut)
            .function("fire", &Notifier::fire)
            .function("ask", &Notifier::ask)
            .function("take", &Notifier::take)
            .callback<int(const std::string&)>("TYPE_PROXY")
            .callback<bool(int&)>("WITH_OUT");
        // record is a global so that later chunks name the same function; binding identity depends
        // on that.
        run("seen = {}; function record(v) seen[#seen + 1] = v end");
    }
    // Empties the slots before the base tear-down, so no binding from this test's state is carried
    // into the next.
    void TearDown() override {
        Notifier::reset();
        VellumTest::TearDown();
    }
    // Unlike a drain, this leaves the table as it is: values pile up through a test until a script
    // assigns a new seen.
    std::string seen() { return eval<std::string>("table.concat(seen, ',')"); }
};

TEST_F(CallbackTest, FunctionAssignedTwiceBindsOnce) {
    // Reading the slot back gives a callback object, and the two assignments of one function must
    // give equal ones.
    run("Notifier.onRecv = record; a = Notifier.onRecv; Notifier.onRecv = record; b = Notifier.onRecv");
    EXPECT_TRUE(eval<bool>("a == b"));
    EXPECT_TRUE(eval<bool>("System.Action_int(record) == a"));
    // A new function is a different identity even for the same callback type, so it gets its own
    // binding.
    EXPECT_FALSE(eval<bool>("System.Action_int(function() end) == a"));
    // Host side: the same binding, so the host callbacks compare equal too.
    auto* d = vellum::delegateOf(Notifier::onRecv);
    // A non-null result shows that the std::function really wraps a script delegate and not some
    // other callable.
    ASSERT_NE(d, nullptr);
    // The slot is now filled through a parameter. The two collections clear out the binding made
    // for the throwaway function above, so the count that follows is exactly 1, the one for
    // record.
    run("Notifier.take(record); collectgarbage(); collectgarbage()");
    ASSERT_NE(vellum::delegateOf(Notifier::onRecv), nullptr);
    EXPECT_EQ(state->liveBindings(), 1u);
    Notifier::fire(7);
    EXPECT_EQ(seen(), "7");
}

TEST_F(CallbackTest, NilClearsAndCreatorGivenNilIsTheEmptyCallback) {
    run("Notifier.onRecv = record; Notifier.onRecv = nil");
    EXPECT_FALSE(Notifier::onRecv);
    Notifier::fire(1);
    EXPECT_EQ(seen(), "");
    // A creator given nil makes a callable that runs no script, unlike assigning nil, which
    // empties the slot. ask therefore calls it and gets the default 0, not the -1 of an empty
    // slot.
    run("Notifier.typeProxy = Notifier.TYPE_PROXY(nil)");
    ASSERT_TRUE(Notifier::typeProxy);
    EXPECT_EQ(Notifier::ask("any.lua"), 0);
    EXPECT_EQ(Notifier::ask("other.lua"), 0);
}

TEST_F(CallbackTest, CopiesCallAndAMovedFromCallbackIsEmpty) {
    run("Notifier.onRecv = record");
    auto held = vellum::delegateOf(Notifier::onRecv);
    ASSERT_NE(held, nullptr);
    // From here the delegate is handed from object to object; each one that was moved from is
    // called again on purpose, to show it no longer reaches the script.
    vellum::Delegate<void(int)> copy = *held;
    copy(1);
    vellum::Delegate<void(int)> moved = std::move(copy);
    moved(2);
    copy(3);  // holds nothing now: calls no script
    EXPECT_FALSE(bool(copy));
    vellum::Delegate<void(int)> assigned;
    assigned = std::move(moved);
    assigned(4);
    moved(5);
    EXPECT_FALSE(bool(moved));
    // The calls with 3 and 5 went to moved-from delegates, so only 1, 2 and 4 were recorded.
    EXPECT_EQ(seen(), "1,2,4");
}

TEST_F(CallbackTest, SelfTableIsPassedFirst) {
    run("obj = {name = 'me'}; function obj.handle(self, n) seen[#seen + 1] = self.name .. n end");
    run("Notifier.onRecv = System.Action_int(obj.handle, obj)");
    Notifier::fire(1);
    Notifier::fire(2);
    EXPECT_EQ(seen(), "me1,me2");
    // Identity is the pair of function and self table: the same pair compares equal, the same
    // function without self does not.
    EXPECT_TRUE(eval<bool>("System.Action_int(obj.handle, obj) == Notifier.onRecv"));
    EXPECT_FALSE(eval<bool>("System.Action_int(obj.handle) == Notifier.onRecv"));
}

TEST_F(CallbackTest, CombineAndRemove) {
    run("function twice(v) seen[#seen + 1] = v * 2 end");
    // The first operand must be a callback object so that + finds its metamethod; the plain
    // functions after it are converted to the same type. Adding two bare functions would fail in
    // Lua itself.
    run("Notifier.onRecv = System.Action_int(record) + twice + record");
    Notifier::fire(3);
    EXPECT_EQ(seen(), "3,6,3");
    run("seen = {}; Notifier.onRecv = Notifier.onRecv - record");  // the first entry bound to record
    Notifier::fire(4);
    // Taking the first record out of record, twice, record leaves twice, record, so 4 gives 8,4;
    // removing the last one would have given 4,8.
    EXPECT_EQ(seen(), "8,4");
    run("seen = {}; Notifier.onRecv = Notifier.onRecv - System.Action_int(twice)");  // by callback object
    Notifier::fire(5);
    EXPECT_EQ(seen(), "5");
    // Removing the only remaining entry gives nil and not a callback with no entries, so the host
    // slot becomes empty too.
    run("Notifier.onRecv = Notifier.onRecv - record");
    EXPECT_TRUE(eval<bool>("Notifier.onRecv == nil"));
    EXPECT_FALSE(Notifier::onRecv);
    // Scripts may call a callback object directly.
    run("seen = {}; local cb = System.Action_int(record) + twice; cb(10)");
    EXPECT_EQ(seen(), "10,20");
}

TEST_F(CallbackTest, WrongKindsAreRefusedWithTheRegistryTexts) {
    struct Case {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"Notifier.onRecv = 5", "System.Action_int expected, got number"},
        {"Notifier.onRecv = Notifier.TYPE_PROXY(record)", "System.Action_int expected, got Notifier.TYPE_PROXY"},
        {"System.Action_int(record, 3)", "table expected, got number"},
        {"System.Action_int('x')", "function expected, got string"},
        {"System.Action_int()", "no overload for method takes '0' arguments"},
        {"local x = System.Action_int(record) + 1", "System.Action_int expected, got number"},
    };
    for (auto& c : cases) EXPECT_EQ(errorOf(c.chunk), c.error) << c.chunk;
    // Each bad assignment was refused before anything was stored.
    EXPECT_FALSE(Notifier::onRecv);
}

// Two declared types of one signature: each keeps its own creator, check, push and name.
struct DecA {
    using Signature = void(int);
};
struct DecB {
    using Signature = void(int);
};
// Callback is parameterised by the tag struct and not by the signature, so slots a and b have
// different C++ types although both take an int; two plain std::function slots would share one
// type.
struct Decoders {
    static inline vellum::Callback<DecA> a;
    static inline vellum::Callback<DecB> b;
    static inline std::function<void(int)> plain;  // behaviour code's slot: the generic type
};

TEST_F(CallbackTest, SameSignatureTypesRefuseEachOther) {
    // SetUp has already registered System.Action_int for the bare void(int) signature, which is
    // why the plain slot reports that name.
    auto& r = state->registry();
    r.defineCallback<DecA>("Misc.DEC").defineCallback<DecB>("Misc.DECH");
    // keepA receives a checked Misc.DEC and stores it in plain from the host side. That conversion
    // is open to C++ code, while the same assignment made by a script is refused.
    r.defineClass<Decoders>("Decoders")
        .variable("a", &Decoders::a)
        .variable("b", &Decoders::b)
        .variable("plain", &Decoders::plain)
        .function("setA", [](vellum::Callback<DecA> f) { Decoders::a = std::move(f); })
        .function("keepA", [](vellum::Callback<DecA> f) { Decoders::plain = f; });
    // The rows cover variables, function arguments and both operators. With an operator the left
    // operand sets the expected type, so the right one is named as the wrong kind.
    struct Case {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"Decoders.a = Misc.DECH(record)", "Misc.DEC expected, got Misc.DECH"},
        {"Decoders.b = Misc.DEC(record)", "Misc.DECH expected, got Misc.DEC"},
        {"Decoders.setA(Misc.DECH(record))", "Misc.DEC expected, got Misc.DECH"},
        {"Decoders.plain = Misc.DEC(record)", "System.Action_int expected, got Misc.DEC"},
        {"Decoders.a = System.Action_int(record)", "Misc.DEC expected, got System.Action_int"},
        {"local x = Misc.DEC(record) + Misc.DECH(record)", "Misc.DEC expected, got Misc.DECH"},
        {"local x = Misc.DEC(record) - Misc.DECH(record)", "Misc.DEC expected, got Misc.DECH"},
        {"Decoders.a = 1", "Misc.DEC expected, got number"},
    };
    for (auto& c : cases) EXPECT_EQ(errorOf(c.chunk), c.error) << c.chunk;
    EXPECT_FALSE(Decoders::a);
    EXPECT_FALSE(Decoders::b);
    EXPECT_FALSE(Decoders::plain);

    // Each accepts its own, and a plain function becomes a callback of the slot's type.
    run("Decoders.a = Misc.DEC(record); Decoders.b = record");
    EXPECT_TRUE(eval<bool>("Decoders.a == Misc.DEC(record)"));
    EXPECT_FALSE(eval<bool>("Misc.DEC(record) == Misc.DECH(record)"));
    // The pattern keeps what stands before the first colon, which is the declared type's name, and
    // drops the rest, which differs between objects.
    EXPECT_EQ(eval<std::string>("tostring(Decoders.b):match('^[^:]+')"), "Misc.DECH");
    EXPECT_EQ(eval<std::string>("tostring(Misc.DEC(nil)):match('^[^:]+')"), "Misc.DEC");
    // fn is the callable held inside Callback; calling it shows that the type tag does not change
    // how the script runs.
    Decoders::a.fn(1);
    Decoders::b.fn(2);
    EXPECT_EQ(seen(), "1,2");

    // A declared type survives a trip through a plain std::function held by host code.
    run("Decoders.keepA(Misc.DEC(record))");
    EXPECT_EQ(eval<std::string>("tostring(Decoders.plain):match('^[^:]+')"), "Misc.DEC");
    // Notifier::reset does not reach these static slots, so they are emptied by hand before the
    // state goes away.
    Decoders::a = nullptr;
    Decoders::b = nullptr;
    Decoders::plain = nullptr;
}

TEST_F(CallbackTest, ScriptErrorReachesTheHostWithTracebackAndCleanStack) {
    run("Notifier.onRecv = function(v) error('bad value ' .. v) end");
    // Taken before the call so that the unwinding by exception can be checked against it.
    int top = lua_gettop(state->L());
    try {
        Notifier::fire(9);
        FAIL() << "no error";
    } catch (const vellum::ScriptError& e) {
        // Lua puts the source position before the message, so look for the text inside it.
        EXPECT_NE(e.message().find("bad value 9"), std::string::npos);
        EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
    }
    EXPECT_EQ(lua_gettop(state->L()), top);
    // The script itself succeeds here; the failure is in turning its string result into an int,
    // and it reaches the host as the same exception type.
    run("Notifier.typeProxy = function(name) return 'not a number' end");
    EXPECT_THROW(Notifier::ask("x"), vellum::ScriptError);
    EXPECT_EQ(lua_gettop(state->L()), top);
}

// Number and boolean arguments restore the stack from what the call left, not from a saved top:
// every way out of such a call, with and without a result, with and without self.
TEST_F(CallbackTest, NumberArgumentCallsLeaveTheStackAsTheyFoundIt) {
    lua_State* L = state->L();
    run("obj = {name = 'me'}; function obj.fail(self, n) error(self.name .. ' failed ' .. n) end");
    // With a marker below the calls, restoring the stack to empty would be noticed, as would
    // popping one value too many.
    lua_pushliteral(L, "below");  // a value of the caller's that must stay
    const int top = lua_gettop(L);
    // Runs the call and returns its error message. It also holds every error to one rule: a
    // message with 'expected', meaning a failed conversion, has no traceback, and an error raised
    // by the script has one.
    auto scriptError = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const vellum::ScriptError& e) {
            EXPECT_EQ(e.traceback().empty(), e.message().find("expected") != std::string::npos) << e.message();
            return e.message();
        }
        return "no error";
    };
    int n = 41;
    // 41 is above 40, so this is the path that succeeds and returns a result.
    run("Notifier.withOut = function(v) return v > 40 end");
    EXPECT_TRUE(Notifier::withOut(n));
    EXPECT_EQ(lua_gettop(L), top);
    // The call succeeds but leaves a string where a boolean is needed, so the stack must be
    // restored after the failed conversion as well.
    run("Notifier.withOut = function(v) return 'yes' end");
    EXPECT_EQ(scriptError([&] { Notifier::withOut(n); }), "boolean expected, got string");
    EXPECT_EQ(lua_gettop(L), top);
    run("Notifier.withOut = function(v) error('refused ' .. v) end");
    EXPECT_NE(scriptError([&] { Notifier::withOut(n); }).find("refused 41"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), top);
    run("Notifier.onRecv = System.Action_int(obj.fail, obj)");
    EXPECT_NE(scriptError([] { Notifier::fire(2); }).find("me failed 2"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), top);
    // The entries run in order, so record has stored 3 before the second one raises; an error
    // stops the chain but does not undo earlier entries.
    run("Notifier.onRecv = System.Action_int(record) + System.Action_int(obj.fail, obj)");
    EXPECT_NE(scriptError([] { Notifier::fire(3); }).find("me failed 3"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(seen(), "3");
    // The height alone would not show a marker that had been replaced, so its value is checked
    // too.
    EXPECT_STREQ(lua_tostring(L, -1), "below");
}

// A callback fired by a host function a coroutine calls runs on that coroutine's stack, which
// the bound call's balance check (debug builds) and the script's own values see unchanged.
TEST_F(CallbackTest, CallbackFiredInsideACoroutineRunsOnIt) {
    // Records whether the running coroutine is co, next to the value, so 'true1' means the
    // callback ran on the coroutine that fired it and not on the main thread.
    run("Notifier.onRecv = function(v) seen[#seen + 1] = tostring(coroutine.running() == co) .. v end");
    // a and b are used after each fire, so a callback that disturbed the coroutine's stack would
    // show up as wrong values. The second handler raises, and pcall inside the coroutine has to
    // catch it after it has passed through the host function.
    run("co = coroutine.create(function(a, b)"
        "  Notifier.fire(1); local x = a + b; coroutine.yield(x);"
        "  Notifier.onRecv = function(v) error('inside ' .. v) end;"
        "  local ok, err = pcall(Notifier.fire, 2); return a, b, ok, err end)");
    // select drops the leading true of resume, leaving the yielded 3 + 4.
    EXPECT_EQ(eval<std::string>("table.concat({select(2, coroutine.resume(co, 3, 4))}, ',')"), "7");
    run("done, a, b, ok, err = coroutine.resume(co)");
    EXPECT_EQ(eval<std::string>("tostring(done) .. a .. b .. tostring(ok)"), "true34false");
    EXPECT_NE(eval<std::string>("err").find("inside 2"), std::string::npos);
    // Only the first handler writes to seen; its replacement raises instead.
    EXPECT_EQ(seen(), "true1");
}

TEST_F(CallbackTest, OutParametersArePushedButNeverWrittenBack) {
    run("Notifier.withOut = function(n) seen[1] = n; return true end");
    int size = 41;
    EXPECT_TRUE(Notifier::withOut(size));
    EXPECT_EQ(size, 41);
    EXPECT_EQ(seen(), "41");
}

TEST_F(CallbackTest, DroppedBindingsAreReleasedAtTheReleaseStep) {
    lua_State* L = state->L();
    // Anything already queued is released first, so that the baseline counts only references that
    // are meant to stay.
    state->Collect();
    int baseline = registryRefs(L);
    // The weak keys let probe watch f without keeping it alive, and the local goes away with the
    // chunk, so from then on only the binding's registry reference holds the function.
    run("probe = setmetatable({}, {__mode = 'k'}); local f = function() end; probe[f] = true;"
        "Notifier.onRecv = f; Notifier.onRecv = Notifier.onRecv - f");
    EXPECT_FALSE(Notifier::onRecv);
    run("collectgarbage(); collectgarbage()");
    // Collecting the callback objects only queues their releases; the registry still refers to f
    // until Collect runs.
    EXPECT_GT(state->pendingReleases(), 0u);
    state->Collect();
    EXPECT_EQ(state->pendingReleases(), 0u);
    // With the reference gone, this collection can take f itself, which empties the weak table.
    run("collectgarbage(); collectgarbage()");
    EXPECT_TRUE(eval<bool>("next(probe) == nil"));
    // Releasing references and forgetting the entries of dead bindings are separate steps, and the
    // count reaches zero only after both.
    state->ForgetDeadBindings();
    EXPECT_EQ(state->liveBindings(), 0u);
    EXPECT_EQ(registryRefs(L), baseline);
}

TEST_F(CallbackTest, ManyCreatedAndDroppedCallbacksReturnToBaseline) {
    lua_State* L = state->L();
    const char* loop =
        "for i = 1, 10000 do Notifier.onRecv = System.Action_int(function() end); Notifier.onRecv = nil end";
    // The order matters: the first collection finalises dropped callbacks and queues their
    // references, Collect releases those, ForgetDeadBindings drops the leftover entries, and the
    // last collection frees the functions that were held until then.
    auto settle = [&] {
        run("collectgarbage(); collectgarbage()");
        state->Collect();
        state->ForgetDeadBindings();
        run("collectgarbage(); collectgarbage()");
    };
    settle();
    int refs = registryRefs(L);
    run(loop);  // the first round grows the tables to their working size
    settle();
    EXPECT_EQ(registryRefs(L), refs);
    EXPECT_EQ(state->liveBindings(), 0u);
    // Measured only after the first round, so table growth does not count as a leak.
    double kb = eval<double>("collectgarbage('count')");
    run(loop);
    settle();
    EXPECT_EQ(registryRefs(L), refs);
    // The 8 KB allowance spread over 10000 callbacks is less than one byte each, so even a tiny
    // leak per callback would exceed it.
    EXPECT_LT(eval<double>("collectgarbage('count')"), kb + 8);
}

TEST_F(CallbackTest, CallbacksOutlivingTheStateAreInert) {
    run("Notifier.onRecv = record");
    // A second copy on the host side, so the binding is held from two places when the state is
    // disposed.
    auto kept = Notifier::onRecv;
    state->Dispose();
    // The copy still counts as callable, but a call now ends in a ScriptError.
    EXPECT_THROW(kept(1), vellum::ScriptError);
    kept = nullptr;  // dropping after the state is gone is harmless
    Notifier::onRecv = nullptr;
}

}  // namespace
