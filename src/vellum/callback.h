// Script callbacks. A callback's host value is Delegate<Sig>, an invocation list of entries,
// each a binding of a script function (and optional self table) or a host function. Host code
// keeps it in a std::function<Sig> like any callable: the conversions recover the delegate from
// the std::function, so identity survives the trip.
//
//   Declared types: a plain signature (void(int)) is the generic callback type of that
//   signature. A tag struct with `using Signature = ...;` declares a further type with the same
//   signature and its own identity: its own creator, check, push and name, so a callback of one
//   is refused where the other is expected. A delegate remembers its declared type, also while
//   it sits in a std::function. Host slots of a tagged type are written vellum::Callback<Tag>.
//
//   Invoking (main thread): for each entry, push the error handler and the function, the self
//   table if any, then the arguments in order (out / by-reference parameters with their current
//   value, never written back), call protected, convert the first result of the last entry, and
//   restore the stack. A script error becomes ScriptError at the invoking host code.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vellum/call.h"
#include "vellum/convert.h"

namespace moon::vellum {

template <typename Sig>
class Delegate;

// A tag struct naming a callback type of its own: struct DECH { using Signature = void(int); };
template <typename T>
concept CallbackTag = requires { typename T::Signature; };

namespace detail {

// The C++ signature of a declared callback type (a signature stands for itself).
template <typename T>
struct SignatureOf {
    using Type = T;
};
template <CallbackTag T>
struct SignatureOf<T> {
    using Type = typename T::Signature;
};
template <typename T>
using SignatureOfT = typename SignatureOf<T>::Type;

// One invocation-list entry.
struct DelegateEntry {
    std::shared_ptr<Binding> binding;  // a script function (and self)
    std::shared_ptr<void> host;        // or a host function (a std::function<Sig>)
    friend bool operator==(const DelegateEntry& a, const DelegateEntry& b) {
        return a.binding == b.binding && a.host == b.host;
    }
};
using DelegateList = std::vector<DelegateEntry>;

// Per-signature operations of the one delegate metatable.
struct DelegateOps {
    int sigId;
    // Calls the delegate in box from a script (__call).
    int (*callFromScript)(Context&, lua_State*, const std::shared_ptr<const DelegateList>&);
    // Would a call from a script with the arguments from 2 on be taken?
    bool (*argumentsFit)(Context&, lua_State*);
};
struct DelegateBox {
    static constexpr uint64_t kMagic = 0x76656c6c756d4443ull;
    uint64_t magic = kMagic;
    std::shared_ptr<const DelegateList> list;  // never empty
    const DelegateOps* ops = nullptr;
    int type = 0;  // declared callback type (typeId of its tag or signature)
};

DelegateBox* toDelegate(Context& c, lua_State* L, int idx);
void pushDelegateBox(Context& c, lua_State* L, std::shared_ptr<const DelegateList> list, const DelegateOps* ops,
                     int type);

// The live binding for a function at fnIdx (and self at selfIdx, 0 for none), made on first use.
std::shared_ptr<Binding> bindingFor(Context& c, lua_State* L, int fnIdx, int selfIdx);

// The script name of a declared callback type, or "function" when it has no creator.
std::string callbackName(Context& c, int type);

template <typename T>
T zeroValue() {
    if constexpr (std::is_void_v<T>) return;
    else return T{};
}

}  // namespace detail

template <typename R, typename... A>
class Delegate<R(A...)> {
public:
    using Signature = R(A...);

    Delegate() = default;
    // type: the declared callback type; 0 leaves it to the slot the delegate is pushed from.
    explicit Delegate(std::shared_ptr<const detail::DelegateList> list, int type = 0)
        : list_(std::move(list)), type_(type) {
        if (list_ && list_->size() == 1 && !(*list_)[0].host && (*list_)[0].binding->self == LUA_NOREF)
            single_ = (*list_)[0].binding.get();
    }
    Delegate(const Delegate&) = default;
    Delegate& operator=(const Delegate&) = default;
    // A delegate moved from holds nothing, its binding pointer included.
    Delegate(Delegate&& o) noexcept
        : list_(std::move(o.list_)), single_(std::exchange(o.single_, nullptr)), type_(o.type_) {}
    Delegate& operator=(Delegate&& o) noexcept {
        list_ = std::move(o.list_);
        single_ = std::exchange(o.single_, nullptr);
        type_ = o.type_;
        return *this;
    }
    // A delegate with one host function.
    static Delegate fromHost(std::function<R(A...)> f) {
        auto list = std::make_shared<detail::DelegateList>();
        list->push_back({nullptr, std::make_shared<std::function<R(A...)>>(std::move(f))});
        return Delegate(std::move(list));
    }
    // The type's empty callback: runs nothing and answers the zero value (false, 0 or none).
    static Delegate empty() {
        return fromHost([](A...) -> R { return detail::zeroValue<R>(); });
    }

