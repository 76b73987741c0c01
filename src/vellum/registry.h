// Class registration: the declarative lists that make host classes, functions, variables,
// constants and callback types visible to scripts. Conversions and argument errors come from
// the templates here; a binding file never reads the Lua stack itself.
//
// ---- Using it ----------------------------------------------------------------------------------
//
// A binding file is one function that takes the registry and lists script names:
//
//   #include "vellum/registry.h"
//   namespace vellum = moon::vellum;
//
//   void bindFileUtils(vellum::Registry& r) {
//       using F = FileUtils;
//       r.defineClass<F>("FileUtils")
//           .constructor("New")                                     // F.New(): plain classes only
//           .function("read", &F::read)                             // static -> FileUtils.read(path)
//           .function("create", vellum::overloads(&createBytes, &createText))  // tried in this order
//           .function("delete", &F::deleteFile)                     // script name != C++ name
//           .constant("MAX", 4096);                                 // FileUtils.MAX, read-only
//   }
//
// Class functions: any free function, static member function or lambda given to .function().
// Instance functions: a member function pointer given to .function(), or any callable whose
// first parameter is T& / T* given to .method(); scripts call them as obj:name(...).
//
//   r.defineClass<YmCustomMessage>("YmCustomMessage")
//       .constructor("New")
//       .function("Write", &YmCustomMessage::Write)                 // msg:Write()
//       .method("getBytes", [](YmCustomMessage& m) { return m.bytes(); })
//       .variable("vipLv", &YmCustomMessage::vipLv)                 // data member: read/write
//       .property("sendName", &YmCustomMessage::name, &YmCustomMessage::setName)  // getter, setter
//       .property("length", [](const YmCustomMessage& m) { return m.size(); });  // getter only
//
// Class-wide variables: a pointer to a static, or getter/setter callables without an object:
//
//   r.defineClass<SocketManager>("SocketManager")
//       .variable("onRecv", &SocketManager::state().onRecv)         // std::function<void(int)>*
//       .staticProperty("connected", [] { return SocketManager::connected(); });
//
// Nested names put the class (or a module) under another table: defineClass<Info>("Misc.INFO")
// makes Misc.INFO; r.defineModule("Engine.Debug").function("Log", &log) makes Engine.Debug.Log.
//
// Component classes (derived from engine::Component) get no New; scripts attach them with
// go:AddComponent(WebDownload) and find them with go:GetComponent(WebDownload). They compare
// with the engine's object equality; every other host object compares by identity.
//
//   r.defineClass<WebDownload>("WebDownload").function("Download", &WebDownload::Download);
//
// A class with a registered base: r.defineClass<Derived, Base>("Derived"). Engine classes get
// engine::Behaviour, engine::Component or engine::Object as their base without asking. An
// engine base may be defined after the class (host components come before the engine's module):
// the class hangs under Component (or Object) until then (for good, in a registry without it).
//
// Callback parameters and variables: declare them as std::function<Sig> in the behaviour code.
// A script passes nil (none), a function (bound without self) or a callback object:
//
//   void Download(std::string url, std::function<void(int, int)> progress,
//                 std::function<void(std::string, int)> done);
//
// A callback type's creator (Module.TypeName(fn) or Module.TypeName(fn, self)) is declared once;
// the creator given nil returns the type's empty callback. A signature declares the generic type
// of that signature, which every std::function<Sig> slot takes:
//
//   r.defineCallback<void(int)>("System.Action_int");
//
// A second type with the same signature gets its own identity from a tag struct; slots of that
// type are vellum::Callback<Tag>, and each type refuses the other's callbacks:
//
//   struct DECH { using Signature = void(vellum::ByteArray, int, int, vellum::ByteArray, int, int); };
//   r.defineCallback<DECH>("Misc.DECH");
//   .function("init", [](vellum::Callback<DEC> dec, vellum::Callback<DECH> dech) { ... });
//
// Scripts combine and remove with + and -: cb = System.Action_int(f) + g; cb = cb - f.
// Host code calls a std::function<Sig> as usual, on the main thread; a script error in it is a
// vellum::ScriptError (message and traceback).
//
// Byte arrays: vellum::ByteArray (std::shared_ptr<std::vector<uint8_t>>) is shared with the
// script value, so a buffer handed out (a send buffer, the locator buffer) is written in place;
// std::vector<uint8_t> is copied; std::span<const uint8_t> reads a string or array for the call.
// A script string or nil passes wherever a byte array is expected. Scripts index host arrays
// from 0 to arr.Length - 1.
//
// 64-bit unsigned values (uint64_t) are the layer's UInt64 values: arithmetic, comparison,
// tostring; System.UInt64.New(n) / System.UInt64.Parse("18446744073709551615") make them.
//
// Errors: throw any std::exception from a bound function; the script sees what() as a normal
// Lua error (pcall catches it). Argument mistakes produce, exactly:
//   "no overload for method takes '{0}' arguments"      wrong count (one form)
//   "{0} expected, got {1}"                              wrong kind
//   "invalid arguments to method: Class.function"        no form of an overload set fits
//   "invalid arguments to ctor method: Class.New"        New with arguments
//   "attempt to index member on a nil value"             an object that is gone
//
// Entries registered on first use: r.defineLazy("Engine.Rigidbody", bindRigidbody) runs
// bindRigidbody when a script first reads Engine.Rigidbody. Classes kept out of the script
// tree: r.defineReflected("LZMA", bindLzma); scripts reach them by Vellum.GetType("LZMA").
//
// Other parameter forms: a non-const reference to a value (int& size) is an out parameter: it
// takes no script argument and comes back as an extra result after the result. Trailing
// std::optional<T> parameters may be left out. vellum::StackValue takes any value as it is;
// vellum::Varargs (last) takes all remaining arguments. void* is light user data.
//
// The layer's base types come with every state. Every class without a base of its own derives
// from System.Object (obj:Equals(x), obj:GetType(), obj:ToString()); class tables are System.Type
// values (Class.Name, Class.FullName, Class.BaseType, Class:IsInstanceOfType(v), read-only);
// host arrays, callbacks, lists, dictionaries, their keys and values, entries and enumerators are
// instances of System.Array, System.Delegate and System.Collections.*; System.NullObject.Value
// stands for none wherever a host object may be none. System.String, System.Enum and
// System.Reflection hold helpers over strings, enumerations (modules of constants) and types.
//
// Checking a registry: vellum::probeRegistry(state) (registry_probe.h) calls every entry with
// argument lists it refuses and reports any that does not fail with the texts above.
//
// The runtime's side (state.h): ScriptState s; s.OpenLibrary / Preload / GetLoaded / SetField;
// s.Register(list) (logs "Register lua type cost time: {0}"); s.OpenWaits(); s.Start() (the
// layer's script library); attach vellum::BeatDriver (beat_driver.h) with the state; then
// DoString / DoFile / DoBuffer / Require<T> / GetFunction; ForgetDeadBindings() at scene loads;
// Dispose() at the end. The beat driver runs the per-frame release step (Collect()).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/object.h"
#include "vellum/callback.h"
#include "vellum/convert.h"
#include "vellum/core.h"
#include "vellum/function.h"
#include "vellum/trampoline.h"

