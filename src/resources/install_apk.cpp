// Util.installAPK: an install intent for a package file, started from the current activity
// through the engine's Java bridge. Every failure becomes the returned (and logged) text.
#include <exception>

#include "engine/log.h"
#include "platform/jni/java_bridge.h"
#include "platform/jni/java_vm.h"
#include "resources/util.h"

namespace moon::resources {

namespace {
namespace jni = platform::jni;
using jni::JavaClass;
using jni::JavaObject;
using jni::JavaObjectPtr;

// Asks Android to open a package file by starting a view intent from the current activity.
// startInstaller does the Java work and returns nothing, so trouble reaches installAPK as an
// exception, which failureText turns into the returned text. An empty answer means the activity
// start went through, not that the package was installed.
constexpr const char* kPackageMime = "application/vnd.android.package-archive";
constexpr const char* kInstallerPackage = "com.android.packageinstaller";
constexpr const char* kInstallerActivity = "com.android.packageinstaller.PackageInstallerActivity";

void startInstaller(const std::string& path, bool bReTry) {
    auto intentClass = JavaClass::forName("android.content.Intent");
    auto action = jni::as<std::string>(intentClass->getStatic("ACTION_VIEW"), "android.content.Intent.ACTION_VIEW");
    auto newTask = jni::as<int32_t>(intentClass->getStatic("FLAG_ACTIVITY_NEW_TASK"),
                                    "android.content.Intent.FLAG_ACTIVITY_NEW_TASK");
    JavaObjectPtr intent = intentClass->newObject({action});
    JavaObjectPtr file = JavaObject::create("java.io.File", {path});
    auto uri = jni::as<JavaObjectPtr>(JavaClass::forName("android.net.Uri")->callStatic("fromFile", {file}),
                                      "android.net.Uri.fromFile");
    // Stops before a null URI goes into the intent.
    if (!uri) jni::refuse("android.net.Uri.fromFile gave no URI for " + path, "android.net.Uri.fromFile");
    // Both values go in one call because Intent's setData and setType each clear what the other
    // has set.
    intent->call("setDataAndType", {uri, std::string(kPackageMime)});
    // The retry can do without the new-task flag because the intent is started from an activity,
    // which does not require it.
    if (!bReTry) {
        intent->call("addFlags", {newTask});
        intent->call("setClassName", {std::string(kInstallerPackage), std::string(kInstallerActivity)});
    }
    const std::string player = jni::playerActivityClass();
    auto activity = JavaClass::forName(player)->getStaticObject("currentActivity");
    if (!activity) jni::refuse("the current activity (" + player + ".currentActivity) is null", "android.app.Activity.startActivity");
    activity->call("startActivity", {intent});
}

std::string failureText(const std::string& message, const std::string& trace, bool bReTry) {
    return "Error Install APK:" + message + " -- " + trace + "  bRetry=" + (bReTry ? "True" : "False");
}

}  // namespace

std::string Util::installAPK(const std::string& path, bool bReTry) {
    std::string error;
    try {
        // One attempt per call: nothing here switches bReTry and tries again, so that choice stays
        // with the caller.
        startInstaller(path, bReTry);
        engine::logInfo("Install New Apk Ok");
        return "";
    } catch (const jni::JavaError& e) {
        error = failureText(e.message(), e.stackTrace(), bReTry);
    } catch (const std::exception& e) {
        // There is no Java trace here, so a fixed line takes its place and the text keeps the same
        // layout.
        error = failureText(e.what(), "\tat Util.installAPK", bReTry);
    } catch (...) {
        error = failureText("unknown failure", "\tat Util.installAPK", bReTry);
    }
    // failureText begins with a fixed prefix, so error is never empty and cannot be mistaken for
    // success.
    engine::logError(error);
    return error;
}

}  // namespace moon::resources