    explicit operator bool() const { return list_ && !list_->empty(); }
    const std::shared_ptr<const detail::DelegateList>& list() const { return list_; }
    int type() const { return type_; }
    size_t size() const { return list_ ? list_->size() : 0; }

    // Calls every entry in order; the result is the last entry's. Main thread only.
    R operator()(A... args) const {
        // The usual callback: one script function without self, found without reading the list.
        if (single_) [[likely]]
            return callScript<false>(*single_, args...);
        return invokeList(std::forward<A>(args)...);
    }

    friend bool operator==(const Delegate& a, const Delegate& b) {
        if (a.type_ && b.type_ && a.type_ != b.type_) return false;
        if (a.list_ == b.list_) return true;
        if (!a.list_ || !b.list_) return a.size() == 0 && b.size() == 0;
        return *a.list_ == *b.list_;
    }

    // The operations scripts reach through the delegate metatable.
    static const detail::DelegateOps* ops() {
        static const detail::DelegateOps o{
            detail::typeId<Signature>(),
            [](detail::Context& c, lua_State* L, const std::shared_ptr<const detail::DelegateList>& l) -> int {
                return callFromScript(c, L, l);
            },
            [](detail::Context& c, lua_State* L) -> bool { return argumentsFit(c, L, std::index_sequence_for<A...>{}); },
        };
        return &o;
    }

private:
    // Every other list: none, one host function, one script function with self, or several.
    // The arguments come by value, as the call has them: by reference, the usual callback
    // would store them to memory on its way too.
    [[gnu::noinline]] R invokeList(A... args) const {
        if (!list_ || list_->empty()) return detail::zeroValue<R>();
        // One entry is read before its call and not touched after it, so the list may go
        // during the call (the script may replace the variable holding this delegate).
        if (list_->size() == 1) [[likely]] {
            const detail::DelegateEntry& e = (*list_)[0];
            return e.host ? invokeHost(e, args...) : invokeScript(*e.binding, args...);
        }
        return invokeAll(args...);
    }
    // Several entries: the list is kept alive through the calls (a call may replace it).
    [[gnu::noinline]] R invokeAll(A&... args) const {
        auto keep = list_;
        const size_t n = keep->size();
        for (size_t i = 0; i + 1 < n; ++i) invokeEntry((*keep)[i], args...);
        return invokeEntry((*keep)[n - 1], args...);
    }
    static R invokeEntry(const detail::DelegateEntry& e, A&... args) {
        return e.host ? invokeHost(e, args...) : invokeScript(*e.binding, args...);
    }
    [[gnu::noinline]] static R invokeHost(const detail::DelegateEntry& e, A&... args) {
        auto keep = e.host;  // the host function may drop the list that holds it
        return (*static_cast<std::function<R(A...)>*>(keep.get()))(args...);
    }
    static R invokeScript(const detail::Binding& b, A&... args) {
        return b.self == LUA_NOREF ? callScript<false>(b, args...) : callScript<true>(b, args...);
    }
    template <bool Self>
    static R callScript(const detail::Binding& b, A&... args) {
        detail::Context& c = detail::liveContext(*b.core);
        lua_State* L = c.current;
        detail::CallGuard<(true && ... && kPlainPush<std::remove_cvref_t<A>>)> guard(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.traceback);
        lua_rawgeti(L, LUA_REGISTRYINDEX, b.fn);
        if constexpr (Self) lua_rawgeti(L, LUA_REGISTRYINDEX, b.self);
        (Conv<std::remove_cvref_t<A>>::push(c, L, args), ...);
        // The handler sits below the function and its arguments.
        constexpr int nargs = int(sizeof...(A)) + Self;
        guard.left(1);
        detail::pcallOrThrow(L, nargs, std::is_void_v<R> ? 0 : 1, -(nargs + 2));
        if constexpr (!std::is_void_v<R>) {
            guard.left(2);
            try {
                return Conv<std::remove_cvref_t<R>>::get(c, L, -1);
            } catch (const ArgumentError& err) {
                throw ScriptError(err.what(), "");
            }
        }
    }

    // A script calling the delegate value: arguments converted from the call, results pushed.
    static int callFromScript(detail::Context& c, lua_State* L, const std::shared_ptr<const detail::DelegateList>& l) {
        int n = lua_gettop(L) - 1;  // the delegate itself is first
        if (n != int(sizeof...(A))) throw ArgumentError(msg::format(msg::kNoOverload, n));
        Delegate d(l, 0);
        return callWith(c, L, d, std::index_sequence_for<A...>{});
    }
    template <size_t... I>
    static bool argumentsFit([[maybe_unused]] detail::Context& c, lua_State* L, std::index_sequence<I...>) {
        return lua_gettop(L) - 1 == int(sizeof...(A)) && (true && ... && Conv<std::remove_cvref_t<A>>::check(c, L, 2 + int(I)));
    }
    template <size_t... I>
    static int callWith(detail::Context& c, lua_State* L, const Delegate& d, std::index_sequence<I...>) {
        std::tuple<std::remove_cvref_t<A>...> args{Conv<std::remove_cvref_t<A>>::get(c, L, 2 + int(I))...};
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto&... a) { d(a...); }, args);
            return 0;
        } else {
            R r = std::apply([&](auto&... a) { return d(a...); }, args);
            Conv<std::remove_cvref_t<R>>::push(c, L, r);
            return 1;
        }
    }

    std::shared_ptr<const detail::DelegateList> list_;
    // The binding of a list of one script function without self (the list is never changed),
    // else none.
    const detail::Binding* single_ = nullptr;
    int type_ = 0;
};

