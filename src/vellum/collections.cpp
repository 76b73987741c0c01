// Lists, dictionaries and their enumerators: the boxes, the metatables and the members scripts
// reach on them.
#include "vellum/collections.h"

#include <cmath>
#include <cstring>

#include "vellum/trampoline.h"

namespace moon::vellum::detail {
namespace {

enum class Kind : uint8_t { List, Dictionary, Keys, Values };

struct CollectionBox {
    static constexpr uint64_t kMagic = 0x76656c6c756d434cull;
    uint64_t magic = kMagic;
    std::shared_ptr<void> obj;
    const void* ops = nullptr;  // ListOps for lists, DictionaryOps for the rest
    Kind kind = Kind::List;
};

struct EnumeratorBox {
    static constexpr uint64_t kMagic = 0x76656c6c756d454eull;
    uint64_t magic = kMagic;
    std::shared_ptr<void> obj;
    const void* ops = nullptr;
    Kind kind = Kind::List;
    size_t next = 0;  // entries taken so far; Current is entry next - 1
};

const DictionaryOps* dictOps(const CollectionBox& b) { return static_cast<const DictionaryOps*>(b.ops); }
const ListOps* listOpsOf(const CollectionBox& b) { return static_cast<const ListOps*>(b.ops); }

size_t countOf(Kind kind, const void* ops, const void* obj) {
    return kind == Kind::List ? static_cast<const ListOps*>(ops)->count(obj)
                              : static_cast<const DictionaryOps*>(ops)->count(obj);
}

// Pushes entry i of a list-like view; for a dictionary, the Key/Value pair.
void pushEntry(Context& c, lua_State* L, Kind kind, const void* ops, const void* obj, size_t i) {
    switch (kind) {
        case Kind::List: static_cast<const ListOps*>(ops)->get(c, L, obj, i); return;
        case Kind::Keys: static_cast<const DictionaryOps*>(ops)->key(c, L, obj, i); return;
        case Kind::Values: static_cast<const DictionaryOps*>(ops)->value(c, L, obj, i); return;
        case Kind::Dictionary: {
            auto* d = static_cast<const DictionaryOps*>(ops);
            lua_createtable(L, 0, 2);
            d->key(c, L, obj, i);
            lua_setfield(L, -2, "Key");
            d->value(c, L, obj, i);
            lua_setfield(L, -2, "Value");
            return;
        }
    }
}

CollectionBox* selfBox(lua_State* L) {
    auto* b = ourUserdata<CollectionBox>(L, 1);
    if (!b) throw ArgumentError(msg::format(msg::kExpected, "List", luaL_typename(L, 1)));
    return b;
}

size_t indexArg(lua_State* L, int idx, size_t count) {
    if (lua_type(L, idx) != LUA_TNUMBER) throw ArgumentError(msg::format(msg::kExpected, "number", luaL_typename(L, idx)));
    lua_Number n = lua_tonumber(L, idx);
    if (!(n >= 0) || n != std::floor(n) || n >= lua_Number(count))
        throw ArgumentError(msg::format(msg::kIndexOutOfRange, lua_tostring(L, idx), count));
    return size_t(n);
}

void pushCollection(Context& c, lua_State* L, std::shared_ptr<void> obj, const void* ops, Kind kind, bool cached) {
    if (cached) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.collectionCache);
        lua_pushlightuserdata(L, obj.get());
        lua_rawget(L, -2);
        if (auto* b = ourUserdata<CollectionBox>(L, -1); b && b->ops == ops && b->obj == obj) {
            lua_replace(L, -2);
            return;
        }
        lua_pop(L, 2);
    }
    auto* b = new (lua_newuserdata(L, sizeof(CollectionBox))) CollectionBox{};
    b->obj = std::move(obj);
    b->ops = ops;
    b->kind = kind;
    lua_rawgeti(L, LUA_REGISTRYINDEX, kind == Kind::Dictionary ? c.dictionaryMeta : c.listMeta);
    lua_setmetatable(L, -2);
    if (cached) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.collectionCache);
        lua_pushlightuserdata(L, b->obj.get());
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

