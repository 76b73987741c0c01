// The one trampoline's out-of-line parts: the failure text, the balance check, the generic
// entry, and script errors coming back from protected calls.
#include "vellum/trampoline.h"

#include <string>

#include "vellum/error.h"
#include "vellum/messages.h"

namespace moon::vellum {

// Carries failures across the script boundary in both directions. Host exceptions become a message
// on the Lua stack, which is raised only once the guard's frame is gone; failed protected calls
// become ScriptError, with message and traceback split apart. The rest gives bound functions their
// closures and rejects calls on a closed state or a wrong thread.
ScriptError::ScriptError(std::string message, std::string traceback)
    : engine::TracedError(std::move(message), std::move(traceback)) {}

ScriptError ScriptError::fromHandlerText(const std::string& text) {
    static const std::string kMark = "\nstack traceback:";
    // Splits at the first mark and skips its newline, so "x\nstack traceback:..." gives the
    // message "x" and a traceback that starts with "stack traceback:".
    auto pos = text.find(kMark);
    if (pos == std::string::npos) return ScriptError(text, "");
    return ScriptError(text.substr(0, pos), text.substr(pos + 1));
}

namespace detail {

// Must run inside a catch block: the bare throw needs an exception in flight and otherwise
// terminates the program.
int pushFailure(lua_State* L) {
    try {
        throw;
    } catch (const ScriptError& e) {
        lua_pushlstring(L, e.message().data(), e.message().size());
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    }
    return -1;
}

void checkBalance(lua_State* L, int top, int n, const Function& f) {
    if (lua_gettop(L) != top + n) throw std::logic_error(msg::format(msg::kStackUnbalanced, f.name()));
}

// The body runs before this returns, so data may point into the caller's frame.
int protectedCall(lua_State* L, Context& c, int (*body)(Context&, lua_State*, void*), void* data) {
    return raiseOnFailure(L, guardedCall(L, c, [body, data](Context& c, lua_State* L) { return body(c, L, data); }));
}

int trampoline(lua_State* L) {
    return runTrampoline<Function>(L, static_cast<Function*>(lua_touserdata(L, lua_upvalueindex(1))));
}

// The closure holds a bare pointer, so the Function must outlive it.
void pushClosure(lua_State* L, Function* f) {
    lua_pushlightuserdata(L, f);
    lua_pushcclosure(L, f->entry ? f->entry : &trampoline, 1);
}

void pushFunction(Context& c, lua_State* L, std::unique_ptr<Function> f) {
    // The trampoline reads ctx on entry, so it is set before scripts can reach the closure. Moving
    // the unique_ptr later leaves the pointer in the closure valid.
    f->ctx = &c;
    pushClosure(L, f.get());
    c.functions.push_back(std::move(f));
}

void throwNotLive(const Core* core) {
    if (core && !core->onMainThread()) throw std::logic_error(std::string(msg::kWrongThread));
    throw ScriptError(std::string(msg::kStateClosed), "");
}

void throwCallFailure(lua_State* L) {
    std::string text;
    // Copied before the pop, after which Lua may free the string. A table or nil has no text and
    // is named by its type.
    if (const char* s = lua_tostring(L, -1)) text = s;
    else text = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    lua_pop(L, 1);
    throw ScriptError::fromHandlerText(text);
}

}  // namespace detail
}  // namespace moon::vellum
