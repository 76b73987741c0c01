// Script callbacks: the binding map (one binding per function, and per function and self), the
// delegate metatable with combine (+), remove (-), equality and calls from scripts.
#include "vellum/callback.h"

#include "vellum/base_types.h"
#include "vellum/registry.h"

namespace moon::vellum::detail {

DelegateBox* toDelegate(Context& c, lua_State* L, int idx) {
    (void)c;
    return ourUserdata<DelegateBox>(L, idx);
}

void pushDelegateBox(Context& c, lua_State* L, std::shared_ptr<const DelegateList> list, const DelegateOps* ops,
                     int type) {
    auto* d = new (lua_newuserdata(L, sizeof(DelegateBox))) DelegateBox{};
    d->list = std::move(list);
    d->ops = ops;
    d->type = type;
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.delegateMeta);
    lua_setmetatable(L, -2);
}

std::shared_ptr<Binding> bindingFor(Context& c, lua_State* L, int fnIdx, int selfIdx) {
    const void* fn = lua_topointer(L, fnIdx);
    std::weak_ptr<Binding>* slot;
    if (selfIdx) slot = &c.selfBindings[{fn, lua_topointer(L, selfIdx)}];
    else slot = &c.bindings[fn];
    // A live binding holds its function, so the address cannot have been reused.
    if (auto b = slot->lock()) return b;
    auto b = std::make_shared<Binding>();
    b->core = c.core;
    lua_pushvalue(L, fnIdx);
    b->fn = luaL_ref(L, LUA_REGISTRYINDEX);
    if (selfIdx) {
        lua_pushvalue(L, selfIdx);
        b->self = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    *slot = b;
    return b;
}

namespace {

// The entries a script operand stands for, given the delegate's declared type: a function is
// one new (or shared) binding; a delegate must be of the same declared type.
DelegateList operandEntries(Context& c, lua_State* L, int idx, const DelegateBox& like) {
    if (lua_isfunction(L, idx)) return {{bindingFor(c, L, idx, 0), nullptr}};
    DelegateBox* d = toDelegate(c, L, idx);
    if (!d || d->type != like.type || d->ops != like.ops) throwExpected(c, L, idx, callbackName(c, like.type));
    return *d->list;
}

const DelegateBox& eitherBox(Context& c, lua_State* L) {
    if (DelegateBox* a = toDelegate(c, L, 1)) return *a;
    return *toDelegate(c, L, 2);
}

int addBody(Context& c, lua_State* L, void*) {
    const DelegateBox& like = eitherBox(c, L);
    const DelegateOps* ops = like.ops;
    const int type = like.type;
    auto list = std::make_shared<DelegateList>(operandEntries(c, L, 1, like));
    DelegateList more = operandEntries(c, L, 2, like);
    list->insert(list->end(), more.begin(), more.end());
    pushDelegateBox(c, L, std::move(list), ops, type);
    return 1;
}

// Does the binding's function equal the function at idx?
bool boundTo(lua_State* L, const Binding& b, int idx) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, b.fn);
    bool same = lua_rawequal(L, -1, idx) != 0;
    lua_pop(L, 1);
    return same;
}

int subBody(Context& c, lua_State* L, void*) {
    DelegateBox* a = toDelegate(c, L, 1);
    if (!a) throwExpected(c, L, 1, callbackName(c, toDelegate(c, L, 2)->type));
    auto list = std::make_shared<DelegateList>(*a->list);
    if (lua_isfunction(L, 2)) {
        // Removal by function: the first entry bound to it.
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->binding && boundTo(L, *it->binding, 2)) {
                list->erase(it);
                break;
            }
        }
    } else {
        // Removal by callback object: the first entry with the same binding, for each of its entries.
        DelegateList gone = operandEntries(c, L, 2, *a);
        for (const DelegateEntry& g : gone) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if (*it == g) {
                    list->erase(it);
                    break;
                }
            }
        }
    }
    if (list->empty()) lua_pushnil(L);
    else pushDelegateBox(c, L, std::move(list), a->ops, a->type);
    return 1;
}

int callBody(Context& c, lua_State* L, void*) {
    DelegateBox* d = toDelegate(c, L, 1);
    auto list = d->list;  // the call may drop the script value
    return d->ops->callFromScript(c, L, list);
}

int delegateAdd(lua_State* L) { return protectedCall(L, upContext(L), &addBody, nullptr); }
int delegateSub(lua_State* L) { return protectedCall(L, upContext(L), &subBody, nullptr); }
int delegateCall(lua_State* L) { return protectedCall(L, upContext(L), &callBody, nullptr); }

int delegateEq(lua_State* L) {
    Context& c = upContext(L);
    DelegateBox* a = toDelegate(c, L, 1);
    DelegateBox* b = toDelegate(c, L, 2);
    lua_pushboolean(L, a && b && a->ops == b->ops && a->type == b->type && (a->list == b->list || *a->list == *b->list));
    return 1;
}