// A host callback slot of a declared type (a tag struct, see CallbackTag): holds a
// std::function of its signature and converts as that type only. Binding files use it where one
// signature serves several declared types; behaviour code keeps plain std::function values, and
// a Callback passes wherever one is expected. It is deliberately not callable itself, so a
// std::function made from it copies the delegate inside instead of wrapping the Callback.
template <typename Tag>
struct Callback {
    using Function = std::function<detail::SignatureOfT<Tag>>;
    Function fn;

    Callback() = default;
    Callback(std::nullptr_t) {}                       // NOLINT: implicit on purpose
    Callback(Function f) : fn(std::move(f)) {}        // NOLINT: implicit on purpose
    operator const Function&() const { return fn; }  // NOLINT: implicit on purpose
    explicit operator bool() const { return bool(fn); }
};

namespace detail {

// Script values where a callback of declared type Tag is expected: nil is none, a function is
// bound without self, a host callback of that declared type is used unchanged.
template <typename Tag>
struct DelegateConv {
    using Sig = SignatureOfT<Tag>;
    using D = Delegate<Sig>;
    static int type() { return typeId<Tag>(); }
    static std::string expected(Context& c) { return callbackName(c, type()); }
    static bool check(Context& c, lua_State* L, int i) {
        if (lua_isnil(L, i) || lua_isfunction(L, i)) return true;
        auto* d = toDelegate(c, L, i);
        return d && d->type == type() && d->ops == D::ops();
    }
    static D get(Context& c, lua_State* L, int i) {
        if (lua_isnil(L, i)) return {};
        if (lua_isfunction(L, i)) {
            auto list = std::make_shared<DelegateList>();
            list->push_back({bindingFor(c, L, i, 0), nullptr});
            return D(std::move(list), type());
        }
        auto* d = toDelegate(c, L, i);
        if (!d || d->type != type() || d->ops != D::ops()) throwExpected(c, L, i, expected(c));
        return D(d->list, d->type);
    }
    static void push(Context& c, lua_State* L, const D& d) {
        if (!d) {
            lua_pushnil(L);
            return;
        }
        pushDelegateBox(c, L, d.list(), D::ops(), d.type() ? d.type() : type());
    }
    static std::function<Sig> getFunction(Context& c, lua_State* L, int i) {
        D d = get(c, L, i);
        if (!d) return {};
        return std::function<Sig>(std::move(d));
    }
    static void pushFunction(Context& c, lua_State* L, const std::function<Sig>& f) {
        if (!f) {
            lua_pushnil(L);
            return;
        }
        if (const D* d = f.template target<D>()) {
            push(c, L, *d);
            return;
        }
        push(c, L, D::fromHost(f));
    }
};

}  // namespace detail

template <typename R, typename... A>
struct Conv<Delegate<R(A...)>> : detail::DelegateConv<R(A...)> {};

// Host callback slots written as std::function<Sig> (behaviour code knows nothing of the
// layer) are the signature's generic type: a delegate travels inside the std::function and is
// recovered from it, keeping its declared type.
template <typename R, typename... A>
struct Conv<std::function<R(A...)>> {
    using Impl = detail::DelegateConv<R(A...)>;
    using F = std::function<R(A...)>;
    static std::string expected(detail::Context& c) { return Impl::expected(c); }
    static bool check(detail::Context& c, lua_State* L, int i) { return Impl::check(c, L, i); }
    static F get(detail::Context& c, lua_State* L, int i) { return Impl::getFunction(c, L, i); }
    static void push(detail::Context& c, lua_State* L, const F& f) { Impl::pushFunction(c, L, f); }
};

template <typename Tag>
struct Conv<Callback<Tag>> {
    using Impl = detail::DelegateConv<Tag>;
    static std::string expected(detail::Context& c) { return Impl::expected(c); }
    static bool check(detail::Context& c, lua_State* L, int i) { return Impl::check(c, L, i); }
    static Callback<Tag> get(detail::Context& c, lua_State* L, int i) { return Callback<Tag>(Impl::getFunction(c, L, i)); }
    static void push(detail::Context& c, lua_State* L, const Callback<Tag>& f) { Impl::pushFunction(c, L, f); }
};

// The delegate inside a host callback slot, or none when it holds something else.
template <typename R, typename... A>
const Delegate<R(A...)>* delegateOf(const std::function<R(A...)>& f) {
    return f.template target<Delegate<R(A...)>>();
}

}  // namespace moon::vellum
