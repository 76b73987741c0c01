// The script state: one LuaJIT state with the standard libraries, the layer's base types and a
// module loader that reads every module through ScriptLocator. Main thread only; references
// and callbacks made from it may be dropped on any thread and are released at Collect().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vellum/callback.h"
#include "vellum/convert.h"
#include "vellum/core.h"
#include "vellum/error.h"
#include "vellum/refs.h"

namespace moon::vellum {

class Registry;
struct PrecompiledChunk;
class CompileCache;

class ScriptState {
public:
    // Creates the state: standard libraries, the layer's base types (UInt64, host arrays,
    // callbacks), the "Vellum" module and the module loader. The engine's object types come
    // with the host's registrations (engine/bind), before any component class.
    ScriptState();
    // Disposes the state if it is still open.
    ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    lua_State* L() const { return L_; }
    Registry& registry();
    detail::Context& context() { return *ctx_; }

    // ---- native modules and the stack --------------------------------------------------
    // Calls a module's opener with the module name; the module table is left on the stack.
    void OpenLibrary(const char* name, lua_CFunction opener);
    // package.preload[name] = opener: opened by the first require(name).
    void Preload(const char* name, lua_CFunction opener);
    // t[key] for the table at index (no metamethods are skipped: plain lua_getfield).
    void GetField(int index, const char* key);
    // t[key] = value on top (popped).
    void SetField(int index, const char* key);
    // Pushes the loaded-modules table (package.loaded).
    void GetLoaded();
    int GetTop() const;
    void SetTop(int top);
    void Pop(int n);

    // ---- running scripts ------------------------------------------------------------------
    // Runs the layer's own script library ("Vellum.lua", read through the locator).
    void Start();
    // Logs "DoString>>>" + chunkName, then runs chunk. Failures throw ScriptError.
    void DoString(std::string_view chunk, std::string_view chunkName = "LuaState.DoString");
    // Logs "DoFile>>>" + fileName, reads it through ScriptLocator, runs it.
    void DoFile(std::string_view fileName);
    // Runs the first size bytes of data as a chunk named chunkName.
    void DoBuffer(const uint8_t* data, size_t size, std::string_view chunkName);
    // Chunks compiled with the host (precompiled.h): a chunk run or required later under one's
    // name and with its exact text loads from its byte code. The layer's own library is known
    // from the start.
    void AddPrecompiled(std::span<const PrecompiledChunk> chunks);
    // Script files (DoFile, and require through the locator) load through `cache` from now on
    // (compile_cache.h); it stays with the caller and must outlive the state, or be set back to
    // null first.
    void UseCompileCache(CompileCache* cache);

    // Logs "Require>>>" + name, calls require(name) and converts its value to T.
    template <typename T = void>
    T Require(std::string_view name) {
        detail::TopGuard guard(L_);
        requireToStack(name);
        if constexpr (!std::is_void_v<T>) return Conv<std::remove_cvref_t<T>>::get(*ctx_, L_, -1);
    }

    // The global function at name (dotted names walk tables), or none; a missing one is logged
    // as an error when logMissing.
    std::optional<ScriptFunctionRef> GetFunction(std::string_view name, bool logMissing = true);
    // The global table at name, or none.
    std::optional<ScriptTableRef> GetTable(std::string_view name);

    // ---- values -------------------------------------------------------------------------------
    template <typename T>
    void Push(T&& v) {
        vellum::push(*ctx_, L_, std::forward<T>(v));
    }
    // Converts the value at index to T (throws ArgumentError when it does not fit).
    template <typename T>
    T To(int index) {
        return Conv<std::remove_cvref_t<T>>::get(*ctx_, L_, index);
    }
    // t[n] = value on top (popped), for the table at index, without metamethods.
    void RawSetI(int index, int n);
    // Pushes t[n] for the table at index, without metamethods.
    void RawGetI(int index, int n);
    // The table at index read as a 2-vector (fields x and y; missing ones are 0).
    Vector2 ToVector2(int index);

    // Sets or reads a global by name.
    template <typename T>
    void SetGlobal(const char* name, T&& v) {
        Push(std::forward<T>(v));
        lua_setglobal(L_, name);
    }

    // ---- registration -----------------------------------------------------------------------
    // Runs a registration list, then logs "Register lua type cost time: {0}" with its seconds.
    void Register(const std::function<void(Registry&)>& list);
    // The script-side waits (Vellum.WaitForSeconds, ... and the coroutine helpers in the
    // layer's script library use them).
    void OpenWaits();

    // ---- once per frame, scene loads, the end ---------------------------------------------------
    // Releases every reference the host dropped since the last call (on any thread).
    void Collect();
    // Forgets bindings whose callbacks are all gone.
    void ForgetDeadBindings();
    // Closes the state; references and callbacks that outlive it become inert.
    void Dispose();
    bool disposed() const { return L_ == nullptr; }

    // Counts for tests and diagnostics.
    size_t pendingReleases() const;
    size_t liveBindings() const;

private:
    void requireToStack(std::string_view name);
    // Leaves the chunk on the stack or throws ScriptError; a script file (read through the
    // locator) loads through the compile cache when there is one.
    void load(const char* data, size_t size, const std::string& chunkName, bool scriptFile = false);
    void runLoaded(int nresults);

    lua_State* L_ = nullptr;
    std::unique_ptr<detail::Context> ctx_;
    std::unique_ptr<Registry> registry_;
};

}  // namespace moon::vellum
