// The layer's base types from scripts: what each kind of host value is, the null object, the
// members that take script values apart (formats, splits, copies, enumerations), predicates that
// raise, and class tables as types.
#include <map>

#include "vellum/collections.h"
#include "vellum_fixture.h"

namespace vellum = moon::vellum;

namespace {

// Plain host containers with no script knowledge of their own; the ListTraits and DictionaryTraits
// specialisations below tell the layer how to read them.
struct Names {
    std::vector<std::string> items{"a", "b", "c"};
};
// Pairs in a vector rather than a map, so that enumeration follows the order written here; the
// walk below relies on ann coming before bob.
struct Ages {
    std::vector<std::pair<std::string, int>> items{{"ann", 30}, {"bob", 40}};
};
// Each Holder gets fresh containers from these initialisers, so a test that overwrites bytes
// cannot affect the next one.
struct Holder {
    std::shared_ptr<Names> names = std::make_shared<Names>();
    std::shared_ptr<Ages> ages = std::make_shared<Ages>();
    vellum::ByteArray bytes = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4, 5});
    // Nothing here invokes it; it adds a callback-typed member to the class, and its name has to
    // turn up in the member list.
    std::function<void(int)> onDone;
};
// Deriving from Component is what lets scripts pass Widget to AddComponent, and what makes
// Widget.IsComponent true.
struct Widget : moon::engine::Component {};
struct Secret {};

}  // namespace

// The unnamed namespace is closed around the two specialisations because a template may only be
// specialised from a namespace that encloses it. They also have to stand before SetUp, where
// registering Holder first needs them.
template <>
struct moon::vellum::ListTraits<Names> {
    static size_t count(const Names& l) { return l.items.size(); }
    // The index is not checked, so callers must keep it below count. The reference points into the
    // vector and lasts only until the items change.
    static const std::string& at(const Names& l, size_t i) { return l.items[i]; }
};
// Entries are addressed by position: keyAt and valueAt take the index that find returns, or any
// index below count.
template <>
struct moon::vellum::DictionaryTraits<Ages> {
    using Key = std::string;
    static size_t count(const Ages& d) { return d.items.size(); }
    static const std::string& keyAt(const Ages& d, size_t i) { return d.items[i].first; }
    static const int& valueAt(const Ages& d, size_t i) { return d.items[i].second; }
    // Linear search for the first match: 'bob' gives 1, and an absent key gives nullopt rather
    // than an index past the end.
    static std::optional<size_t> find(const Ages& d, const std::string& key) {
        for (size_t i = 0; i < d.items.size(); ++i)
            if (d.items[i].first == key) return i;
        return std::nullopt;
    }
};