namespace moon::vellum {

class Registry;

namespace detail {

// ---- variables ---------------------------------------------------------------------------
template <typename T, typename G>
decltype(auto) callGetter(G& g, T& obj) {
    if constexpr (std::is_member_object_pointer_v<G>) return (obj.*g);
    else if constexpr (std::is_member_function_pointer_v<G>) return (obj.*g)();
    else return g(obj);
}

template <typename S>
struct SetterValue;
template <typename C, typename M>
struct SetterValue<M C::*> {
    using Type = std::remove_cvref_t<M>;  // data member (or one-argument member function, below)
};
template <typename C, typename R, typename V>
struct SetterValue<R (C::*)(V)> {
    using Type = std::remove_cvref_t<V>;
};
template <typename C, typename R, typename V>
struct SetterValue<R (C::*)(V) noexcept> {
    using Type = std::remove_cvref_t<V>;
};
template <typename S>
struct CallableSetterValue {
    using Type = std::remove_cvref_t<std::tuple_element_t<1, typename Traits<S>::Args>>;
};

// Members kept in place: numbers (64-bit unsigned ones are objects) and booleans.
template <typename V>
inline constexpr bool kInPlace =
    std::is_same_v<V, bool> ||
    ((std::is_arithmetic_v<V> && !(std::is_integral_v<V> && std::is_unsigned_v<V> && sizeof(V) == 8)) ||
     std::is_enum_v<V>);

template <typename T, typename G, typename S>
struct InstanceProperty final : Property {
    G getter;
    S setter;
    InstanceProperty(G g, S s) : getter(std::move(g)), setter(std::move(s)) {
        writable = !std::is_same_v<S, std::nullptr_t>;
        if constexpr (std::is_member_object_pointer_v<G>) {
            using V = std::remove_cvref_t<decltype(std::declval<T&>().*getter)>;
            if constexpr (kInPlace<V>) {
                fastGet = [](const Property& p, lua_State* L, void* obj) {
                    V v = static_cast<T*>(obj)->*static_cast<const InstanceProperty&>(p).getter;
                    if constexpr (std::is_same_v<V, bool>) lua_pushboolean(L, v);
                    else lua_pushnumber(L, static_cast<lua_Number>(v));
                    return 1;
                };
                if constexpr (std::is_same_v<S, G>) {
                    fastSet = [](const Property& p, lua_State* L, int value, void* obj) {
                        V& slot = static_cast<T*>(obj)->*static_cast<const InstanceProperty&>(p).setter;
                        if constexpr (std::is_same_v<V, bool>) {
                            if (lua_type(L, value) != LUA_TBOOLEAN) return false;
                            slot = lua_toboolean(L, value) != 0;
                        } else {
                            lua_Number n;
                            if (!Conv<V>::read(L, value, n)) return false;
                            slot = Conv<V>::fromNumber(n);
                        }
                        return true;
                    };
                    if constexpr (!std::is_same_v<V, bool>) {
                        setNumber = [](const Property& p, void* obj, lua_Number n) {
                            static_cast<T*>(obj)->*static_cast<const InstanceProperty&>(p).setter = Conv<V>::fromNumber(n);
                        };
                    }
                }
            }
        }
    }
    T& object(Context& c, lua_State* L, int self, Box* box) {
        if (box) {
            // An object of T itself, owned or host-kept: no walk up the bases, no liveness query.
            if (box->cls == owner && alwaysLive(*box) && box->cached) [[likely]]
                return *static_cast<T*>(box->ptr);
            ClassInfo* target = c.classOf(typeId<T>());
            void* p = castTo(box->cls, target, box->ptr);
            if (p && livePtr(*box)) {
                enterCache(c, L, self, *box);
                return *static_cast<T*>(p);
            }
        }
        return selfOf<T>(c, L, self, name);
    }
    void get(Context& c, lua_State* L, int self, Box* box) override {
        T& obj = object(c, L, self, box);
        Conv<std::remove_cvref_t<decltype(callGetter<T>(getter, obj))>>::push(c, L, callGetter<T>(getter, obj));
    }
    bool accepts(Context& c, lua_State* L, int value) override {
        if constexpr (std::is_same_v<S, std::nullptr_t>) {
            return false;
        } else if constexpr (std::is_member_pointer_v<S>) {
            return Conv<typename SetterValue<S>::Type>::check(c, L, value);
        } else {
            return Conv<typename CallableSetterValue<S>::Type>::check(c, L, value);
        }
    }
    void set(Context& c, lua_State* L, int self, int value, Box* box) override {
        // An object that is gone answers the nil-value error first, read-only or not.
        T& obj = object(c, L, self, box);
        if constexpr (std::is_same_v<S, std::nullptr_t>) {
            (void)obj;
            throw ArgumentError(msg::format(msg::kReadOnly, name));
        } else {
            if constexpr (std::is_member_object_pointer_v<S>) {
                using V = typename SetterValue<S>::Type;
                obj.*setter = Conv<V>::get(c, L, value);
            } else if constexpr (std::is_member_function_pointer_v<S>) {
                using V = typename SetterValue<S>::Type;
                (obj.*setter)(Conv<V>::get(c, L, value));
            } else {
                using V = typename CallableSetterValue<S>::Type;
                setter(obj, Conv<V>::get(c, L, value));
            }
        }
    }
};

template <typename G, typename S>
struct StaticProperty final : Property {
    G getter;
    S setter;
    StaticProperty(G g, S s) : getter(std::move(g)), setter(std::move(s)) {
        writable = !std::is_same_v<S, std::nullptr_t>;
    }
    void get(Context& c, lua_State* L, int, Box*) override {
        if constexpr (std::is_pointer_v<G>) {
            if constexpr (std::is_function_v<std::remove_pointer_t<G>>) {
                Conv<std::remove_cvref_t<decltype(getter())>>::push(c, L, getter());
            } else {
                Conv<std::remove_cvref_t<decltype(*getter)>>::push(c, L, *getter);
            }
        } else {
            Conv<std::remove_cvref_t<decltype(getter())>>::push(c, L, getter());
        }
    }
    bool accepts(Context& c, lua_State* L, int value) override {
        if constexpr (std::is_same_v<S, std::nullptr_t>) {
            return false;
        } else if constexpr (std::is_pointer_v<S> && !std::is_function_v<std::remove_pointer_t<S>>) {
            return Conv<std::remove_cvref_t<decltype(*setter)>>::check(c, L, value);
        } else {
            return Conv<std::remove_cvref_t<std::tuple_element_t<0, typename Traits<S>::Args>>>::check(c, L, value);
        }
    }
    void set(Context& c, lua_State* L, int, int value, Box*) override {
        if constexpr (std::is_same_v<S, std::nullptr_t>) {
            throw ArgumentError(msg::format(msg::kReadOnly, name));
        } else if constexpr (std::is_pointer_v<S> && !std::is_function_v<std::remove_pointer_t<S>>) {
            *setter = Conv<std::remove_cvref_t<decltype(*setter)>>::get(c, L, value);
        } else {
            using V = std::remove_cvref_t<std::tuple_element_t<0, typename Traits<S>::Args>>;
            setter(Conv<V>::get(c, L, value));
        }
    }
};

struct ConstantProperty final : Property {
    double value = 0;
    bool accepts(Context&, lua_State*, int) override { return false; }
    void get(Context&, lua_State* L, int, Box*) override { lua_pushnumber(L, value); }
    void set(Context&, lua_State*, int, int, Box*) override { throw ArgumentError(msg::format(msg::kReadOnly, name)); }
};

// An instance function written as a callable taking the object first.
template <typename T, typename F>
struct MethodFn {
    F f;
};
template <typename T, typename F, typename... A>
int invokeMethod(Context& c, lua_State* L, F& f, const std::string& member, ArgList<A...>*) {
    using L_ = ArgList<A...>;
    T& self = selfOf<T>(c, L, 1, member);
    auto call = [&](auto&&... a) -> decltype(auto) { return f(self, a...); };
    return invokeFree(c, L, call, 2, static_cast<L_*>(nullptr));
}
template <typename Tuple>
struct DropFirst;
template <typename First, typename... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
    using Type = ArgList<Rest...>;
};
template <typename T, typename F>
struct Method final : Function {
    using List = typename DropFirst<typename Traits<F>::Args>::Type;
    F f;
    explicit Method(F fn) : f(std::move(fn)) {}
    Kind kind() const override { return Kind::Single; }
    int arity() const override { return (List::kVarargs || List::minCount() != List::kCount) ? -1 : List::kCount + 1; }
    bool fits(Context& c, lua_State* L) override {
        bool ok;
        return List::countFits(lua_gettop(L) - 1) && boxedPtr<T>(c, L, 1, ok) && List::fits(c, L, 2);
    }
    int call(Context& c, lua_State* L) override {
        int n = lua_gettop(L);
        if (!List::countFits(n - 1)) throw ArgumentError(msg::format(msg::kNoOverload, n));
        return invokeMethod<T>(c, L, f, member, static_cast<List*>(nullptr));
    }
};

template <typename T, typename Factory>
struct Constructor final : Function {
    Factory make;
    explicit Constructor(Factory f) : make(std::move(f)) {}
    Kind kind() const override { return Kind::Constructor; }
    int arity() const override { return 0; }
    bool fits(Context&, lua_State* L) override { return lua_gettop(L) == 0; }
    int call(Context& c, lua_State* L) override {
        if (lua_gettop(L) != 0) throw ArgumentError(std::string(msg::kInvalidCtorArguments) + name());
        Conv<std::remove_cvref_t<decltype(make())>>::push(c, L, make());
        return 1;
    }
};

template <typename Sig>
struct Creator final : Function {
    int call(Context& c, lua_State* L) override;
    int creatorType() const override { return typeId<Sig>(); }
    bool fits(Context&, lua_State* L) override {
        int n = lua_gettop(L);
        return (n == 1 || n == 2) && (lua_isnil(L, 1) || lua_isfunction(L, 1)) &&
               (n == 1 || lua_isnil(L, 2) || lua_istable(L, 2));
    }
};

// Non-template registration steps (registry.cpp).
std::string memberName(std::string_view owner, std::string_view name);  // "owner.name", one allocation
TableInfo& tableAt(Context& c, std::string_view path);
void setFunction(Context& c, TableInfo& t, std::string_view name, std::unique_ptr<Function> f);
void setStatic(Context& c, TableInfo& t, std::string_view name, std::unique_ptr<Property> p);
void setMember(Context& c, ClassInfo& ci, std::string_view name, std::unique_ptr<Function> f);
void setMemberProperty(Context& c, ClassInfo& ci, std::string_view name, std::unique_ptr<Property> p);
ClassInfo& defineClassInfo(Context& c, std::string_view path, int id, std::type_index type, ClassInfo* base,
                           void* (*toBase)(void*), bool engineObject, bool component);
// Records that ci's declared base (type id baseId) is defined later; its definition re-bases ci.
void deferBase(Context& c, ClassInfo& ci, int baseId, void* (*toBase)(void*));
void defineCallbackName(Context& c, int type, std::string_view path);
TableInfo& adoptRoot(Context& c, lua_State* L, std::string path);

// The engine's own base classes: what a class derives from when its binding names no base.
template <typename T>
using EngineBase = std::conditional_t<
    std::is_base_of_v<engine::Component, T> && !std::is_same_v<T, engine::Component>, engine::Component,
    std::conditional_t<std::is_base_of_v<engine::Object, T> && !std::is_same_v<T, engine::Object> &&
                           !std::is_same_v<T, engine::Component>,
                       engine::Object, void>>;
template <typename T>
using DefaultBase = std::conditional_t<std::is_base_of_v<engine::Behaviour, T> && !std::is_same_v<T, engine::Behaviour>,
                                       engine::Behaviour, EngineBase<T>>;

}  // namespace detail

