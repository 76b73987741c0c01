// The layer's own base types as registry classes: what every host value is (System.Object),
// what a class table is (System.Type), and the classes of the layer's value kinds (arrays,
// callbacks, collections, enumerators, pairs, the null object). Their instance members read their
// object and arguments from the stack, as the value kinds' metamethods do; each declares its
// script argument count and which calls it takes, so argument errors and the bad-input probe work
// as for any bound function. Internal to the binding layer.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "vellum/registry.h"

namespace moon::vellum::detail {

// Is the value at idx a live instance of the member's class?
using SelfTest = bool (*)(Context&, lua_State*, int idx);

// obj:name(...): `count` script arguments with the object (-1: any number from 1); `accepts`
// says whether arguments after the object would be taken (none: any); `body` pushes its results.
struct StackMethod final : Function {
    int count = -1;
    SelfTest isSelf = nullptr;
    bool (*accepts)(Context&, lua_State*) = nullptr;
    int (*body)(Context&, lua_State*) = nullptr;
    const ClassInfo* cls = nullptr;

    Kind kind() const override { return Kind::Single; }
    int arity() const override { return count; }
    bool fits(Context& c, lua_State* L) override;
    int call(Context& c, lua_State* L) override;
};

// obj.name, read-only: `getter` pushes the value of the object at `self`.
struct StackProperty final : Property {
    SelfTest isSelf = nullptr;
    void (*getter)(Context&, lua_State*, int self) = nullptr;
    const ClassInfo* cls = nullptr;

    bool accepts(Context&, lua_State*, int) override { return false; }
    void get(Context& c, lua_State* L, int self, Box*) override;
    void set(Context& c, lua_State* L, int self, int, Box*) override;
};

// The object of a member at idx: the nil-value error for nil, the null object and gone host
// objects, "{class} expected, got {kind}" for anything else that is not one.
void checkSelf(Context& c, lua_State* L, int idx, SelfTest isSelf, const ClassInfo& cls, const std::string& member);

void addStackMethod(Context& c, ClassInfo& ci, std::string_view name, int count, SelfTest isSelf,
                    int (*body)(Context&, lua_State*), bool (*accepts)(Context&, lua_State*) = nullptr);
// A class function (Module.name(...)) of the same kind, without an object.
void addStackFunction(Context& c, TableInfo& t, std::string_view name, int count, int (*body)(Context&, lua_State*),
                      bool (*accepts)(Context&, lua_State*) = nullptr);
void addStackProperty(Context& c, ClassInfo& ci, std::string_view name, SelfTest isSelf,
                      void (*getter)(Context&, lua_State*, int self));

// A class of the layer's own whose instances are not boxes: a registry class (so listings,
// reflection and the probe see it) whose instance metatable the value kind uses. Its __index and
// __newindex are closures over (class, context), as every instance metatable's are; `index` and
// `newIndex` default to the member lookups; the other metamethods are closures over the context.
ClassInfo& defineValueClass(Registry& r, std::string_view path, int id, std::type_index type, ClassInfo* base,
                            lua_CFunction index, lua_CFunction newIndex,
                            std::initializer_list<std::pair<const char*, lua_CFunction>> metamethods);

// The member lookups of every instance metatable (registry.cpp): methods and variables of the
// class at upvalue 1 and its bases.
int instanceIndex(lua_State* L);
int instanceNewIndex(lua_State* L);

// The class of any script value the layer made (a host object, array, callback, collection,
// enumerator, pair, the null object, a class table), or none.
ClassInfo* valueClass(Context& c, lua_State* L, int idx);

// Does the table's dotted path, walked from the globals, reach it (registry_listing.cpp)?
bool reachableFromGlobals(lua_State* L, const TableInfo& t);

// The value kinds' classes, defined by the files that own each kind.
void bindArrayClass(Registry& r);        // System.Array (values.cpp)
void bindDelegateClass(Registry& r);     // System.Delegate (callback.cpp)
void bindCollectionClasses(Registry& r);  // System.Collections.* (collections.cpp)
// Which collection class a collection value is (collections.cpp).
ClassInfo* collectionClassOf(Context& c, lua_State* L, int idx);

}  // namespace moon::vellum::detail
