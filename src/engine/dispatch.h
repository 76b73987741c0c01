// Containment of failures coming back from handlers. What one object's event handler throws (a
// component's life-cycle method, a native message, a scene-loaded listener, a task step, and so
// a script error inside any of them) is logged as one error line with its message and trace,
// the rest of that event for that object is skipped, and the engine goes on with the next
// object. Nothing a handler throws leaves the player loop.
//
// Services that call scripts put their own state in order first (slot freed, step reset), so a
// handler that throws can never leave them stuck.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace moon::engine {

class Object;

// A failure that carries a trace of its own (a script error's traceback). what() is the message
// followed by the trace; the log keeps the two apart.
class TracedError : public std::runtime_error {
public:
    TracedError(std::string message, std::string trace);
    const std::string& message() const { return message_; }
    const std::string& trace() const { return trace_; }

private:
    std::string message_;
    std::string trace_;
};

// Inside a catch block: logs the failure in flight as one error line. For a failure without a
// trace of its own, the trace names the event and its object ("Update of Main").
void logFailure(std::string_view event, const Object* target = nullptr) noexcept;

// Runs fn; what it throws is logged and goes no further. False when fn threw.
template <typename F>
bool contain(std::string_view event, const Object* target, F&& fn) noexcept {
    try {
        fn();
        return true;
    } catch (...) {
        logFailure(event, target);
        return false;
    }
}

}  // namespace moon::engine