// Functions, variables, constants and creators of a module or a class table.
class ModuleBuilder {
public:
    ModuleBuilder(detail::Context& c, detail::TableInfo& t) : c_(&c), t_(&t) {}

    // A class function: any callable; an overload set tries its forms in order.
    template <typename F>
    ModuleBuilder& function(std::string_view name, F f) {
        static_assert(!detail::kIsMember<F>, "member functions belong to a class: use defineClass");
        auto fn = std::make_unique<detail::Single<F>>(std::move(f));
        fn->member = std::string(name);
        detail::setFunction(*c_, *t_, name, detail::bound(std::move(fn)));
        return *this;
    }
    template <typename... F>
    ModuleBuilder& function(std::string_view name, detail::OverloadSet<F...> set) {
        auto fn = std::make_unique<detail::Overloaded<F...>>(std::move(set.forms));
        fn->member = std::string(name);
        detail::setFunction(*c_, *t_, name, detail::bound(std::move(fn)));
        return *this;
    }
    // A class-wide variable stored in a host variable: read and write.
    template <typename V>
    ModuleBuilder& variable(std::string_view name, V* where) {
        if constexpr (std::is_const_v<V>) {
            return addStatic(name, std::make_unique<detail::StaticProperty<V*, std::nullptr_t>>(where, nullptr));
        } else {
            return addStatic(name, std::make_unique<detail::StaticProperty<V*, V*>>(where, where));
        }
    }
    // A class-wide variable read through getter() and, when given, written through setter(v).
    template <typename G>
    ModuleBuilder& staticProperty(std::string_view name, G getter) {
        return addStatic(name, std::make_unique<detail::StaticProperty<G, std::nullptr_t>>(std::move(getter), nullptr));
    }
    template <typename G, typename S>
    ModuleBuilder& staticProperty(std::string_view name, G getter, S setter) {
        return addStatic(name, std::make_unique<detail::StaticProperty<G, S>>(std::move(getter), std::move(setter)));
    }
    // A number fixed at registration (read-only).
    ModuleBuilder& constant(std::string_view name, double value) {
        auto p = std::make_unique<detail::ConstantProperty>();
        p->value = value;
        return addStatic(name, std::move(p));
    }
    // The creator of a callback type (a signature or a tag struct), under this table:
    // Misc.CREATE_FILE(fn[, self]).
    template <typename Type>
    ModuleBuilder& callback(std::string_view name) {
        std::string path = t_->path.empty() ? std::string(name) : detail::memberName(t_->path, name);
        detail::defineCallbackName(*c_, detail::typeId<Type>(), path);
        auto fn = std::make_unique<detail::Creator<Type>>();
        detail::setFunction(*c_, *t_, name, detail::bound(std::move(fn)));
        return *this;
    }

