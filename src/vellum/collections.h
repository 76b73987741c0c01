// Lists and dictionaries as scripts see them. A host container is shown in place through a
// table of operations, as host arrays are: the same container is always the same script value,
// nothing is copied, and nested containers are shown the same way.
//
// Scripts, for a list:        list.Count, list[0] .. list[Count - 1], list:get_Item(i),
//                             #list, list:GetEnumerator(), list:Contains(v), list:IndexOf(v),
//                             list:ToTable(), list:Find(fn), list:FindIndex(fn), list:Exists(fn)
//            for a dictionary: dict.Count, dict:get_Item(key) (raises for a missing key),
//                             dict:ContainsKey(key), dict:TryGetValue(key) -> found, value,
//                             dict.Keys and dict.Values (read-only collections: a list's members
//                             but the predicate ones), dict:GetEnumerator(), dict:ToTable()
//            an enumerator:    while e:MoveNext() do ... e.Current ... end; e:Reset(); Current
//                             of a dictionary's enumerator is a pair with .Key and .Value
// The classes are System.Collections.List (deriving from ReadOnlyCollection, the class of keys
// and values), Dictionary, KeyValuePair and Enumerator.
//
// A binding file shows a container type C by specialising the traits, then any
// std::shared_ptr<C> converts as a list or a dictionary:
//
//   template <> struct moon::vellum::ListTraits<DescriptionList> {
//       static size_t count(const DescriptionList& l) { return l.items.size(); }
//       static const DictionaryPtr& at(const DescriptionList& l, size_t i) { return l.items[i]; }
//   };
//   template <> struct moon::vellum::DictionaryTraits<Dictionary> {
//       using Key = std::string;
//       static size_t count(const Dictionary& d);
//       static const std::string& keyAt(const Dictionary& d, size_t i);
//       static const DictValue& valueAt(const Dictionary& d, size_t i);
//       static std::optional<size_t> find(const Dictionary& d, const std::string& key);
//   };
//
// Scripts read these containers; they do not change them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>

#include "vellum/convert.h"

namespace moon::vellum {

namespace detail {

struct ListOps {
    const char* name;
    size_t (*count)(const void* list);
    void (*get)(Context&, lua_State*, const void* list, size_t i);
};
struct DictionaryOps {
    const char* name;
    size_t (*count)(const void* dict);
    void (*key)(Context&, lua_State*, const void* dict, size_t i);
    void (*value)(Context&, lua_State*, const void* dict, size_t i);
    // The entry index of the script key at idx, or -1 when there is none (or the key is not of
    // the dictionary's key kind).
    ptrdiff_t (*find)(Context&, lua_State*, const void* dict, int idx);
    // Is the value at idx of the key kind, and its name in messages.
    bool (*keyFits)(Context&, lua_State*, int idx);
    std::string (*keyKind)(Context&);
};

void pushList(Context& c, lua_State* L, std::shared_ptr<void> list, const ListOps* ops);
void pushDictionary(Context& c, lua_State* L, std::shared_ptr<void> dict, const DictionaryOps* ops);
// The container behind the script value at idx when it was pushed with these ops, else none.
std::shared_ptr<void> listAt(lua_State* L, int idx, const ListOps* ops);
std::shared_ptr<void> dictionaryAt(lua_State* L, int idx, const DictionaryOps* ops);

template <typename C>
const ListOps* listOps() {
    static const ListOps o{
        "List",
        [](const void* l) { return ListTraits<C>::count(*static_cast<const C*>(l)); },
        [](Context& c, lua_State* L, const void* l, size_t i) { vellum::push(c, L, ListTraits<C>::at(*static_cast<const C*>(l), i)); },
    };
    return &o;
}

template <typename C>
const DictionaryOps* dictionaryOps() {
    using T = DictionaryTraits<C>;
    using K = typename T::Key;
    static const DictionaryOps o{
        "Dictionary",
        [](const void* d) { return T::count(*static_cast<const C*>(d)); },
        [](Context& c, lua_State* L, const void* d, size_t i) { vellum::push(c, L, T::keyAt(*static_cast<const C*>(d), i)); },
        [](Context& c, lua_State* L, const void* d, size_t i) { vellum::push(c, L, T::valueAt(*static_cast<const C*>(d), i)); },
        [](Context& c, lua_State* L, const void* d, int idx) -> ptrdiff_t {
            if (lua_isnoneornil(L, idx) || !Conv<K>::check(c, L, idx)) return -1;
            std::optional<size_t> at = T::find(*static_cast<const C*>(d), Conv<K>::get(c, L, idx));
            return at ? ptrdiff_t(*at) : -1;
        },
        [](Context& c, lua_State* L, int idx) { return Conv<K>::check(c, L, idx); },
        [](Context& c) { return Conv<K>::expected(c); },
    };
    return &o;
}

}  // namespace detail

template <ListType C>
struct Conv<std::shared_ptr<C>> {
    static std::string expected(detail::Context&) { return "List"; }
    static bool check(detail::Context&, lua_State* L, int i) {
        return lua_isnil(L, i) || detail::listAt(L, i, detail::listOps<C>()) != nullptr;
    }
    static std::shared_ptr<C> get(detail::Context& c, lua_State* L, int i) {
        if (lua_isnil(L, i)) return nullptr;
        auto p = detail::listAt(L, i, detail::listOps<C>());
        if (!p) detail::throwExpected(c, L, i, "List");
        return std::static_pointer_cast<C>(p);
    }
    static void push(detail::Context& c, lua_State* L, const std::shared_ptr<C>& v) {
        if (!v) {
            lua_pushnil(L);
            return;
        }
        detail::pushList(c, L, v, detail::listOps<C>());
    }
};

template <DictionaryType C>
struct Conv<std::shared_ptr<C>> {
    static std::string expected(detail::Context&) { return "Dictionary"; }
    static bool check(detail::Context&, lua_State* L, int i) {
        return lua_isnil(L, i) || detail::dictionaryAt(L, i, detail::dictionaryOps<C>()) != nullptr;
    }
    static std::shared_ptr<C> get(detail::Context& c, lua_State* L, int i) {
        if (lua_isnil(L, i)) return nullptr;
        auto p = detail::dictionaryAt(L, i, detail::dictionaryOps<C>());
        if (!p) detail::throwExpected(c, L, i, "Dictionary");
        return std::static_pointer_cast<C>(p);
    }
    static void push(detail::Context& c, lua_State* L, const std::shared_ptr<C>& v) {
        if (!v) {
            lua_pushnil(L);
            return;
        }
        detail::pushDictionary(c, L, v, detail::dictionaryOps<C>());
    }
};

// A value of one of several kinds (a dictionary's values): pushed as the kind it holds.
template <typename... T>
struct Conv<std::variant<T...>> {
    static std::string expected(detail::Context&) { return "object"; }
    static bool check(detail::Context& c, lua_State* L, int i) { return (Conv<T>::check(c, L, i) || ...); }
    // The first kind, in declaration order, that takes the value.
    static std::variant<T...> get(detail::Context& c, lua_State* L, int i) {
        std::optional<std::variant<T...>> out;
        (void)((Conv<T>::check(c, L, i) && (out.emplace(std::in_place_type<T>, Conv<T>::get(c, L, i)), true)) || ...);
        if (!out) detail::throwExpected(c, L, i, "object");
        return std::move(*out);
    }
    static void push(detail::Context& c, lua_State* L, const std::variant<T...>& v) {
        std::visit([&](const auto& x) { Conv<std::remove_cvref_t<decltype(x)>>::push(c, L, x); }, v);
    }
};

}  // namespace moon::vellum