namespace {

class BaseTypesTest : public VellumTest {
protected:
    // The callback type is registered ahead of Holder, whose onDone has that signature.
    void SetUp() override {
        VellumTest::SetUp();
        auto& r = state->registry();
        r.defineCallback<void(int)>("System.Action_int");
        r.defineClass<Holder>("Holder")
            .constructor("New")
            .variable("names", &Holder::names)
            .variable("ages", &Holder::ages)
            .variable("bytes", &Holder::bytes)
            .variable("onDone", &Holder::onDone);
        r.defineClass<Widget>("Widget");
        // Crimson repeats Red's value and is declared last, so sorted output can be told from
        // declaration order: GetName for 0 must give Crimson although Red was defined first.
        r.defineModule("Colour").constant("Red", 0).constant("Green", 1).constant("Blue", 2).constant("Crimson", 0);
        // Secret is defined only inside this function, under the same name it is listed by; the
        // tests reach the class by looking that name up.
        r.defineReflected("Hidden.Kept", [](vellum::Registry& reg) { reg.defineClass<Secret>("Hidden.Kept"); });
        // h is a global so that the separate chunks run by one test all see the same object.
        run("h = Holder.New()");
    }
    // The text must be a single expression; cases that need statements wrap them in a function
    // that is called on the spot.
    std::string str(const std::string& expr) { return eval<std::string>(expr); }
};

// Every kind of host value answers GetType() with its class, and that class derives from
// System.Object; the collections' classes are the ones their values really have.
TEST_F(BaseTypesTest, EachKindOfValueIsAnInstanceOfItsClass) {
    // Both halves are script text: the first yields the value, the second is the full class name
    // and is also evaluated as the class table itself. The key-value row calls MoveNext before
    // reading Current, since an enumerator starts ahead of its first entry.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"h", "Holder"},
        {"h.bytes", "System.Array"},
        {"System.Action_int(print)", "System.Delegate"},
        {"h.names", "System.Collections.List"},
        {"h.names:GetEnumerator()", "System.Collections.Enumerator"},
        {"h.ages", "System.Collections.Dictionary"},
        {"h.ages.Keys", "System.Collections.ReadOnlyCollection"},
        {"(function() local e = h.ages:GetEnumerator() e:MoveNext() return e.Current end)()",
         "System.Collections.KeyValuePair"},
        {"System.NullObject.Value", "System.NullObject"},
        {"Holder", "System.Type"},
        {"Vellum.GetType('Hidden.Kept')", "System.Type"},
    };
    for (auto& [value, cls] : cases) {
        // The parentheses let any expression, including a function call, take the method call that
        // follows.
        EXPECT_EQ(str("(" + value + "):GetType().FullName"), cls) << value;
        // Checks the relation from the class's side as well, against both the exact class and the
        // root, so GetType and IsInstanceOfType cannot disagree unnoticed.
        EXPECT_TRUE(eval<bool>(cls + ":IsInstanceOfType(" + value + ") and System.Object:IsInstanceOfType(" + value + ")"))
            << value;
    }
    // IsSubclassOf and BaseType are compared on the same pair of classes; the chain ends at
    // System.Object, whose base is nil.
    EXPECT_TRUE(eval<bool>("System.Collections.List:IsSubclassOf(System.Collections.ReadOnlyCollection)"));
    EXPECT_TRUE(eval<bool>("System.Collections.List.BaseType == System.Collections.ReadOnlyCollection "
                           "and Holder.BaseType == System.Object and System.Object.BaseType == nil"));
    // Name is the part after the last dot, so Hidden.Kept gives Kept, while a name without dots
    // such as Holder stays whole.
    EXPECT_EQ(str("Holder.Name .. ' ' .. Vellum.GetType('Hidden.Kept').Name .. ' ' .. tostring(Widget.IsComponent)"),
              "Holder Kept true");
    // A list's items and a dictionary's entries through the enumerator, as scripts walk them.
    EXPECT_EQ(str("(function() local out, e = {}, h.names:GetEnumerator() while e:MoveNext() do out[#out + 1] = e.Current end "
                  "e:Reset() e:MoveNext() out[#out + 1] = e.Current "
                  "local d = h.ages:GetEnumerator() while d:MoveNext() do out[#out + 1] = d.Current.Key .. '=' .. d.Current.Value end "
                  "return table.concat(out, ' ') end)()"),
              "a b c a ann=30 bob=40");
    // IndexOf counts from zero as host lists do, not from one as Lua tables do, so 'c' in a, b, c
    // is 2.
    EXPECT_EQ(str("tostring(h.names) .. ' ' .. tostring(h.ages.Values) .. ' ' .. h.names:IndexOf('c') .. ' ' .. "
                  "tostring(h.ages.Keys:Contains('bob'))"),
              "List(3) ValueCollection(2) 2 true");
    // A destroyed component's inherited members are gone with it, as its own are.
    EXPECT_EQ(errorOf("local w = Engine.GameObject.New('w'):AddComponent(Widget) Engine.Object.Destroy(w.gameObject) "
                      "return w:GetType()"),
              "attempt to index GetType on a nil value");
}

