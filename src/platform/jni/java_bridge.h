// The engine's bridge to Java classes and objects, as scripts and the host use it: handles on
// classes and objects, their fields, constructors and methods. Members are found by name
// through Java reflection, so callers never write JNI signatures; what crosses is a small set
// of kinds:
//
//   JavaValue            Java side
//   ---------            ---------
//   std::monostate       void result, or a null object
//   bool                 boolean
//   int32_t              int (byte, short and char results arrive as int)
//   int64_t              long
//   float, double        float, double
//   std::string          java.lang.String (UTF-8 here, UTF-16 there)
//   JavaObjectPtr        any other object, typed by the class it was declared with
//
// A method or constructor is chosen by its name and the parameter types given by the
// arguments: a primitive for each number kind and boolean, String for a text, and for an
// object the class its handle was declared with (the field's or the result's type, or the class
// it was constructed from). A null object has no type and is refused as an argument.
//
//   auto intent = JavaObject::create("android.content.Intent", {std::string("android.intent.action.VIEW")});
//   intent->call("addFlags", {int32_t(0x10000000)});
//   JavaValue action = JavaClass::forName("android.content.Intent")->getStatic("ACTION_VIEW");
//
// Every failure is a JavaError (jni_layer.h). Each operation runs in its own local frame (or
// deletes the one local reference it makes); handles hold global references, deleted when the
// last owner lets go (on the main thread).
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/jni/jni_layer.h"

namespace moon::platform::jni {

class JavaObject;
using JavaObjectPtr = std::shared_ptr<JavaObject>;
using JavaValue = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string, JavaObjectPtr>;

class JavaClass {
public:
    // The class with this binary name; a missing class raises the VM's own error.
    static std::shared_ptr<JavaClass> forName(std::string_view binaryName);
    // A handle on a class reference of the current frame.
    static std::shared_ptr<JavaClass> adopt(JNIEnv* e, jclass local);

    // The binary name, asked of the VM the first time.
    const std::string& name() const;
    jclass get() const { return static_cast<jclass>(ref_.get()); }

    JavaValue getStatic(std::string_view field) const;
    void setStatic(std::string_view field, const JavaValue& value) const;
    JavaValue callStatic(std::string_view method, const std::vector<JavaValue>& args = {}) const;
    JavaObjectPtr newObject(const std::vector<JavaValue>& args = {}) const;

    // An object-typed static field as a handle, or none when it holds null. A missing, instance
    // or primitive field is refused.
    JavaObjectPtr getStaticObject(std::string_view field) const;

    // A field found before: what reflection said of it. Reflection is asked once per class and
    // field name, as a class's fields do not change while this handle keeps it loaded; a name
    // that reflection refused is asked again (and refused again) on each use.
    struct KnownField {
        jfieldID id = nullptr;
        bool isStatic = false;
        int kind = 0;  // the bridge's kind of the declared type
        std::shared_ptr<JavaClass> type;  // the declared type, for lookups on values read from it
    };
    const KnownField& knownField(JNIEnv* e, std::string_view name) const;
    // The field found last, when it has this name: no lock, no search, and no check of the name
    // (only a name reflection accepted is ever found).
    const KnownField* lastKnownField(std::string_view name) const {
        const KnownEntry* last = lastKnown_.load(std::memory_order_acquire);
        return last && last->first == name ? &last->second : nullptr;
    }

private:
    using KnownEntry = std::pair<const std::string, KnownField>;
    GlobalRef ref_;
    mutable std::string name_;
    mutable std::mutex knownLock_;  // JNI callers may be on any thread
    mutable std::map<std::string, KnownField, std::less<>> known_;  // entries are never removed
    // The entry found last: a field read again and again (the common use) skips lock and search.
    mutable std::atomic<const KnownEntry*> lastKnown_{nullptr};
};
using JavaClassPtr = std::shared_ptr<JavaClass>;

class JavaObject {
public:
    static JavaObjectPtr create(std::string_view className, const std::vector<JavaValue>& args = {});
    // A handle on an object reference of the current frame, declared with the given class; none
    // for a null reference.
    static JavaObjectPtr adopt(JNIEnv* e, jobject local, JavaClassPtr declared);
    // The same with a declared class shared by other values for their lookups: the handle this
    // object answers as its class is its own all the same, made when first asked for.
    static JavaObjectPtr adoptShared(JNIEnv* e, jobject local, JavaClassPtr declared);

    const JavaClass& declaredClass() const { return *class_; }
    // This object's own handle on its declared class (main thread).
    const JavaClassPtr& declaredClassPtr() const;
    jobject get() const { return ref_.get(); }

    JavaValue get(std::string_view field) const;
    void set(std::string_view field, const JavaValue& value) const;
    JavaValue call(std::string_view method, const std::vector<JavaValue>& args = {}) const;
    // The object's own toString().
    std::string toString() const;

private:
    GlobalRef ref_;
    JavaClassPtr class_;          // for lookups; possibly shared
    mutable JavaClassPtr shown_;  // the handle declaredClassPtr() answers
};

// The kind name of a value, for messages ("int", "string", "object", "null").
const char* kindName(const JavaValue& v);

// The value as T (a JavaError naming `what` when it holds another kind). For JavaObjectPtr a
// null object passes as an empty handle.
template <typename T>
T as(const JavaValue& v, std::string_view what) {
    if (const T* p = std::get_if<T>(&v)) return *p;
    if constexpr (std::is_same_v<T, JavaObjectPtr>) {
        if (v.index() == 0) return nullptr;
    }
    refuse(std::string(what) + " holds a " + kindName(v) + " value", what);
}

}  // namespace moon::platform::jni
