// HostToIOS: the script-facing end of a bridge to iOS-native code. On Android each operation
// only writes its log line and answers a neutral value.
#pragma once

#include <string>

namespace moon::net {

class HostToIOS {
public:
    // Logs "call getIDFA"; "".
    static std::string getIDFA();
    // Logs "call isPhoneX"; false.
    static bool isPhoneX();
    // Logs "CallStatic methodName=<methodName> jsonStr=<jsonStr>" (nil is written as "").
    static void CallStatic(const std::string& methodName, const std::string& jsonStr);
};

}  // namespace moon::net