    detail::TableInfo& table() { return *t_; }

protected:
    ModuleBuilder& addStatic(std::string_view name, std::unique_ptr<detail::Property> p) {
        p->name = std::string(name);
        detail::setStatic(*c_, *t_, name, std::move(p));
        return *this;
    }
    detail::Context* c_;
    detail::TableInfo* t_;
};

// A class: the module-level entries above plus instance functions and variables.
template <typename T>
class ClassBuilder : public ModuleBuilder {
public:
    ClassBuilder(detail::Context& c, detail::ClassInfo& ci) : ModuleBuilder(c, *ci.table), ci_(&ci) {}

    // Class.New(): a new T owned by the script value. Not for component classes.
    ClassBuilder& constructor(std::string_view name = "New") {
        static_assert(!std::is_base_of_v<engine::Component, T>, "component classes are attached, not constructed");
        return constructor(name, [] { return std::make_shared<T>(); });
    }
    // Class.New() through a factory returning T, T* or std::shared_ptr<T>.
    template <typename F>
    ClassBuilder& constructor(std::string_view name, F factory) {
        auto fn = std::make_unique<detail::Constructor<T, F>>(std::move(factory));
        fn->member = std::string(name);
        fn->owner = &t_->path;
        detail::setFunction(*c_, *t_, name, detail::bound(std::move(fn)));
        return *this;
    }

