// Engine.JavaClass and Engine.JavaObject: script values converted to the bridge's kinds and
// back; the handles are owned by their script values and let go of their global references
// when collected, on the main thread.
#include "platform/bind/java_bind.h"

#include <cmath>
#include <limits>

#include "platform/jni/java_bridge.h"
#include "vellum/registry.h"

namespace moon::vellum {

// Lets scripts use Java classes and objects by converting script values to JavaValue and back, and
// registers two classes on top of that conversion. Variable arguments of New, CallStatic and Call
// pass through argumentsOf, which applies the same get to each stack slot. A single value, as in
// Set or SetStatic, arrives already converted. push is the way back, and it hands object handles
// over by moving them.
template <>
struct Conv<platform::jni::JavaValue> {
    using V = platform::jni::JavaValue;
    static std::string expected(detail::Context&) { return "Java value"; }
    // An absent argument passes like nil, so leaving out the value means null. The object test
    // comes last and runs for the remaining Lua types.
    static bool check(detail::Context& c, lua_State* L, int i) {
        int t = lua_type(L, i);
        return t == LUA_TNIL || t == LUA_TNONE || t == LUA_TBOOLEAN || t == LUA_TNUMBER || t == LUA_TSTRING ||
               Conv<std::shared_ptr<platform::jni::JavaObject>>::check(c, L, i);
    }
    static V get(detail::Context& c, lua_State* L, int i) {
        // lua_type tells numbers and strings apart by their real type, so the text "12" stays a
        // string and is not turned into a number.
        switch (lua_type(L, i)) {
            case LUA_TNIL:
            case LUA_TNONE: return std::monostate{};
            case LUA_TBOOLEAN: return bool(lua_toboolean(L, i));
            case LUA_TNUMBER: {
                double d = lua_tonumber(L, i);
                // 3.0 becomes the int 3, while 2.5 and 2147483648 stay doubles. NaN fails the
                // floor comparison and infinity the range test. The range is tested before the
                // cast because casting a double that does not fit an int32_t is undefined.
                if (std::floor(d) == d && d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) {
                    return int32_t(d);
                }
                return d;
            }
            case LUA_TSTRING: return Conv<std::string>::get(c, L, i);
            default: {
                // The check is repeated here because argumentsOf calls get without calling check
                // first.
                if (!Conv<std::shared_ptr<platform::jni::JavaObject>>::check(c, L, i)) detail::throwExpected(c, L, i, expected(c));
                auto o = Conv<std::shared_ptr<platform::jni::JavaObject>>::get(c, L, i);
                // An empty handle is refused too, so a script passes null as nil and not as an
                // object.
                if (!o) detail::throwExpected(c, L, i, expected(c));
                return o;
            }
        }
    }
    static void push(detail::Context& c, lua_State* L, const V& v) {
        // These numbers follow the order of the alternatives in JavaValue. If that order changes
        // they must change too, or std::get throws for the wrong type. Any other index, the empty
        // value included, becomes nil.
        switch (v.index()) {
            case 1: lua_pushboolean(L, std::get<bool>(v)); break;
            case 2: lua_pushnumber(L, std::get<int32_t>(v)); break;
            // A double holds whole numbers exactly up to 2^53, so 9007199254740993 reaches the
            // script as 9007199254740992.
            case 3: lua_pushnumber(L, double(std::get<int64_t>(v))); break;
            case 4: lua_pushnumber(L, std::get<float>(v)); break;
            case 5: lua_pushnumber(L, std::get<double>(v)); break;
            case 6: Conv<std::string>::push(c, L, std::get<std::string>(v)); break;
            case 7: Conv<std::shared_ptr<platform::jni::JavaObject>>::push(c, L, std::get<platform::jni::JavaObjectPtr>(v)); break;
            default: lua_pushnil(L);
        }
    }
    // A value handed over gives its object handle to the script value.
    static void push(detail::Context& c, lua_State* L, V&& v) {
        if (auto* o = std::get_if<platform::jni::JavaObjectPtr>(&v)) {
            Conv<std::shared_ptr<platform::jni::JavaObject>>::push(c, L, std::move(*o));
            return;
        }
        push(c, L, static_cast<const V&>(v));
    }
};

}  // namespace moon::vellum

namespace moon::platform {

using jni::JavaClass;
using jni::JavaObject;
using jni::JavaValue;

namespace {
std::vector<JavaValue> argumentsOf(vellum::Varargs a) {
    auto& c = vellum::detail::contextOf(a.L);
    std::vector<JavaValue> out;
    out.reserve(size_t(a.count));
    // With first 3 and count 2 this reads stack slots 3 and 4, keeping their order. A value get
    // refuses, such as a table, stops the call before Java is reached.
    for (int i = 0; i < a.count; ++i) out.push_back(vellum::Conv<JavaValue>::get(c, a.L, a.first + i));
    return out;
}
}  // namespace

void bindJava(vellum::Registry& r) {
    r.defineClass<JavaClass>("Engine.JavaClass")
        .function("New", [](const std::string& name) { return JavaClass::forName(name); })
        .method("GetStatic", [](JavaClass& c, const std::string& field) { return c.getStatic(field); })
        .method("SetStatic", [](JavaClass& c, const std::string& field, JavaValue v) { c.setStatic(field, v); })
        .method("CallStatic", [](JavaClass& c, const std::string& method, vellum::Varargs a) {
            return c.callStatic(method, argumentsOf(a));
        })
        .property("name", [](const JavaClass& c) { return c.name(); })
        .tostring([](const JavaClass& c) {
            // The name property lets a failed lookup go on to the caller, whereas printing a class
            // turns it into text, so logging does not fail.
            try {
                return c.name();
            } catch (const std::exception& e) {
                return "JavaClass (getName failed: " + std::string(e.what()) + ")";
            }
        });

    // Every read of an object makes a new handle, which only its script value owns.
    r.defineClass<JavaObject>("Engine.JavaObject")
        .handles()
        .function("New", [](const std::string& className, vellum::Varargs a) {
            // className is taken as a parameter of its own, so the varargs hold just the
            // constructor arguments.
            return JavaObject::create(className, argumentsOf(a));
        })
        .method("Get", [](JavaObject& o, const std::string& field) { return o.get(field); })
        .method("Set", [](JavaObject& o, const std::string& field, JavaValue v) { o.set(field, v); })
        .method("Call", [](JavaObject& o, const std::string& method, vellum::Varargs a) {
            return o.call(method, argumentsOf(a));
        })
        .method("GetClass", [](JavaObject& o) { return o.declaredClassPtr(); })
        .tostring([](const JavaObject& o) {
            // toString runs the object's own Java code, which may throw; the message then becomes
            // the printed text.
            try {
                return o.toString();
            } catch (const std::exception& e) {
                return "JavaObject (toString failed: " + std::string(e.what()) + ")";
            }
        });
}

}  // namespace moon::platform