int delegateToString(lua_State* L) {
    Context& c = upContext(L);
    DelegateBox* d = toDelegate(c, L, 1);
    std::string name = callbackName(c, d->type);
    lua_pushfstring(L, "%s: %p", name.c_str(), static_cast<const void*>(d->list.get()));
    return 1;
}

int delegateGc(lua_State* L) {
    static_cast<DelegateBox*>(lua_touserdata(L, 1))->~DelegateBox();
    return 0;
}


bool isDelegate(Context& c, lua_State* L, int idx) { return toDelegate(c, L, idx) != nullptr; }

// Operands of Combine and Remove: nil, a function (bound to the other operand's type) or a
// callback; two callbacks must be of one declared type.
bool sameType(const DelegateBox& a, const DelegateBox& b) { return a.type == b.type && a.ops == b.ops; }
bool operandsFit(Context& c, lua_State* L) {
    DelegateBox* a = toDelegate(c, L, 1);
    DelegateBox* b = toDelegate(c, L, 2);
    if (a && b) return sameType(*a, *b);
    if (a) return lua_isnil(L, 2) || lua_isfunction(L, 2);
    if (b) return lua_isnil(L, 1) || lua_isfunction(L, 1);
    return lua_isnil(L, 1) && lua_isnil(L, 2);
}
void checkOperand(Context& c, lua_State* L, int idx) {
    if (!lua_isnil(L, idx) && !lua_isfunction(L, idx) && !toDelegate(c, L, idx))
        throwExpected(c, L, idx, "System.Delegate");
}

}  // namespace

void bindDelegateClass(Registry& r) {
    Context& c = r.context();
    ClassInfo& ci = defineValueClass(r, "System.Delegate", typeId<DelegateBox>(), typeid(DelegateBox), nullptr,
                                     nullptr, nullptr,
                                     {{"__add", &delegateAdd},
                                      {"__sub", &delegateSub},
                                      {"__call", &delegateCall},
                                      {"__eq", &delegateEq},
                                      {"__tostring", &delegateToString}});
    lua_State* L = c.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ci.metatable);
    lua_pushcfunction(L, &delegateGc);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    c.delegateClass = &ci;
    c.delegateMeta = ci.metatable;

    // cb:Invoke(...) is cb(...): the arguments of its signature, converted as for the host.
    addStackMethod(
        c, ci, "Invoke", -1, &isDelegate,
        [](Context& c, lua_State* L) {
            DelegateBox* d = toDelegate(c, L, 1);
            auto list = d->list;  // the call may drop the script value
            return d->ops->callFromScript(c, L, list);
        },
        [](Context& c, lua_State* L) { return toDelegate(c, L, 1)->ops->argumentsFit(c, L); });
    addStackProperty(c, ci, "InvocationCount", &isDelegate,
                     [](Context& c, lua_State* L, int self) { lua_pushnumber(L, lua_Number(toDelegate(c, L, self)->list->size())); });
    // The declared callback type's creator path ("System.Action_int").
    addStackProperty(c, ci, "TypeName", &isDelegate, [](Context& c, lua_State* L, int self) {
        std::string name = callbackName(c, toDelegate(c, L, self)->type);
        lua_pushlstring(L, name.data(), name.size());
    });
    // Delegate.Combine(a, b) is a + b, and Remove(a, b) is a - b, where nil stands for no callback.
    addStackFunction(
        c, *ci.table, "Combine", 2,
        [](Context& c, lua_State* L) {
            checkOperand(c, L, 1);
            checkOperand(c, L, 2);
            // A function takes the type of the callback beside it; with none beside it, it has none.
            if (lua_isnil(L, 1) && !lua_isfunction(L, 2)) lua_pushvalue(L, 2);
            else if (lua_isnil(L, 2) && !lua_isfunction(L, 1)) lua_pushvalue(L, 1);
            else if (!toDelegate(c, L, 1) && !toDelegate(c, L, 2)) throwExpected(c, L, 1, "System.Delegate");
            else return addBody(c, L, nullptr);
            return 1;
        },
        &operandsFit);
    addStackFunction(
        c, *ci.table, "Remove", 2,
        [](Context& c, lua_State* L) {
            checkOperand(c, L, 1);
            checkOperand(c, L, 2);
            if (lua_isnil(L, 1)) lua_pushnil(L);
            else if (!toDelegate(c, L, 1)) throwExpected(c, L, 1, "System.Delegate");
            else if (lua_isnil(L, 2)) lua_pushvalue(L, 1);
            else return subBody(c, L, nullptr);
            return 1;
        },
        [](Context& c, lua_State* L) {
            DelegateBox* a = toDelegate(c, L, 1);
            if (!a) return lua_isnil(L, 1) && (lua_isnil(L, 2) || lua_isfunction(L, 2) || toDelegate(c, L, 2));
            return operandsFit(c, L);
        });
}

}  // namespace moon::vellum::detail
