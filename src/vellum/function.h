// Bound calls made from C++ signatures: argument count, kinds and conversion, the call, and the
// results, for free functions, member functions, lambdas and overload sets. Every one runs
// through the one trampoline (trampoline.h), so failures here are thrown, never raised as Lua errors.
#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vellum/convert.h"

namespace moon::vellum {

namespace detail {

// ---- signatures ----------------------------------------------------------------------------
template <typename F>
struct Traits : Traits<decltype(&std::remove_cvref_t<F>::operator())> {
    static constexpr bool kMember = false;  // a functor is called like a free function
};
template <typename R, typename... A>
struct Traits<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    using Class = void;
    static constexpr bool kMember = false;
};
template <typename R, typename... A>
struct Traits<R (*)(A...) noexcept> : Traits<R (*)(A...)> {};
template <typename R, typename... A>
struct Traits<R(A...)> : Traits<R (*)(A...)> {};
#define MOON_VELLUM_MEMBER_TRAITS(QUAL)                     \
    template <typename C, typename R, typename... A>        \
    struct Traits<R (C::*)(A...) QUAL> {                    \
        using Result = R;                                   \
        using Args = std::tuple<A...>;                      \
        using Class = C;                                    \
        static constexpr bool kMember = true;               \
    };
MOON_VELLUM_MEMBER_TRAITS()
MOON_VELLUM_MEMBER_TRAITS(const)
MOON_VELLUM_MEMBER_TRAITS(noexcept)
MOON_VELLUM_MEMBER_TRAITS(const noexcept)
MOON_VELLUM_MEMBER_TRAITS(&)
MOON_VELLUM_MEMBER_TRAITS(const&)
#undef MOON_VELLUM_MEMBER_TRAITS

template <typename F>
inline constexpr bool kIsMember = std::is_member_function_pointer_v<std::remove_cvref_t<F>>;

// ---- calling ----------------------------------------------------------------------------------
template <typename... A>
struct ArgList {
    static constexpr bool kOuts[] = {Arg<A>::kOut..., false};
    // Out parameters take no script argument: they start as T{} and come back as extra results.
    static constexpr int kCount = int(sizeof...(A)) - (0 + ... + int(Arg<A>::kOut));
    static constexpr bool kVarargs = (false || ... || Arg<A>::kVarargs);
    static constexpr bool kOptionals[] = {requires { Conv<std::remove_cvref_t<A>>::kOptional; }..., false};
    // The fewest script arguments: trailing optional parameters may be left out.
    static constexpr int minCount() {
        int n = kCount;
        for (int i = int(sizeof...(A)) - 1; i >= 0 && kOptionals[i] && !kOuts[i]; --i) --n;
        return n;
    }

    // The script argument position of parameter i (counting from 0).
    static constexpr int position(size_t i) {
        int p = 0;
        for (size_t k = 0; k < i; ++k) p += kOuts[k] ? 0 : 1;
        return p;
    }

    // Count test: exact, or at least the fixed ones when the last parameter takes the rest.
    static bool countFits(int n) { return kVarargs ? n >= kCount - 1 : (n >= minCount() && n <= kCount); }

    template <size_t... I>
    static bool kindsFit([[maybe_unused]] Context& c, [[maybe_unused]] lua_State* L, [[maybe_unused]] int first,
                         std::index_sequence<I...>) {
        return (true && ... && (Arg<A>::kOut || Arg<A>::check(c, L, first + position(I))));
    }
    static bool fits(Context& c, lua_State* L, int first) {
        return kindsFit(c, L, first, std::index_sequence_for<A...>{});
    }

    template <typename T, size_t I>
    static typename Arg<T>::Store readOne(Context& c, lua_State* L, int first) {
        if constexpr (Arg<T>::kOut) return typename Arg<T>::Store{};
        else return Arg<T>::get(c, L, first + position(I));
    }

    template <size_t... I>
    static auto read([[maybe_unused]] Context& c, [[maybe_unused]] lua_State* L, [[maybe_unused]] int first,
                     std::index_sequence<I...>) {
        // Braced initialisation reads the arguments left to right.
        return std::tuple<typename Arg<A>::Store...>{readOne<A, I>(c, L, first)...};
    }