    // A member function pointer is an instance function; anything else a class function.
    template <typename F>
    ClassBuilder& function(std::string_view name, F f) {
        if constexpr (detail::kIsMember<F>) {
            auto fn = std::make_unique<detail::Single<F>>(std::move(f));
            fn->member = std::string(name);
            fn->owner = &t_->path;
            detail::setMember(*c_, *ci_, name, detail::bound(std::move(fn)));
        } else {
            ModuleBuilder::function(name, std::move(f));
        }
        return *this;
    }
    // Overload sets: instance when the first form is a member function pointer.
    template <typename... F>
    ClassBuilder& function(std::string_view name, detail::OverloadSet<F...> set) {
        auto fn = std::make_unique<detail::Overloaded<F...>>(std::move(set.forms));
        fn->member = std::string(name);
        fn->owner = &t_->path;
        using First = std::tuple_element_t<0, std::tuple<F...>>;
        if constexpr (detail::kIsMember<First>) detail::setMember(*c_, *ci_, name, detail::bound(std::move(fn)));
        else detail::setFunction(*c_, *t_, name, detail::bound(std::move(fn)));
        return *this;
    }
    // An instance function written as a callable taking T& first.
    template <typename F>
    ClassBuilder& method(std::string_view name, F f) {
        auto fn = std::make_unique<detail::Method<T, F>>(std::move(f));
        fn->member = std::string(name);
        fn->owner = &t_->path;
        detail::setMember(*c_, *ci_, name, detail::bound(std::move(fn)));
        return *this;
    }