// One null object: the same value on every read, equal only to itself, none where a host object
// may be none, and null to Vellum.IsNull.
TEST_F(BaseTypesTest, NullObjectIsOneValueThatStandsForNone) {
    // rawequal bypasses any __eq metamethod, so this proves that both reads give the very same
    // object and not merely two equal ones.
    EXPECT_TRUE(eval<bool>("rawequal(System.NullObject.Value, System.NullObject.Value)"));
    // Because the null object is neither nil nor false, a plain Lua truth test takes it as true;
    // scripts have to ask Vellum.IsNull instead.
    EXPECT_TRUE(eval<bool>("System.NullObject.Value ~= nil and System.NullObject.Value ~= false and "
                           "not System.NullObject.Value:Equals(h)"));
    EXPECT_EQ(str("tostring(System.NullObject.Value) .. System.NullObject.Value:ToString()"), "nullnull");
    EXPECT_TRUE(eval<bool>("Vellum.IsNull(System.NullObject.Value) and not Vellum.IsNull(h)"));
    // The child is given a parent first; otherwise parent would be nil from the start and passing
    // the null object would prove nothing.
    EXPECT_EQ(str("(function() local go = Engine.GameObject.New('child') go:SetParent(Engine.GameObject.New('p')) "
                  "go:SetParent(System.NullObject.Value) return tostring(go.parent) end)()"),
              "nil");
    EXPECT_EQ(errorOf("System.NullObject.Value = 1"), "property Value is read-only");
}

TEST_F(BaseTypesTest, TextsEnumerationsAndArrays) {
    // The rows share one h and run in order. Join must read the bytes as 1 to 5 before the Copy
    // row turns them into 1, 1, 2, 3, 4; a naive forward copy would give 11111. The range row
    // fails because 2 + 4 is 6, past length 5. SetValue then puts 9 at index 4. Where a row
    // expects an error, select(2, pcall(...)) drops the false and leaves the message.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"System.String.Format('{0} of {1}{{}}', 3, 'x')", "3 of x{}"},
        {"System.String.Format('{1}{0}{1}', true, nil)", "true"},
        {"select(2, pcall(System.String.Format, '{2}', 1))",
         "Index (zero based) must be greater than or equal to zero and less than the size of the argument list."},
        {"select(2, pcall(System.String.Format, 'a}b'))", "Input string was not in a correct format."},
        {"System.String.Join('-', System.String.Split('a,b,,c', ','))", "a-b--c"},
        {"System.String.Join('|', System.String.Split(' one  two ', ''))", "|one||two|"},
        {"System.String.Join(', ', h.bytes)", "1, 2, 3, 4, 5"},
        {"System.String.Join(',', {})", ""},
        {"tostring(System.String.IsNullOrEmpty(nil)) .. tostring(System.String.IsNullOrEmpty(0))", "truefalse"},
        // Names of one value come in name order; values in value order.
        {"System.Enum.GetName(Colour, 0) .. System.Enum.GetName(Colour, 2)", "CrimsonBlue"},
        {"tostring(System.Enum.GetName(Colour, 7))", "nil"},
        {"table.concat(System.Enum.GetNames(Colour):ToTable(), ' ')", "Crimson Red Green Blue"},
        {"System.Enum.Parse(Colour, 'green', true) .. tostring(System.Enum.IsDefined(Colour, 'Blue')) .. "
         "tostring(System.Enum.IsDefined(Colour, 3))",
         "1truefalse"},
        {"select(2, pcall(System.Enum.Parse, Colour, 'green'))", "Requested value 'green' was not found."},
        {"select(2, pcall(System.Enum.GetNames, {}))", "enumeration expected, got table"},
        // Copies within one array keep an overlapping range intact.
        {"(function() System.Array.Copy(h.bytes, 0, h.bytes, 1, 4) return table.concat(h.bytes:ToTable(), '') end)()",
         "11234"},
        {"select(2, pcall(System.Array.Copy, h.bytes, 2, h.bytes, 0, 4))", "index 6 out of range (length 5)"},
        {"select(2, pcall(System.Array.Copy, h.bytes, 0, nil, 0, 1))", "System.Array expected, got nil"},
        {"(function() h.bytes:SetValue(9, 4) return h.bytes:GetValue(4) .. h.bytes[4] .. h.bytes.Length end)()", "995"},
        {"select(2, pcall(function() h.bytes.Length = 1 end))", "property Length is read-only"},
    };
    // Streaming the expression names the failing row, as the loop goes on after a mismatch.
    for (auto& [expr, want] : cases) EXPECT_EQ(str(expr), want) << expr;
}

