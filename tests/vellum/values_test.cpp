// The conversion table beyond plain numbers and strings: UInt64 values, shared and copied
// arrays, light user data, characters, out parameters, optional strings and overload choice.
#include <limits>

#include "vellum_fixture.h"

namespace vellum = moon::vellum;

namespace {

struct Values {
    // Shared between the host and scripts: sendBuffer returns another pointer to the same vector,
    // not a copy of the bytes.
    static vellum::ByteArray buffer;
    static uint64_t twice(uint64_t v) { return v * 2; }
    // The largest uint64_t, 2^64 - 1, which a Lua number cannot hold exactly; adding 1 to it shows
    // the wrap to 0.
    static uint64_t big() { return std::numeric_limits<uint64_t>::max(); }
    static vellum::ByteArray sendBuffer() { return buffer; }
    // Takes the vector by value, so the binding builds a new one from the script table, converting
    // element by element.
    static int sum(std::vector<int> v) {
        int s = 0;
        for (int x : v) s += x;
        return s;
    }
    static std::vector<std::string> names() { return {"a", "bb", "ccc"}; }
    // The address is never dereferenced; isAddress only compares it, to show that a pointer
    // survives the trip through a script.
    static void* address() { return reinterpret_cast<void*>(uintptr_t(0x1234)); }
    static bool isAddress(void* p) { return p == address(); }
    // Meant for lower-case ASCII letters only. Scripts pass and receive the character as its
    // number: 97 goes in and 65 comes out.
    static char upper(char c) { return char(c - 32); }
    // The two non-const references are out parameters: the script passes only s and gets them as
    // further results after the return value. For 'moon' that is 1, 4, "m".
    static int split(const std::string& s, int& length, std::string& head) {
        length = int(s.size());
        head = s.substr(0, 1);
        return 1;
    }
    static std::string maybe(std::optional<std::string> s) { return s ? "[" + *s + "]" : "none"; }
    // The two forms of each overloaded method have names of their own, so their addresses can be
    // passed to overloads() without a cast to pick one.
    static std::string oneOrTwo1(const std::string& a) { return "one:" + a; }
    static std::string oneOrTwo2(const std::string& a, const std::string& b) { return "two:" + a + b; }
    // A null array counts as 0 bytes, which is how a nil argument shows up in the result.
    static std::string bytesOrText1(const std::string& p, vellum::ByteArray b) {
        return "bytes:" + p + ":" + std::to_string(b ? b->size() : 0);
    }
    static std::string bytesOrText2(const std::string& p, const std::string& t) { return "text:" + p + ":" + t; }
    static std::string numberOrBool1(int n) { return "int:" + std::to_string(n); }
    static std::string numberOrBool2(bool b) { return b ? "bool:true" : "bool:false"; }
};
vellum::ByteArray Values::buffer;

class ValuesTest : public VellumTest {
protected:
    // Each test gets a new buffer of 8 zero bytes, so writes made by one test do not reach the
    // next.
    void SetUp() override {
        VellumTest::SetUp();
        Values::buffer = std::make_shared<std::vector<uint8_t>>(8, 0);
        // The order inside overloads() matters: when several forms take the same number of
        // arguments, the first whose kinds fit is called, so the byte form of create is tried
        // before the text form.
        state->registry()
            .defineClass<Values>("Values")
            .function("twice", &Values::twice)
            .function("big", &Values::big)
            .function("sendBuffer", &Values::sendBuffer)
            .function("sum", &Values::sum)
            .function("names", &Values::names)
            .function("address", &Values::address)
            .function("isAddress", &Values::isAddress)
            .function("upper", &Values::upper)
            .function("split", &Values::split)
            .function("maybe", &Values::maybe)
            .function("getFiles", vellum::overloads(&Values::oneOrTwo1, &Values::oneOrTwo2))
            .function("create", vellum::overloads(&Values::bytesOrText1, &Values::bytesOrText2))
            .function("pick", vellum::overloads(&Values::numberOrBool1, &Values::numberOrBool2));
    }
    // Drops the host's own reference first; the base TearDown then destroys the script state,
    // which must come last because it belongs to the base fixture.
    void TearDown() override {
        Values::buffer.reset();
        VellumTest::TearDown();
    }
};

TEST_F(ValuesTest, UInt64ArithmeticComparisonAndText) {
    EXPECT_EQ(eval<std::string>("tostring(Values.big())"), "18446744073709551615");
    // Large values are parsed from text, so the digits do not pass through a Lua number on the way
    // in.
    EXPECT_EQ(eval<uint64_t>("Values.twice(System.UInt64.Parse('4000000000000000000'))"), 8000000000000000000ull);
    EXPECT_EQ(eval<std::string>("tostring(Values.big() + 1)"), "0");  // wraps like the host type
    EXPECT_EQ(eval<std::string>("tostring(System.UInt64.New(10) * 3 - 5)"), "25");
    // Division drops the fraction as in the host type: 17 / 5 is 3, and the remainder is 2.
    EXPECT_EQ(eval<std::string>("tostring(System.UInt64.New(17) / 5) .. ',' .. tostring(System.UInt64.New(17) % 5)"),
              "3,2");
    // Equality goes by value, though the two sides were made separately, one from a number and one
    // from text.
    EXPECT_TRUE(eval<bool>("System.UInt64.New(5) == System.UInt64.Parse('5')"));
    EXPECT_TRUE(eval<bool>("System.UInt64.New(5) < Values.big()"));
    EXPECT_TRUE(eval<bool>("System.UInt64.New(5) <= System.UInt64.New(5)"));
    EXPECT_EQ(eval<std::string>("'id=' .. System.UInt64.New(7)"), "id=7");
    EXPECT_DOUBLE_EQ(eval<double>("System.UInt64.New(9):ToNumber()"), 9);
    EXPECT_EQ(eval<uint64_t>("Values.twice(21)"), 42u);  // a whole number passes too
    // Only whole, non-negative numbers convert. The message names the Lua type, so it reads the
    // same for -1 and 1.5.
    EXPECT_EQ(errorOf("Values.twice(-1)"), "UInt64 expected, got number");
    EXPECT_EQ(errorOf("Values.twice(1.5)"), "UInt64 expected, got number");
    // Raised as a script error that pcall can catch, where the same integer division in C++ would
    // be undefined.
    EXPECT_EQ(errorOf("local x = System.UInt64.New(1) / 0"), "division by zero");
    EXPECT_EQ(errorOf("System.UInt64.Parse('-3')"), "invalid UInt64 text: -3");
}

TEST_F(ValuesTest, SharedByteArraysAreWrittenInPlace) {
    // buf is a global so that the later chunks in this test can still reach it.
    run("buf = Values.sendBuffer(); buf[0] = 65; buf[7] = 255");
    EXPECT_EQ((*Values::buffer)[0], 65);
    EXPECT_EQ((*Values::buffer)[7], 255);
    (*Values::buffer)[3] = 9;
    // The host wrote this 9 after the script had obtained buf, so the script must be reading the
    // same memory and not a snapshot.
    EXPECT_EQ(eval<int>("buf[3]"), 9);
    EXPECT_EQ(eval<int>("#buf"), 8);
    // Sending the same array again yields the same script object while buf holds it, so scripts
    // can compare arrays by identity.
    EXPECT_TRUE(eval<bool>("rawequal(buf, Values.sendBuffer())"));
    // Valid indices are 0 to 7. The rejected writes report the index as the script gave it,
    // including a negative one.
    EXPECT_EQ(errorOf("buf[8] = 1"), "index 8 out of range (length 8)");
    EXPECT_EQ(errorOf("buf[-1] = 1"), "index -1 out of range (length 8)");
    EXPECT_EQ(errorOf("buf[0] = 'x'"), "number expected, got string");
    EXPECT_EQ(eval<std::string>("tostring(buf)"), "byte[](8)");
}

TEST_F(ValuesTest, ArraysTablesAndStringArrays) {
    EXPECT_EQ(eval<int>("Values.sum({1, 2, 3})"), 6);
    // The failing element gives the message, not the table as a whole.
    EXPECT_EQ(errorOf("Values.sum({1, 'x'})"), "number expected, got string");
    EXPECT_EQ(eval<int>("Values.names().Length"), 3);
    EXPECT_EQ(eval<std::string>("Values.names()[2]"), "ccc");
    // A host array is not converted element by element as a table is: its element type must match,
    // and the message names both array types.
    EXPECT_EQ(errorOf("Values.sum(Values.names())"), "int[] expected, got string[]");
}

TEST_F(ValuesTest, LightUserDataCharactersOutParametersAndOptionals) {
    // Lua's type() gives "userdata" for light and full user data alike; the binding's own message
    // below is what tells them apart.
    EXPECT_EQ(eval<std::string>("type(Values.address())"), "userdata");
    EXPECT_TRUE(eval<bool>("Values.isAddress(Values.address())"));
    EXPECT_EQ(errorOf("Values.isAddress(1)"), "lightuserdata expected, got number");
    EXPECT_EQ(eval<int>("Values.upper(97)"), 65);
    // The three results go into globals because each eval below is a chunk of its own and could
    // not see locals.
    run("r, len, head = Values.split('moon')");
    EXPECT_EQ(eval<int>("r"), 1);
    EXPECT_EQ(eval<int>("len"), 4);
    EXPECT_EQ(eval<std::string>("head"), "m");
    // nil becomes an empty optional here, whereas a plain string parameter would receive an empty
    // string.
    EXPECT_EQ(eval<std::string>("Values.maybe(nil)"), "none");
    EXPECT_EQ(eval<std::string>("Values.maybe('x')"), "[x]");
}

TEST_F(ValuesTest, OverloadsChooseByCountThenKindsInOrder) {
    EXPECT_EQ(eval<std::string>("Values.getFiles('d')"), "one:d");
    EXPECT_EQ(eval<std::string>("Values.getFiles('d', '*.lua')"), "two:d*.lua");
    // No arguments fits neither form by count, while the table in the next call has the right
    // count but the wrong kind. Both end in the same message, which carries the method's full
    // name.
    EXPECT_EQ(errorOf("Values.getFiles()"), "invalid arguments to method: Values.getFiles");
    EXPECT_EQ(errorOf("Values.getFiles({})"), "invalid arguments to method: Values.getFiles");
    // A script string or nil passes as bytes, so the byte form always wins from scripts.
    EXPECT_EQ(eval<std::string>("Values.create('p', 'abc')"), "bytes:p:3");
    // nil fits the byte form as a null array, so the size printed is 0.
    EXPECT_EQ(eval<std::string>("Values.create('p', nil)"), "bytes:p:0");
    // A number is not accepted as bytes, so the choice falls to the text form, which takes 12 as
    // "12".
    EXPECT_EQ(eval<std::string>("Values.create('p', 12)"), "text:p:12");
    EXPECT_EQ(eval<std::string>("Values.pick(3)"), "int:3");
    // false does not pass as a number, so the int form is skipped and the bool form is called.
    EXPECT_EQ(eval<std::string>("Values.pick(false)"), "bool:false");
    EXPECT_EQ(errorOf("Values.pick('x')"), "invalid arguments to method: Values.pick");
}

}  // namespace