// ---- members -------------------------------------------------------------------------------
int getItemBody(Context& c, lua_State* L, void*) {
    if (lua_gettop(L) != 2) throw ArgumentError(msg::format(msg::kNoOverload, lua_gettop(L)));
    CollectionBox* b = selfBox(L);
    if (b->kind == Kind::Dictionary) {
        ptrdiff_t at = dictOps(*b)->find(c, L, b->obj.get(), 2);
        if (at < 0) throw ArgumentError("The given key was not present in the dictionary.");
        dictOps(*b)->value(c, L, b->obj.get(), size_t(at));
        return 1;
    }
    size_t i = indexArg(L, 2, countOf(b->kind, b->ops, b->obj.get()));
    pushEntry(c, L, b->kind, b->ops, b->obj.get(), i);
    return 1;
}

int containsKeyBody(Context& c, lua_State* L, void*) {
    if (lua_gettop(L) != 2) throw ArgumentError(msg::format(msg::kNoOverload, lua_gettop(L)));
    CollectionBox* b = selfBox(L);
    if (b->kind != Kind::Dictionary) throw ArgumentError(msg::format(msg::kExpected, "Dictionary", "List"));
    lua_pushboolean(L, dictOps(*b)->find(c, L, b->obj.get(), 2) >= 0);
    return 1;
}

// found, value (nil when not found).
int tryGetValueBody(Context& c, lua_State* L, void*) {
    if (lua_gettop(L) != 2) throw ArgumentError(msg::format(msg::kNoOverload, lua_gettop(L)));
    CollectionBox* b = selfBox(L);
    if (b->kind != Kind::Dictionary) throw ArgumentError(msg::format(msg::kExpected, "Dictionary", "List"));
    ptrdiff_t at = dictOps(*b)->find(c, L, b->obj.get(), 2);
    lua_pushboolean(L, at >= 0);
    if (at >= 0) dictOps(*b)->value(c, L, b->obj.get(), size_t(at));
    else lua_pushnil(L);
    return 2;
}

int getEnumeratorBody(Context& c, lua_State* L, void*) {
    if (lua_gettop(L) != 1) throw ArgumentError(msg::format(msg::kNoOverload, lua_gettop(L)));
    CollectionBox* b = selfBox(L);
    auto* e = new (lua_newuserdata(L, sizeof(EnumeratorBox))) EnumeratorBox{};
    e->obj = b->obj;
    e->ops = b->ops;
    e->kind = b->kind;
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.enumeratorMeta);
    lua_setmetatable(L, -2);
    return 1;
}

int moveNextBody(Context&, lua_State* L, void*) {
    auto* e = ourUserdata<EnumeratorBox>(L, 1);
    if (!e) throw ArgumentError(msg::format(msg::kExpected, "Enumerator", luaL_typename(L, 1)));
    size_t n = countOf(e->kind == Kind::List ? Kind::List : Kind::Dictionary, e->ops, e->obj.get());
    if (e->next < n) ++e->next;
    else e->next = n + 1;  // past the end: Current is nil from here on
    lua_pushboolean(L, e->next <= n);
    return 1;
}

int listIndexBody(Context& c, lua_State* L, void*) {
    CollectionBox* b = selfBox(L);
    if (lua_type(L, 2) == LUA_TNUMBER) {
        if (b->kind == Kind::Dictionary) {
            lua_pushnil(L);
            return 1;
        }
        size_t i = indexArg(L, 2, countOf(b->kind, b->ops, b->obj.get()));
        pushEntry(c, L, b->kind, b->ops, b->obj.get(), i);
        return 1;
    }
    const char* k = lua_tostring(L, 2);
    // Methods live in the metatable's "methods" table.
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "methods");
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 3);
    if (!k) {
        lua_pushnil(L);
    } else if (std::strcmp(k, "Count") == 0) {
        lua_pushnumber(L, lua_Number(countOf(b->kind == Kind::List ? Kind::List : Kind::Dictionary, b->ops, b->obj.get())));
    } else if (b->kind == Kind::Dictionary && (std::strcmp(k, "Keys") == 0 || std::strcmp(k, "Values") == 0)) {
        pushCollection(c, L, b->obj, b->ops, k[0] == 'K' ? Kind::Keys : Kind::Values, false);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

int enumeratorIndexBody(Context& c, lua_State* L, void*) {
    auto* e = ourUserdata<EnumeratorBox>(L, 1);
    const char* k = lua_tostring(L, 2);
    if (!e || !k) {
        lua_pushnil(L);
        return 1;
    }
    if (std::strcmp(k, "Current") == 0) {
        size_t n = countOf(e->kind == Kind::List ? Kind::List : Kind::Dictionary, e->ops, e->obj.get());
        if (e->next == 0 || e->next > n) lua_pushnil(L);
        else pushEntry(c, L, e->kind, e->ops, e->obj.get(), e->next - 1);
        return 1;
    }
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "methods");
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return 1;
}