    // An instance variable from a data member (read-only when const).
    template <typename M, typename C>
        requires std::is_member_object_pointer_v<M C::*>
    ClassBuilder& variable(std::string_view name, M C::*member) {
        if constexpr (std::is_const_v<M>) {
            return addMember(name, std::make_unique<detail::InstanceProperty<T, M C::*, std::nullptr_t>>(member, nullptr));
        } else {
            return addMember(name, std::make_unique<detail::InstanceProperty<T, M C::*, M C::*>>(member, member));
        }
    }
    // A class-wide variable stored in a host variable.
    template <typename V>
    ClassBuilder& variable(std::string_view name, V* where) {
        ModuleBuilder::variable(name, where);
        return *this;
    }
    // An instance variable through a getter (member function or callable(T&)) and optional setter
    // (member function, data member or callable(T&, v)).
    template <typename G>
    ClassBuilder& property(std::string_view name, G getter) {
        return addMember(name, std::make_unique<detail::InstanceProperty<T, G, std::nullptr_t>>(std::move(getter), nullptr));
    }
    template <typename G, typename S>
    ClassBuilder& property(std::string_view name, G getter, S setter) {
        return addMember(name, std::make_unique<detail::InstanceProperty<T, G, S>>(std::move(getter), std::move(setter)));
    }
    template <typename G>
    ClassBuilder& staticProperty(std::string_view name, G getter) {
        ModuleBuilder::staticProperty(name, std::move(getter));
        return *this;
    }
    template <typename G, typename S>
    ClassBuilder& staticProperty(std::string_view name, G getter, S setter) {
        ModuleBuilder::staticProperty(name, std::move(getter), std::move(setter));
        return *this;
    }
    ClassBuilder& constant(std::string_view name, double value) {
        ModuleBuilder::constant(name, value);
        return *this;
    }
    template <typename Sig>
    ClassBuilder& callback(std::string_view name) {
        ModuleBuilder::callback<Sig>(name);
        return *this;
    }

