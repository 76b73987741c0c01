// What the platform tells the application about the device: the low-memory warning and the
// advertising identifier. On this platform there is no identifier: the request answers false
// and never calls back, as the engine does where the platform has none. Tests raise the
// low-memory warning themselves.
#pragma once

#include <functional>
#include <string>

namespace moon::engine {

class DeviceNotices {
public:
    // Called on the main thread when the platform warns of low memory.
    static std::function<void()>& lowMemory();
    static void raiseLowMemory();

    using AdvertisingIdCallback = std::function<void(std::string id, bool trackingEnabled, std::string error)>;
    // True when the request was made (the callback runs later); false where there is no identifier.
    static bool RequestAdvertisingIdentifierAsync(AdvertisingIdCallback callback);
};

}  // namespace moon::engine
