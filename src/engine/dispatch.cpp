// Logging of contained failures: one error line per failure, message and trace apart.
#include "engine/dispatch.h"

#include <exception>

#include "engine/log.h"
#include "engine/object.h"

namespace moon::engine {

TracedError::TracedError(std::string message, std::string trace)
    : std::runtime_error(trace.empty() ? message : message + "\n" + trace),
      message_(std::move(message)),
      trace_(std::move(trace)) {}

void logFailure(std::string_view event, const Object* target) noexcept {
    try {
        std::string where(event);
        if (target) where += " of " + target->name();
        try {
            throw;
        } catch (const TracedError& e) {
            logError(e.message(), e.trace().empty() ? std::string_view(where) : std::string_view(e.trace()));
        } catch (const std::exception& e) {
            logError(e.what(), where);
        } catch (...) {
            logError("unknown exception", where);
        }
    } catch (...) {
        // Out of memory while logging: the failure is dropped rather than let out.
    }
}

}  // namespace moon::engine
