// Host-held references to a script function or table. Copies share one registry reference;
// it is released by Release() (at once on the main thread) or, when the last copy is dropped,
// queued and released on the main thread at the state's next release step. Dropping one on a
// worker thread is safe; using one there is not.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "vellum/core.h"

namespace moon::vellum {

namespace detail {
struct RefCell {
    std::shared_ptr<Core> core;
    int ref = LUA_NOREF;
    ~RefCell();
    void release();  // main thread: now; elsewhere: queued
};
}  // namespace detail

class ScriptRef {
public:
    ScriptRef() = default;
    explicit operator bool() const { return cell_ && cell_->ref != LUA_NOREF; }
    // Releases the reference for every copy (idempotent; safe after the state is gone).
    void Release();
    // Pushes the referenced value (nil when released) onto L, a thread of the owning state.
    void push(lua_State* L) const;
    int ref() const { return cell_ ? cell_->ref : LUA_NOREF; }
    friend bool operator==(const ScriptRef& a, const ScriptRef& b) { return a.cell_ == b.cell_; }

    // Takes a new reference to the value at idx of L (no checks).
    static ScriptRef take(detail::Context& c, lua_State* L, int idx);

protected:
    std::shared_ptr<detail::RefCell> cell_;
};

// A script table held by the host.
class ScriptTableRef : public ScriptRef {
public:
    ScriptTableRef() = default;
    explicit ScriptTableRef(ScriptRef r) : ScriptRef(std::move(r)) {}

    // Sets keys 1 .. bytes.size() to the byte values (0 to 255) by raw assignment, on the
    // thread whose host call is running (the main thread outside one); keys above keep their
    // values. Main thread only; throws when the state is gone.
    void SetBytes(std::span<const uint8_t> bytes) const;
};

// A script function held by the host.
class ScriptFunctionRef : public ScriptRef {
public:
    ScriptFunctionRef() = default;
    explicit ScriptFunctionRef(ScriptRef r) : ScriptRef(std::move(r)) {}

    // Calls the function with converted arguments, results dropped. A script error is thrown
    // as ScriptError (message and traceback); the stack is restored first.
    template <typename... A>
    void Call(A&&... args) const;

    // Calls and converts the first result to R.
    template <typename R, typename... A>
    R Invoke(A&&... args) const;
};

}  // namespace moon::vellum
