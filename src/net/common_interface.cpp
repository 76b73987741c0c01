// CommonInterface: click dispatch through the engine's event system, static fields through the
// JNI layer.
#include "net/common_interface.h"

#include <memory>
#include <stdexcept>

#include "engine/ui/event_data.h"
#include "engine/ui/event_system.h"

namespace moon::net {

// Forwards two requests to the platform: a click goes to the event system as a fresh event record,
// and a static field read goes to the JNI layer. No state is kept between calls.
void CommonInterface::PointerClickHandler(engine::GameObject* clickObj) {
    if (!clickObj || clickObj->destroyed()) return;
    auto data = std::make_shared<engine::PointerEventData>(engine::EventSystem::current());
    engine::EventSystem::execute(clickObj, engine::EventTriggerType::PointerClick, data);
}

platform::jni::JavaObjectPtr CommonInterface::GetAndroidJavaActivity(const platform::jni::JavaClass* javaClass,
                                                                     std::string_view activity) {
    // Cuts the name at its first zero byte, because what() yields a C string and would otherwise
    // end there, losing the Java failure that follows.
    auto shown = [&] { return std::string(activity.substr(0, activity.find('\0'))); };
    if (!javaClass) throw std::runtime_error("GetAndroidJavaActivity: no Java class to read field '" + shown() + "' from");
    try {
        return javaClass->getStaticObject(activity);
    } catch (const platform::jni::JavaError& e) {
        // Puts the Java message and stack trace into the text, as the JavaError itself does not
        // travel further.
        throw std::runtime_error("GetAndroidJavaActivity: cannot read field '" + shown() + "': " + e.message() + "\n" +
                                 e.stackTrace());
    }
}

}  // namespace moon::net