    // Declares the objects handles: the host reaches one only through shared pointers, never
    // keeping a weak or raw pointer of its own. A handle pushed by its only owner (a result
    // handed over) is then a new script value without an identity-cache lookup, entered in the
    // cache once the host is given the object back. Identity stays as for every host object.
    ClassBuilder& handles() {
        static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are kept by the engine");
        static_assert(!requires(T& t) { t.weak_from_this(); }, "an object that makes its own owners is no handle");
        ci_->handles = true;
        return *this;
    }

    // tostring(obj).
    ClassBuilder& tostring(std::function<std::string(const T&)> f) {
        ci_->toString = [f = std::move(f)](void* p) { return f(*static_cast<T*>(p)); };
        return *this;
    }
    // Makes the objects engine wait objects: a script thread waiting on one resumes once done(obj).
    ClassBuilder& waitCondition(std::function<bool(T&)> done) {
        ci_->waitDone = [d = std::move(done)](void* p) { return d(*static_cast<T*>(p)); };
        return *this;
    }

    detail::ClassInfo& info() { return *ci_; }

private:
    template <typename G, typename S>
    ClassBuilder& addMember(std::string_view name, std::unique_ptr<detail::InstanceProperty<T, G, S>> p) {
        p->owner = ci_;
        p->name = std::string(name);
        detail::setMemberProperty(*c_, *ci_, name, std::move(p));
        return *this;
    }
    detail::ClassInfo* ci_;
};

class Registry {
public:
    explicit Registry(detail::Context& c) : c_(c) {}

