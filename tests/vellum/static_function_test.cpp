// Class functions through the registry: conversions of numbers, strings, booleans and byte
// arrays, argument errors, and host exceptions turned into script errors.
#include <stdexcept>

#include "vellum_fixture.h"

namespace vellum = moon::vellum;

namespace {

struct Calc {
    static double add(double a, double b) { return a + b; }
    // Returns its argument unchanged: 7.9 has already become 7 when the binding converts it to
    // int.
    static int truncate(int v) { return v; }
    static std::string greet(const std::string& who) { return "hi " + who; }
    static bool negate(bool b) { return !b; }
    // A nil argument arrives as a null array, hence the check before the dereference. Bytes are
    // unsigned, so 250 adds 250 and the bytes 1, 2, 250 give 253.
    static int byteSum(const vellum::ByteArray& bytes) {
        int s = 0;
        if (bytes)
            for (uint8_t b : *bytes) s += b;
        return s;
    }
    // Element i holds i * 3, so four bytes are 0, 3, 6, 9. The cast to uint8_t wraps from i = 86,
    // where 258 is stored as 2.
    static std::vector<uint8_t> makeBytes(int n) {
        std::vector<uint8_t> out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) out[size_t(i)] = uint8_t(i * 3);
        return out;
    }
    static int fail(int code) { throw std::runtime_error("host failure " + std::to_string(code)); }
    static int counter;
    static void bump() { ++counter; }
};
// Static, so it outlives each test's script state; SetUp sets it back to zero.
int Calc::counter = 0;

class StaticFunctionTest : public VellumTest {
protected:
    // The base SetUp must come first because it creates the state whose registry is used here.
    // Each test gets a new state, so Calc is registered again every time.
    void SetUp() override {
        VellumTest::SetUp();
        Calc::counter = 0;
        state->registry()
            .defineClass<Calc>("Calc")
            .function("add", &Calc::add)
            .function("truncate", &Calc::truncate)
            .function("greet", &Calc::greet)
            .function("negate", &Calc::negate)
            .function("byteSum", &Calc::byteSum)
            .function("makeBytes", &Calc::makeBytes)
            .function("fail", &Calc::fail)
            .function("bump", &Calc::bump)
            .constant("LIMIT", 42);
    }
};

TEST_F(StaticFunctionTest, ConvertsArgumentsAndResults) {
    EXPECT_DOUBLE_EQ(eval<double>("Calc.add(1.5, 2.25)"), 3.75);
    EXPECT_EQ(eval<int>("Calc.truncate(7.9)"), 7);
    EXPECT_EQ(eval<std::string>("Calc.greet('moon')"), "hi moon");
    EXPECT_EQ(eval<std::string>("Calc.greet(12)"), "hi 12");  // a number passes as its text
    // nil reaches the host function as an empty string, leaving just the greeting.
    EXPECT_EQ(eval<std::string>("Calc.greet(nil)"), "hi ");
    EXPECT_FALSE(eval<bool>("Calc.negate(true)"));
    // The doubled backslashes leave decimal escapes for Lua to read, giving the three bytes 1, 2
    // and 250.
    EXPECT_EQ(eval<int>("Calc.byteSum('\\1\\2\\250')"), 253);
    EXPECT_EQ(eval<int>("Calc.byteSum(nil)"), 0);
    EXPECT_EQ(eval<int>("Calc.byteSum(Calc.makeBytes(4))"), 0 + 3 + 6 + 9);
    EXPECT_EQ(eval<int>("Calc.makeBytes(5).Length"), 5);
    // Host arrays are indexed from 0, so [4] is the last of five elements: 4 * 3 = 12.
    EXPECT_EQ(eval<int>("Calc.makeBytes(5)[4]"), 12);
    EXPECT_EQ(eval<int>("Calc.LIMIT"), 42);
}

// The texts are compared whole, so a chunk name or line number in front of the message would fail
// the test. The array row assigns to a local because Lua does not accept a bare index expression
// as a statement; with length 2 the valid indices are 0 and 1.
TEST_F(StaticFunctionTest, ArgumentErrorsHaveTheRegistryTexts) {
    struct Case {
        const char* chunk;
        const char* error;
    } cases[] = {
        {"Calc.add(1)", "no overload for method takes '1' arguments"},
        {"Calc.add(1, 2, 3)", "no overload for method takes '3' arguments"},
        {"Calc.add(1, 'x')", "number expected, got string"},
        {"Calc.negate(1)", "boolean expected, got number"},
        {"Calc.greet({})", "string expected, got table"},
        {"Calc.byteSum(3)", "byte[] expected, got number"},
        {"local _ = Calc.makeBytes(2)[2]", "index 2 out of range (length 2)"},
        {"Calc.LIMIT = 1", "property LIMIT is read-only"},
    };
    // Streaming the chunk names the failing row, since all rows share this one line.
    for (auto& c : cases) EXPECT_EQ(errorOf(c.chunk), c.error) << c.chunk;
}

// The text given to std::runtime_error reaches pcall unchanged, with the code 3 appended by the
// host function.
TEST_F(StaticFunctionTest, HostExceptionBecomesCatchableScriptError) {
    EXPECT_EQ(errorOf("Calc.fail(3)"), "host failure 3");
    // A failed argument check calls nothing.
    EXPECT_EQ(errorOf("Calc.bump(1)"), "no overload for method takes '1' arguments");
    // Shows that the argument count is checked before the host function is entered; the correct
    // call below then raises the counter to 1.
    EXPECT_EQ(Calc::counter, 0);
    run("Calc.bump()");
    EXPECT_EQ(Calc::counter, 1);
}

TEST_F(StaticFunctionTest, DoStringLogsAndReportsFailures) {
    run("x = Calc.add(2, 3)");
    // run passes "test" as the chunk name, which is the part after the arrows.
    EXPECT_TRUE(logged("DoString>>>test"));
    EXPECT_EQ(eval<int>("x"), 5);
    try {
        state->DoString("local a = nil; a.b = 1", "broken");
        // Reached only if DoString did not throw. FAIL records the failure and returns from the
        // test, so the catch block does not see it.
        FAIL() << "no error";
    } catch (const vellum::ScriptError& e) {
        // Only a fragment is searched for, because Lua adds the position and the variable's name
        // around it. The traceback is kept apart from the message.
        EXPECT_NE(e.message().find("attempt to index"), std::string::npos);
        EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
    }
    // A failed chunk must leave neither its error value nor a message handler on the stack, or
    // repeated failures would make it grow.
    EXPECT_EQ(lua_gettop(state->L()), 0);
}

}  // namespace
