// Reads the registration tree back from the live state for checks and tools.
#include "vellum/registry_listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "vellum/registry.h"
#include "vellum/state.h"

namespace moon::vellum {
namespace {

using detail::Context;
using detail::TableInfo;
using Form = ListedMember::Form;

// The bound function behind a closure the registry made, or none.
detail::Function* boundFunction(lua_State* L, int idx) {
    // A closure made by the registry keeps its Function pointer as light userdata in upvalue 1, so
    // a Lua function, or a C closure with another kind of value there, yields null. When there is
    // no upvalue, lua_getupvalue pushes nothing, so the early return leaves the stack balanced.
    if (!lua_iscfunction(L, idx)) return nullptr;
    if (!lua_getupvalue(L, idx, 1)) return nullptr;
    auto* f = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? static_cast<detail::Function*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    return f;
}

}  // namespace
}  // namespace moon::vellum

namespace moon::vellum::detail {
// Does the dotted path, walked from the globals, reach the table t?
bool reachableFromGlobals(lua_State* L, const TableInfo& t) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    const std::string& p = t.path;
    // Each turn swaps the table on top for one of its fields, so a single value stays on the
    // stack. For "A.B" the first turn reads A and moves start to 2; the second finds no dot, reads
    // B and stops. A segment that is no table ends the walk early and then fails the comparison
    // below.
    while (start <= p.size() && lua_istable(L, -1)) {
        size_t dot = p.find('.', start);
        std::string seg = p.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        lua_pushlstring(L, seg.data(), seg.size());
        // The raw read passes over metamethods, so checking a path cannot set off a first-use
        // registration.
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.ref);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}
}  // namespace moon::vellum::detail

namespace moon::vellum {
namespace {
using detail::Context;
using detail::TableInfo;
using detail::reachableFromGlobals;
using Form = ListedMember::Form;

void listStatics(lua_State* L, const TableInfo& t, std::vector<ListedMember>& out) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.statics);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        auto* p = static_cast<detail::Property*>(lua_touserdata(L, -1));
        ListedMember m;
        // Keys here must be strings: lua_tostring would turn a number key into text in place and
        // confuse lua_next. listFunctions guards against this with its type test.
        m.name = lua_tostring(L, -2);
        if (auto* k = dynamic_cast<detail::ConstantProperty*>(p)) {
            m.form = Form::Constant;
            m.value = k->value;
        } else {
            m.form = Form::ClassVariable;
            m.writable = p->writable;
        }
        out.push_back(std::move(m));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void listFunctions(lua_State* L, const TableInfo& t, std::vector<ListedMember>& out) {
    // Walks only the fields stored in the table itself, so inherited functions do not show up
    // here.
    lua_rawgeti(L, LUA_REGISTRYINDEX, t.ref);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            if (detail::Function* f = boundFunction(L, lua_gettop(L))) {
                ListedMember m;
                m.name = lua_tostring(L, -2);
                // The creator test comes first, so a function with a creator type is listed as a
                // creator whatever its kind.
                if (f->creatorType()) m.form = Form::Creator;
                else if (f->kind() == detail::Function::Kind::Constructor) m.form = Form::Constructor;
                else m.form = Form::ClassFunction;
                out.push_back(std::move(m));
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void listInstanceMembers(lua_State* L, detail::ClassInfo& ci, std::vector<ListedMember>& out) {
    // Covers the slots of the class itself, without walking to its base.
    for (const auto& [key, member] : ci.members().slots) {
        if (!key) continue;
        ListedMember m;
        m.name = static_cast<const char*>(key);  // the pinned script string's characters
        if (member.prop) {
            m.form = Form::InstanceVariable;
            m.writable = member.prop->writable;
        } else if (member.fn != LUA_NOREF) {
            m.form = Form::InstanceFunction;
        } else {
            continue;
        }
        out.push_back(std::move(m));
    }
    (void)L;
}

}  // namespace

void forceDeferredEntries(ScriptState& state) {
    Context& c = state.context();
    lua_State* L = state.L();
    int top = lua_gettop(L);
    // Reading a first-use entry registers it; what it registers may add more.
    for (size_t i = 0; i < c.tables.size(); ++i) {
        // The names are copied before any is read, because a read registers the entry and may
        // change the lazy entries or grow c.tables. For the same reason c.tables[i] is looked up
        // anew each time and not held by reference.
        std::vector<std::string> names;
        for (auto& [name, fn] : c.tables[i].lazy) names.push_back(name);
        for (auto& name : names) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, c.tables[i].ref);
            // lua_getfield honours metamethods, which is what triggers the registration; a raw
            // read would not.
            lua_getfield(L, -1, name.c_str());
            lua_settop(L, top);
        }
    }
    // Iterates over a copy, so a change to the list during pushReflected cannot upset the loop.
    for (const std::string& name : std::vector<std::string>(c.reflectedNames)) {
        state.registry().pushReflected(L, name);
        lua_settop(L, top);
    }
}

RegistryListing listRegistry(ScriptState& state) {
    Context& c = state.context();
    lua_State* L = state.L();
    int top = lua_gettop(L);
    std::set<std::string, std::less<>> lazy(c.lazyPaths.begin(), c.lazyPaths.end());
    RegistryListing out;
    for (const TableInfo& t : c.tables) {
        if (t.path.empty()) continue;  // a root (the globals, the reflection root)
        ListedEntry e;
        e.path = t.path;
        e.isClass = t.cls != nullptr;
        e.component = t.cls && t.cls->component;
        e.engineObject = t.cls && t.cls->engineObject;
        e.lazy = lazy.count(t.path) > 0;
        // Deduced, not stored: a table that its own path does not reach from the globals counts as
        // reflected.
        e.reflected = !reachableFromGlobals(L, t);
        listStatics(L, t, e.members);
        listFunctions(L, t, e.members);
        if (t.cls) listInstanceMembers(L, *t.cls, e.members);
        // lua_next gives no dependable order, so sorting makes two listings comparable; equal
        // names follow the order of the Form enum.
        std::sort(e.members.begin(), e.members.end(), [](const ListedMember& a, const ListedMember& b) {
            return a.name != b.name ? a.name < b.name : a.form < b.form;
        });
        out.entries.push_back(std::move(e));
    }
    for (auto& [path, type] : c.creators) out.creators.push_back(path);
    out.bridgeTypes = c.callbackNames.size();
    lua_settop(L, top);
    return out;
}

std::string formatMember(const ListedMember& m) {
    switch (m.form) {
        case Form::ClassFunction: return "fn:" + m.name;
        case Form::InstanceFunction: return "method:" + m.name;
        case Form::ClassVariable: return (m.writable ? "static-rw:" : "static-ro:") + m.name;
        case Form::InstanceVariable: return (m.writable ? "rw:" : "ro:") + m.name;
        case Form::Constant: return fmt::format("const:{}={}", m.name, m.value);
        case Form::Constructor: return "new";
        case Form::Creator: return "creator:" + m.name;
    }
    return m.name;
}

std::string formatEntry(const ListedEntry& e) {
    // Component is tested before engineObject, so a class with both flags reads as component. A
    // lazy component A.B with method f and writable variable x gives "A.B component,lazy method:f
    // rw:x".
    std::string shape = !e.isClass ? "module" : e.component ? "component" : e.engineObject ? "object" : "plain";
    if (e.lazy) shape += ",lazy";
    if (e.reflected) shape += ",reflected";
    std::string line = e.path;
    line.append(" ").append(shape);
    for (const auto& m : e.members) line.append(" ").append(formatMember(m));
    return line;
}

}  // namespace moon::vellum
