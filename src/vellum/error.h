// The two failures that cross the script boundary: a script error reaching host code, and a
// host-side argument error raised by a bound call.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/dispatch.h"

namespace moon::vellum {

// A script failure seen from the host: the script's message and the traceback at the point it
// was raised. what() is the message followed by the traceback. The engine's containment logs
// the two apart.
class ScriptError : public engine::TracedError {
public:
    ScriptError(std::string message, std::string traceback);
    // Splits a handler's text ("message\nstack traceback:\n...") into its two parts.
    static ScriptError fromHandlerText(const std::string& text);

    const std::string& traceback() const { return trace(); }
};

// Misuse of a bound call (wrong count, wrong kinds, a gone object). Bound functions may throw
// it, or any std::exception: the script sees what() as the error message.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace moon::vellum