// Predicates run as script calls: their errors reach the calling script with their message.
TEST_F(BaseTypesTest, ListPredicatesAndCallbacks) {
    // Find returns the item and FindIndex its zero-based position: 'b' is the first item above
    // 'a', and 'c' sits at 2.
    EXPECT_EQ(str("h.names:Find(function(s) return s > 'a' end) .. h.names:FindIndex(function(s) return s == 'c' end) .. "
                  "tostring(h.names:Exists(function() return false end))"),
              "b2false");
    // Level 0 keeps Lua from putting a source position before the message, so the text can be
    // compared exactly.
    EXPECT_EQ(str("select(2, pcall(h.names.Find, h.names, function() error('no good', 0) end))"), "no good");
    // The error left through the host's Find, so check that nothing stayed behind on the main
    // stack.
    EXPECT_EQ(lua_gettop(state->L()), 0);
    EXPECT_EQ(str("select(2, pcall(h.names.Find, h.names, 1))"), "function expected, got number");
    // Delegate.Combine and Remove are + and -, with nil for no callback.
    EXPECT_EQ(str("(function() local n = 0 local f = function(k) n = n + k end "
                  "local cb = System.Delegate.Combine(System.Action_int(f), f) cb:Invoke(2) "
                  "local one = System.Delegate.Remove(cb, f) "
                  "return n .. cb.InvocationCount .. one.InvocationCount .. one.TypeName .. "
                  "tostring(System.Delegate.Combine(nil, nil)) .. tostring(System.Delegate.Remove(one, f)) end)()"),
              "421System.Action_intnilnil");
    // print would accept any value, so the error can only come from converting 'x' to the
    // callback's int parameter.
    EXPECT_EQ(str("select(2, pcall(function() System.Action_int(print):Invoke('x') end))"), "number expected, got string");
}

// Class tables are types: their type members are read-only, lookups find reflected classes, and
// reflection lists what a class answers to.
TEST_F(BaseTypesTest, TypesAndReflection) {
    EXPECT_EQ(errorOf("Holder.Name = 'x'"), "property Name is read-only");
    // All three lookups must give the same class table. Colour gives nil because a module of
    // constants is not a class, even though System.Enum accepts it.
    EXPECT_TRUE(eval<bool>("System.Type.GetType('Holder') == Holder and System.Reflection.GetType('Hidden.Kept') == "
                           "Vellum.GetType('Hidden.Kept') and System.Type.GetType('Colour') == nil"));
    // Membership covers variables, constructors and inherited methods alike.
    EXPECT_TRUE(eval<bool>("System.Reflection.HasMember(Holder, 'names') and System.Reflection.HasMember(Holder, 'New') "
                           "and System.Reflection.HasMember(Holder, 'GetType') and not System.Reflection.HasMember(Holder, 'x')"));
    // The list mixes inherited and own members and is sorted by byte value, which puts capitals
    // before lower case: ToString comes ahead of ages.
    EXPECT_EQ(str("table.concat(System.Reflection.GetMemberNames(Holder):ToTable(), ' ')"),
              "Equals GetType New ReferenceEquals ToString ages bytes names onDone");
    // Lua's for loop includes its upper bound, so a zero-based collection is walked to Count - 1.
    EXPECT_TRUE(eval<bool>("(function() for i = 0, System.Reflection.GetTypes().Count - 1 do "
                           "if System.Reflection.GetTypes()[i] == Holder then return true end end end)()"));
    EXPECT_EQ(str("Holder:ToString() .. ' ' .. tostring(System.Object.ReferenceEquals(h, h))"), "Holder true");
}

}  // namespace