    template <size_t... I, typename Tuple>
    static int pushOut([[maybe_unused]] Context& c, [[maybe_unused]] lua_State* L, [[maybe_unused]] Tuple& t,
                       std::index_sequence<I...>) {
        int n = 0;
        (
            [&] {
                if constexpr (Arg<A>::kOut) {
                    Conv<typename Arg<A>::D>::push(c, L, std::get<I>(t));
                    ++n;
                }
            }(),
            ...);
        return n;
    }
};

template <typename Tuple>
struct ArgListOf;
template <typename... A>
struct ArgListOf<std::tuple<A...>> {
    using Type = ArgList<A...>;
};

template <typename R>
int pushResult(Context& c, lua_State* L, R&& r) {
    Conv<std::remove_cvref_t<R>>::push(c, L, std::forward<R>(r));
    return 1;
}

// Calls f with the arguments read from `first` on (count and kinds already accepted or to be
// checked by the reads), pushes the result and out values; returns the pushed count.
template <typename F, typename... A>
int invokeFree(Context& c, lua_State* L, F& f, int first, ArgList<A...>*) {
    using L_ = ArgList<A...>;
    auto args = L_::read(c, L, first, std::index_sequence_for<A...>{});
    using R = std::invoke_result_t<F&, A...>;
    if constexpr (std::is_void_v<R>) {
        std::apply(f, args);
        return L_::pushOut(c, L, args, std::index_sequence_for<A...>{});
    } else {
        int n = pushResult(c, L, std::apply(f, args));
        return n + L_::pushOut(c, L, args, std::index_sequence_for<A...>{});
    }
}

// The object an instance function or variable is used on: a gone object is the nil-value error.
template <typename T>
T& selfOf(Context& c, lua_State* L, int idx, const std::string& member) {
    bool fits;
    T* p = boxedPtr<T>(c, L, idx, fits);
    if (p) return *p;
    if (fits && !lua_isnil(L, idx)) throw ArgumentError(msg::format(msg::kNilIndex, member));
    if (lua_isnil(L, idx)) throw ArgumentError(msg::format(msg::kNilIndex, member));
    throwExpected(c, L, idx, className<T>(c));
}

template <typename T, typename F, typename... A>
int invokeMember(Context& c, lua_State* L, F f, const std::string& member, ArgList<A...>*) {
    using L_ = ArgList<A...>;
    T& self = selfOf<T>(c, L, 1, member);
    auto args = L_::read(c, L, 2, std::index_sequence_for<A...>{});
    using R = decltype((self.*f)(std::declval<A>()...));
    auto call = [&](auto&... a) -> decltype(auto) { return (self.*f)(a...); };
    if constexpr (std::is_void_v<R>) {
        std::apply(call, args);
        return L_::pushOut(c, L, args, std::index_sequence_for<A...>{});
    } else {
        int n = pushResult(c, L, std::apply(call, args));
        return n + L_::pushOut(c, L, args, std::index_sequence_for<A...>{});
    }
}

// One form of a bound call: its count/kind test and its call.
template <typename F>
struct Form {
    using T = Traits<std::remove_cvref_t<F>>;
    using List = typename ArgListOf<typename T::Args>::Type;
    static constexpr bool kMember = kIsMember<F>;
    static constexpr int kSelf = kMember ? 1 : 0;
    F f;

    bool fits(Context& c, lua_State* L) const {
        int n = lua_gettop(L) - kSelf;
        if (!List::countFits(n)) return false;
        if constexpr (kMember) {
            bool ok;
            if (!boxedPtr<typename T::Class>(c, L, 1, ok)) return false;
        }
        return List::fits(c, L, 1 + kSelf);
    }
    int call(Context& c, lua_State* L, const std::string& member) {
        if constexpr (kMember) {
            return invokeMember<typename T::Class>(c, L, f, member, static_cast<List*>(nullptr));
        } else {
            return invokeFree(c, L, f, 1, static_cast<List*>(nullptr));
        }
    }
};

// A function with one form: count first, then each argument's kind as it is read.
template <typename F>
struct Single final : Function {
    Form<F> form;
    explicit Single(F f) : form{std::move(f)} {}
    Kind kind() const override { return Kind::Single; }
    int arity() const override {
        using Fm = detail::Form<F>;
        return (Fm::List::kVarargs || Fm::List::minCount() != Fm::List::kCount) ? -1 : Fm::List::kCount + Fm::kSelf;
    }
    bool fits(Context& c, lua_State* L) override { return form.fits(c, L); }
    int call(Context& c, lua_State* L) override {
        int n = lua_gettop(L);
        if (!Form<F>::List::countFits(n - Form<F>::kSelf)) throw ArgumentError(msg::format(msg::kNoOverload, n));
        return form.call(c, L, member);
    }
};

template <typename... F>
struct OverloadSet {
    std::tuple<F...> forms;
};

// Several forms tried in declaration order; the first whose count and kinds fit is called.
template <typename... F>
struct Overloaded final : Function {
    std::tuple<Form<F>...> forms;
    explicit Overloaded(std::tuple<F...> fs)
        : forms(std::apply([](auto&&... f) { return std::tuple<Form<F>...>{Form<F>{f}...}; }, std::move(fs))) {}
    Kind kind() const override { return Kind::Overloaded; }
    bool fits(Context& c, lua_State* L) override {
        return std::apply([&](auto&... f) { return (false || ... || f.fits(c, L)); }, forms);
    }
    int call(Context& c, lua_State* L) override {
        int result = -1;
        std::apply(
            [&](auto&... form) {
                (void)((result < 0 && form.fits(c, L) ? (result = form.call(c, L, member), true) : false) || ...);
            },
            forms);
        if (result < 0) throw ArgumentError(std::string(msg::kInvalidArguments) + name());
        return result;
    }
};

// A function that reads its arguments itself (advanced bindings): int(Context&, lua_State*).
struct RawFunction final : Function {
    std::function<int(Context&, lua_State*)> body;
    int call(Context& c, lua_State* L) override { return body(c, L); }
};

}  // namespace detail

// Several C++ forms behind one script name, tried in the order given:
//   .function("create", vellum::overloads(createBytes, createText))
template <typename... F>
detail::OverloadSet<std::decay_t<F>...> overloads(F&&... f) {
    return {std::tuple<std::decay_t<F>...>(std::forward<F>(f)...)};
}

}  // namespace moon::vellum
