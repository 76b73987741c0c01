// CommonInterface, platform operations: a synthetic click on a user-interface object and a
// Java object read out of a class's static field.
#pragma once

#include <string>
#include <string_view>

#include "engine/object.h"
#include "platform/jni/java_bridge.h"

namespace moon::net {

class CommonInterface {
public:
    // Sends a click to clickObj as if the user had clicked it: a new pointer event record for
    // the current event system (there may be none) goes to the click handlers on the object
    // itself; its parents are not searched. A nil or destroyed object: nothing happens.
    static void PointerClickHandler(engine::GameObject* clickObj);

    // The object held by the static field named `activity` of javaClass, or none when the field
    // holds null. No class, a missing, instance or primitive field, or a Java exception raises an
    // error naming the field and the Java failure. Looked up on every call. The class is only
    // read here, not kept: a script's call lends it (no owner is shared for the call).
    static platform::jni::JavaObjectPtr GetAndroidJavaActivity(const platform::jni::JavaClass* javaClass,
                                                               std::string_view activity);
};

}  // namespace moon::net
