// The low-memory warning and the advertising identifier request.
#include "engine/device_notices.h"

#include "engine/dispatch.h"

namespace moon::engine {

std::function<void()>& DeviceNotices::lowMemory() {
    static std::function<void()> listeners;
    return listeners;
}

void DeviceNotices::raiseLowMemory() {
    if (auto listeners = lowMemory()) contain("lowMemory", nullptr, listeners);
}

bool DeviceNotices::RequestAdvertisingIdentifierAsync(AdvertisingIdCallback) { return false; }

}  // namespace moon::engine
