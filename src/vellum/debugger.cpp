// The logging facade: switches in front of the engine log.
#include "vellum/debugger.h"

#include "engine/log.h"

namespace moon::vellum {

Debugger::Switches& Debugger::switches() {
    // Built on the first call, so the switches exist even if another file logs during static
    // initialisation. Callers get a reference to this one set, and a change applies from the next
    // line logged.
    static Switches s;
    return s;
}

void Debugger::Log(std::string_view text) {
    if (switches().useLog) engine::logInfo(text);
}

void Debugger::LogWarning(std::string_view text) {
    if (switches().useWarning) engine::logWarning(text);
}

void Debugger::LogError(std::string_view text, std::string_view stackTrace) {
    if (switches().useError) engine::logError(text, stackTrace);
}

// Shares useError with LogError, so turning that off silences exceptions too.
void Debugger::LogException(std::string_view text, std::string_view stackTrace) {
    if (switches().useError) engine::logException(text, stackTrace);
}

}  // namespace moon::vellum