int newIndexBody(Context&, lua_State* L, void*) {
    const char* k = lua_tostring(L, 2);
    throw ArgumentError(msg::format(msg::kReadOnly, k ? k : luaL_typename(L, 2)));
}

#define MOON_BODY(name) \
    int name##Fn(lua_State* L) { return protectedCall(L, upContext(L), &name##Body, nullptr); }
MOON_BODY(getItem)
MOON_BODY(containsKey)
MOON_BODY(tryGetValue)
MOON_BODY(getEnumerator)
MOON_BODY(moveNext)
MOON_BODY(listIndex)
MOON_BODY(enumeratorIndex)
MOON_BODY(newIndex)
#undef MOON_BODY

int collectionLen(lua_State* L) {
    auto* b = static_cast<CollectionBox*>(lua_touserdata(L, 1));
    lua_pushnumber(L, lua_Number(countOf(b->kind == Kind::List ? Kind::List : Kind::Dictionary, b->ops, b->obj.get())));
    return 1;
}
int collectionToString(lua_State* L) {
    auto* b = static_cast<CollectionBox*>(lua_touserdata(L, 1));
    const char* name = b->kind == Kind::List         ? listOpsOf(*b)->name
                       : b->kind == Kind::Dictionary ? dictOps(*b)->name
                       : b->kind == Kind::Keys       ? "KeyCollection"
                                                     : "ValueCollection";
    lua_pushfstring(L, "%s(%d)", name,
                    int(countOf(b->kind == Kind::List ? Kind::List : Kind::Dictionary, b->ops, b->obj.get())));
    return 1;
}
template <typename B>
int boxGc(lua_State* L) {
    static_cast<B*>(lua_touserdata(L, 1))->~B();
    return 0;
}

int makeMeta(Context& c, lua_State* L, lua_CFunction index, lua_CFunction gc,
             std::initializer_list<std::pair<const char*, lua_CFunction>> methods, bool withLen) {
    lua_newtable(L);
    setClosure(L, c, "__index", index);
    setClosure(L, c, "__newindex", &newIndexFn);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    if (withLen) {
        lua_pushcfunction(L, &collectionLen);
        lua_setfield(L, -2, "__len");
        lua_pushcfunction(L, &collectionToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_newtable(L);
    for (auto& [name, f] : methods) setClosure(L, c, name, f);
    lua_setfield(L, -2, "methods");
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

void pushList(Context& c, lua_State* L, std::shared_ptr<void> list, const ListOps* ops) {
    pushCollection(c, L, std::move(list), ops, Kind::List, true);
}

void pushDictionary(Context& c, lua_State* L, std::shared_ptr<void> dict, const DictionaryOps* ops) {
    pushCollection(c, L, std::move(dict), ops, Kind::Dictionary, true);
}

std::shared_ptr<void> listAt(lua_State* L, int idx, const ListOps* ops) {
    auto* b = ourUserdata<CollectionBox>(L, idx);
    return b && b->kind == Kind::List && b->ops == ops ? b->obj : nullptr;
}

std::shared_ptr<void> dictionaryAt(lua_State* L, int idx, const DictionaryOps* ops) {
    auto* b = ourUserdata<CollectionBox>(L, idx);
    return b && b->kind == Kind::Dictionary && b->ops == ops ? b->obj : nullptr;
}

// Creates the metatables (state creation).
void openCollections(Context& c, lua_State* L) {
    c.listMeta = makeMeta(c, L, &listIndexFn, &boxGc<CollectionBox>,
                          {{"get_Item", &getItemFn}, {"GetEnumerator", &getEnumeratorFn}}, true);
    c.dictionaryMeta = makeMeta(c, L, &listIndexFn, &boxGc<CollectionBox>,
                                {{"get_Item", &getItemFn},
                                 {"ContainsKey", &containsKeyFn},
                                 {"TryGetValue", &tryGetValueFn},
                                 {"GetEnumerator", &getEnumeratorFn}},
                                true);
    c.enumeratorMeta = makeMeta(c, L, &enumeratorIndexFn, &boxGc<EnumeratorBox>, {{"MoveNext", &moveNextFn}}, false);
}

}  // namespace moon::vellum::detail