    // Defines (or extends) the class T under its script path.
    template <typename T, typename Base = detail::DefaultBase<T>>
    ClassBuilder<T> defineClass(std::string_view path) {
        detail::ClassInfo* base = nullptr;
        void* (*toBase)(void*) = nullptr;
        bool deferred = false;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>);
            base = c_.classOf(detail::typeId<Base>());
            toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
            // An engine base defined later in the order: the engine's own base class stands in
            // until then.
            using Interim = detail::EngineBase<Base>;
            if constexpr (!std::is_void_v<Interim>) {
                if (!base && (base = c_.classOf(detail::typeId<Interim>()))) {
                    deferred = true;
                    toBase = [](void* p) -> void* { return static_cast<Interim*>(static_cast<T*>(p)); };
                }
            }
            if (!base) throw std::logic_error("base class of " + std::string(path) + " is not registered");
        }
        constexpr bool engineObject = std::is_base_of_v<engine::Object, T>;
        constexpr bool component = std::is_base_of_v<engine::Component, T>;
        detail::ClassInfo& ci = detail::defineClassInfo(c_, path, detail::typeId<T>(), std::type_index(typeid(T)), base,
                                                        toBase, engineObject, component);
        if constexpr (!std::is_void_v<Base>) {
            if (deferred)
                detail::deferBase(c_, ci, detail::typeId<Base>(),
                                  [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); });
        }
        if constexpr (component && std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            ci.addComponent = [](engine::GameObject& go) -> engine::Component* { return go.AddComponent<T>(); };
        }
        if constexpr (component) {
            ci.getComponent = [](engine::GameObject& go) -> engine::Component* { return go.GetComponent<T>(); };
        }
        return ClassBuilder<T>(c_, ci);
    }

    // A module (nested table) for free functions, variables and constants.
    ModuleBuilder defineModule(std::string_view path) { return ModuleBuilder(c_, detail::tableAt(c_, path)); }

    // The creator of callback type Sig (a signature or a tag struct) at the dotted path, e.g.
    // "System.Action_int".
    template <typename Sig>
    Registry& defineCallback(std::string_view path) {
        auto dot = path.rfind('.');
        if (dot == std::string_view::npos) {
            defineModule("").callback<Sig>(path);
        } else {
            defineModule(path.substr(0, dot)).callback<Sig>(path.substr(dot + 1));
        }
        return *this;
    }

    // Runs registrar the first time a script reads the entry at path.
    Registry& defineLazy(std::string_view path, std::function<void(Registry&)> registrar);
    // A class outside the script tree, registered when a script asks Vellum.GetType(name).
    Registry& defineReflected(std::string_view name, std::function<void(Registry&)> registrar);
    // Pushes the class table of a reflected class (registering it on first use), or nil.
    void pushReflected(lua_State* L, std::string_view name);

    detail::Context& context() { return c_; }
    lua_State* L() const { return c_.L; }

private:
    detail::Context& c_;
    std::map<std::string, std::function<void(Registry&)>, std::less<>> reflected_;
    int reflectedRoot_ = LUA_NOREF;
    detail::TableInfo* reflectedInfo_ = nullptr;
};

namespace detail {

template <typename Type>
int Creator<Type>::call(Context& c, lua_State* L) {
    using D = Delegate<SignatureOfT<Type>>;
    using Out = DelegateConv<Type>;
    int n = lua_gettop(L);
    if (n < 1 || n > 2) throw ArgumentError(msg::format(msg::kNoOverload, n));
    if (n == 2 && !lua_isnil(L, 2) && !lua_istable(L, 2)) throwExpected(c, L, 2, "table");
    if (lua_isnil(L, 1)) {
        Out::push(c, L, D::empty());
        return 1;
    }
    if (!lua_isfunction(L, 1)) throwExpected(c, L, 1, "function");
    auto list = std::make_shared<DelegateList>();
    list->push_back({bindingFor(c, L, 1, n == 2 && lua_istable(L, 2) ? 2 : 0), nullptr});
    Out::push(c, L, D(std::move(list), Out::type()));
    return 1;
}

}  // namespace detail
}  // namespace moon::vellum
