// The one layer through which the host calls Java. Every call into the VM goes through these
// helpers, which keep the JNI rules in one place:
//   - after each call a pending Java exception is taken, cleared and raised as a JavaError
//     carrying the exception's class, its text and its stack trace;
//   - a null object or class is refused before the call (the VM would crash on it);
//   - each operation runs in its own local frame, so a loop of any length never runs out of
//     local references;
//   - texts cross as UTF-16 (the VM's modified UTF-8 cannot carry 4-byte characters);
//   - handles kept beyond one operation are global references, deleted when the handle goes.
// Calls are made on the main thread; a thread that has no VM environment is attached first.
#pragma once

#include <jni.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace moon::platform::jni {

// A failure of a call into Java. For a Java exception, javaClass() is the exception's class,
// message() its text (as the exception prints itself: "class: detail") and stackTrace() the
// printed trace with its causes; a failure found by the host has no Java class and a trace
// naming the operation that was refused.
class JavaError : public std::runtime_error {
public:
    JavaError(std::string javaClass, std::string message, std::string stackTrace);
    const std::string& javaClass() const { return javaClass_; }
    const std::string& message() const { return message_; }
    const std::string& stackTrace() const { return stackTrace_; }

private:
    std::string javaClass_;
    std::string message_;
    std::string stackTrace_;
};

// The host's own refusal of an operation (a null object, no VM, a bad name).
[[noreturn]] void refuse(std::string message, std::string_view operation);

// The calling thread's environment, attaching the thread when needed; raises "no Java VM"
// when the backend has none.
JNIEnv* env();
// True when a VM can be reached.
bool available();

// Raises the pending exception, if any, as a JavaError (and clears it). `operation` names the
// call for failures the host finds itself.
void check(JNIEnv* e, std::string_view operation);
[[noreturn]] void raisePending(JNIEnv* e, std::string_view operation);
// The same, with the operation's name made only when there is a failure to report (the name may
// need a call into Java of its own, which must wait until the exception is cleared).
template <typename MakeName>
void checkLazily(JNIEnv* e, MakeName&& operation) {
    if (e->ExceptionCheck()) raisePending(e, operation());
}
// Refuses a null object or class before a call.
void requireObject(jobject o, std::string_view what, std::string_view operation);

// One local frame for one operation: local references made inside are freed when it ends.
class LocalFrame {
public:
    explicit LocalFrame(JNIEnv* e, jint capacity = 32);
    ~LocalFrame();
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv* env_;
};

// A global reference owned by the host; deleted when the owner goes.
class GlobalRef {
public:
    GlobalRef() = default;
    GlobalRef(JNIEnv* e, jobject local);  // null stays null
    ~GlobalRef();
    GlobalRef(GlobalRef&& o) noexcept : ref_(o.ref_) { o.ref_ = nullptr; }
    GlobalRef& operator=(GlobalRef&& o) noexcept;
    GlobalRef(const GlobalRef&) = delete;
    GlobalRef& operator=(const GlobalRef&) = delete;
    jobject get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    void reset();
    jobject ref_ = nullptr;
};

// UTF-8 text to a Java string (a local reference). Ill-formed bytes become U+FFFD.
jstring newString(JNIEnv* e, std::string_view utf8);
// A Java string to UTF-8; an unpaired surrogate becomes U+FFFD. A null string is "".
std::string toUtf8(JNIEnv* e, jstring s);

// A class by binary name ("android.content.Intent"), as a local reference of the current frame.
jclass findClass(JNIEnv* e, std::string_view binaryName);

}  // namespace moon::platform::jni
