// HostToIOS: log lines and neutral answers.
#include "net/host_to_ios.h"

#include "engine/log.h"

namespace moon::net {

// Answers each call with a log line and a fixed result; CallStatic dispatches nothing and only
// records the method name and its JSON text.
std::string HostToIOS::getIDFA() {
    engine::logInfo("call getIDFA");
    return "";
}

bool HostToIOS::isPhoneX() {
    engine::logInfo("call isPhoneX");
    return false;
}

void HostToIOS::CallStatic(const std::string& methodName, const std::string& jsonStr) {
    engine::logInfo("CallStatic methodName=" + methodName + " jsonStr=" + jsonStr);
}

}  // namespace moon::net
