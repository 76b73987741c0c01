// The binding layer's own error and log texts, in one table. Placeholders are "{0}", "{1}".
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace moon::vellum::msg {

// Argument errors of bound calls (scripts see these texts exactly).
inline constexpr std::string_view kNoOverload = "no overload for method takes '{0}' arguments";
// The wanted kind comes first: "number" and "nil" give "number expected, got nil".
inline constexpr std::string_view kExpected = "{0} expected, got {1}";
// A prefix without placeholders; the detail has to be appended after the trailing space.
inline constexpr std::string_view kInvalidArguments = "invalid arguments to method: ";
inline constexpr std::string_view kInvalidCtorArguments = "invalid arguments to ctor method: ";
inline constexpr std::string_view kNilIndex = "attempt to index {0} on a nil value";

// Member access that has no matching entry.
inline constexpr std::string_view kReadOnly = "property {0} is read-only";
// Raised when a script assigns to an instance member that no class in the chain has; reading such
// a name gives nil instead.
inline constexpr std::string_view kNoMember = "field or property {0} does not exist";
inline constexpr std::string_view kNotRegistered = "type {0} is not registered";
inline constexpr std::string_view kNotComponent = "{0} is not a component class";
// The index precedes the length: 5 and 3 give "index 5 out of range (length 3)".
inline constexpr std::string_view kIndexOutOfRange = "index {0} out of range (length {1})";
inline constexpr std::string_view kStateClosed = "script state is closed";
inline constexpr std::string_view kWrongThread = "script state used off the main thread";
inline constexpr std::string_view kStackUnbalanced = "stack unbalanced after {0}";
inline constexpr std::string_view kFileNotFound = "cannot open {0}";
inline constexpr std::string_view kNotWaitable = "{0} is not a wait object";

// Log lines.
inline constexpr std::string_view kDoStringTag = "DoString>>>";
inline constexpr std::string_view kDoFileTag = "DoFile>>>";
inline constexpr std::string_view kRequireTag = "Require>>>";
// Unlike the bare tags above, this text carries its tag and a placeholder together.
inline constexpr std::string_view kMissingFunction = "GetFunction>>>no function {0}";
inline constexpr std::string_view kRegisterCost = "Register lua type cost time: {0}";

// Arguments fill the placeholders by position. A text that asks for more arguments than it gets
// makes fmt throw format_error, while surplus ones are ignored.
template <typename... A>
std::string format(std::string_view text, A&&... args) {
    // The text is a parameter, not a constant expression, so fmt::runtime is needed and a mismatch
    // shows up only when the call runs.
    return fmt::format(fmt::runtime(text), std::forward<A>(args)...);
}

}  // namespace moon::vellum::msg
