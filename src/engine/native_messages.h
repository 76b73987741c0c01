// Native messages: (object name, method name, one string) sent from any thread, delivered on
// the main thread at the start of the next frame to the components of the named object.
#pragma once

#include <string>

namespace moon::engine {

class NativeMessages {
public:
    static void send(std::string objectName, std::string method, std::string argument);
    // Delivers everything queued; messages to missing objects or methods are dropped with a
    // warning, as the engine does.
    static void deliver();
    static size_t pending();
};

}  // namespace moon::engine
