// Script bindings of the layer's own classes: the logging facade and the script locator.
#include "vellum/layer_bind.h"

#include "vellum/debugger.h"
#include "vellum/registry.h"
#include "vellum/script_locator.h"
#include "vellum/script_text.h"

namespace moon::vellum {

namespace {
// The script traceback at the call, for error lines.
std::string scriptTrace(lua_State* L) {
    // Level 1 skips the running C function at level 0, so the trace starts at the script code that
    // called it. With a null message the text holds just the traceback header and its frames.
    luaL_traceback(L, L, nullptr, 1);
    // The copy must come before the pop: the pointer belongs to the Lua string, which may be
    // collected once it leaves the stack.
    std::string t = lua_tostring(L, -1);
    lua_pop(L, 1);
    return t;
}
}  // namespace

// Only LogError and LogException build a traceback, so plain logs and warnings skip that stack
// walk. The switches are registered by address and must stay in place while scripts can reach
// them.
void bindDebugger(Registry& r) {
    auto& sw = Debugger::switches();
    r.defineClass<Debugger>("Debugger")
        .function("Log", [](Varargs a) { Debugger::Log(joinedText(a)); })
        .function("LogWarning", [](Varargs a) { Debugger::LogWarning(joinedText(a)); })
        .function("LogError", [](Varargs a) { Debugger::LogError(joinedText(a), scriptTrace(a.L)); })
        .function("LogException", [](Varargs a) { Debugger::LogException(joinedText(a), scriptTrace(a.L)); })
        .variable("useLog", &sw.useLog)
        .variable("useWarning", &sw.useWarning)
        .variable("useError", &sw.useError);
}

// Instance calls its getter on each read, while MAX_BUFF_SIZE and buffer are bound to the fields
// of the one shared object. The search path lambdas return nothing to the script.
void bindScriptLocator(Registry& r) {
    using S = ScriptLocator;
    auto& shared = S::shared();
    r.defineClass<S>("Vellum.ScriptLocator")
        .staticProperty("Instance", [] { return &S::Instance(); })
        .property("ReadFileProxy", [](const S& s) { return s.ReadFileProxy; },
                  [](S& s, S::READ_FILE_PROXY f) { s.ReadFileProxy = std::move(f); })
        .property("ExistsFileProxy", [](const S& s) { return s.ExistsFileProxy; },
                  [](S& s, S::EXISTS_FILE_PROXY f) { s.ExistsFileProxy = std::move(f); })
        .function("ReadFile", &S::ReadFile)
        .function("ExistsFile", &S::ExistsFile)
        .method("AddSearchPath", [](S& s, const std::string& path) { s.AddSearchPath(path); })
        .method("RemoveSearchPath", [](S& s, const std::string& path) { s.RemoveSearchPath(path); })
        .function("getBuffer", &S::getBuffer)
        .variable("MAX_BUFF_SIZE", &shared.MAX_BUFF_SIZE)
        .variable("buffer", &shared.buffer)
        .callback<std::shared_ptr<std::vector<uint8_t>>(const std::string&, int&)>("READ_FILE_PROXY")
        .callback<bool(const std::string&)>("EXISTS_FILE_PROXY");
}

}  // namespace moon::vellum
