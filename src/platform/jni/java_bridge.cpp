// Java classes and objects by name: members found through reflection, values converted by
// kind, one local frame per operation.
#include "platform/jni/java_bridge.h"

#include <array>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MOON_KEEP_POISONED(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MOON_KEEP_UNPOISONED(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
// Without the sanitizer the arguments are still named, so variables used for nothing else raise no
// warning.
#define MOON_KEEP_POISONED(p, n) ((void)(p), (void)(n))
#define MOON_KEEP_UNPOISONED(p, n) ((void)(p), (void)(n))
#endif

namespace moon::platform::jni {
namespace {

// The order is part of the contract: Void to Double are the indexes of Reflection::primitives, and
// kindOf casts an index straight to a Kind. Int is 5, so primitives[5] must be the class of int.
// JavaClass::KnownField stores the same number as a plain int.
enum class Kind { Void, Boolean, Byte, Char, Short, Int, Long, Float, Double, String, Object };

// Object handles are made and dropped by the thousand (every read of an object field is a new
// one, let go when its script value is collected): the block of a dropped handle stays with the
// thread that dropped it, for that thread's next handle, instead of going back to the general
// heap each time. A thread keeps at most kKept blocks (a few hundred kilobytes: one collection
// of the script heap may let go of thousands of handles) and returns them when it ends; a
// block dropped after that goes back to the heap. Any thread may take and drop.
template <size_t Size>
class KeptBlocks {
public:
    // Pops the block dropped last, or asks the heap when the shelf is empty or gone. The memory is
    // raw either way; the caller constructs in it.
    static void* take() {
        if (Shelf* s = shelf(); s && s->top) {
            Node* n = s->top;
            // The whole block was poisoned when it was shelved, its link included, so it must be
            // opened before next is read.
            MOON_KEEP_UNPOISONED(n, Size);
            s->top = n->next;
            --s->count;
            return n;
        }
        return ::operator new(Size);
    }
    static void drop(void* p) noexcept {
        Shelf* s = shelf();
        // A full shelf or an ended thread gives the block straight back to the heap, with the same
        // size it was allocated with.
        if (!s || s->count >= kKept) {
            ::operator delete(p, Size);
            return;
        }
        auto* n = static_cast<Node*>(p);
        // The link lives in the first bytes of the dead block, so the list needs no memory of its
        // own. It is written before the block is poisoned below, which makes a late use of a
        // dropped handle show up under the sanitizer.
        n->next = s->top;
        s->top = n;
        ++s->count;
        MOON_KEEP_POISONED(n, Size);
    }

private:
    static constexpr size_t kKept = 4096;
    struct Node {
        Node* next;
    };
    // A block must have room for the link that it holds while it lies on the shelf.
    static_assert(Size >= sizeof(Node));
    struct Shelf {
        Node* top = nullptr;
        size_t count = 0;
        ~Shelf() {
            // Set before the blocks are freed: a handle dropped by a later thread-local destructor
            // then finds no shelf and goes to the heap, instead of onto a list that is being torn
            // down.
            ended = true;
            while (top) {
                Node* n = top;
                MOON_KEEP_UNPOISONED(n, Size);
                top = n->next;
                ::operator delete(n, Size);
            }
        }
    };
    // The calling thread's shelf; none once the thread is ending and its shelf has gone.
    static Shelf* shelf() noexcept {
        // Tested before the thread-local below is touched, since that object may already be
        // destroyed.
        if (ended) return nullptr;
        static thread_local Shelf s;
        return &s;
    }
    static inline thread_local bool ended = false;  // trivially destroyed: readable to the end
};

// The allocator of object handles (with their shared counts): single blocks from KeptBlocks.
template <typename T>
struct HandleAllocator {
    using value_type = T;
    HandleAllocator() = default;
    // std::allocate_shared rebinds the allocator to its own internal type, which holds the object
    // and its counts together. This conversion allows that, and T, and with it the block size, is
    // then that internal type.
    template <typename U>
    HandleAllocator(const HandleAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        // Blocks come from plain operator new, which promises no more than this alignment.
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        // Shelf blocks all have the size of one T, so arrays take the ordinary route, here and in
        // deallocate alike.
        if (n != 1) return std::allocator<T>().allocate(n);
        return static_cast<T*>(KeptBlocks<sizeof(T)>::take());
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n != 1) return std::allocator<T>().deallocate(p, n);
        KeptBlocks<sizeof(T)>::drop(p);
    }
    template <typename U>
    bool operator==(const HandleAllocator<U>&) const noexcept {
        // The allocator has no state, so a block taken through one copy may be given back through
        // another, on another thread too.
        return true;
    }
};

JavaObjectPtr newHandle() { return std::allocate_shared<JavaObject>(HandleAllocator<JavaObject>()); }
constexpr int kStatic = 0x0008;  // java.lang.reflect.Modifier.STATIC

// The reflection entry points, found once per VM.
struct Reflection {
    jclass classClass = nullptr, stringClass = nullptr;
    // Indexed by Kind; the wrappers list in reflection() must keep the same order.
    std::array<jclass, 9> primitives{};  // void, boolean, byte, char, short, int, long, float, double
    jmethodID getName = nullptr, isPrimitive = nullptr, getField = nullptr, getMethod = nullptr, getConstructor = nullptr;
    jmethodID fieldType = nullptr, fieldModifiers = nullptr, returnType = nullptr, methodModifiers = nullptr;
    jmethodID objectToString = nullptr;
};

// Returns a global reference, because the local one from FindClass would end with the caller's
// frame while the table is used by later calls and on other threads.
jclass globalOf(JNIEnv* e, const char* name) {
    jclass local = e->FindClass(name);
    check(e, std::string("FindClass ") + name);
    auto g = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    return g;
}

jmethodID methodOf(JNIEnv* e, jclass c, const char* name, const char* signature) {
    jmethodID m = e->GetMethodID(c, name, signature);
    // Checked at once, since JNI allows hardly any call while a Java exception is pending. The
    // same reason puts a check after nearly every step in this code.
    check(e, name);
    return m;
}

const Reflection& reflection(JNIEnv* e) {
    static Reflection r;
    static bool ready = false;
    if (ready) return r;
    // Holds the local references made below. The method ids outlive it, as an id stays valid while
    // its class is loaded and these are core classes.
    LocalFrame frame(e);
    r.classClass = globalOf(e, "java/lang/Class");
    r.stringClass = globalOf(e, "java/lang/String");
    // FindClass cannot name a primitive type. Its class object is read from the static TYPE field
    // of the wrapper instead: Integer.TYPE is the class of int.
    const char* wrappers[] = {"java/lang/Void",    "java/lang/Boolean", "java/lang/Byte",
                              "java/lang/Character", "java/lang/Short", "java/lang/Integer",
                              "java/lang/Long",    "java/lang/Float",   "java/lang/Double"};
    for (size_t i = 0; i < r.primitives.size(); ++i) {
        jclass w = e->FindClass(wrappers[i]);
        check(e, wrappers[i]);
        jfieldID type = e->GetStaticFieldID(w, "TYPE", "Ljava/lang/Class;");
        check(e, wrappers[i]);
        jobject p = e->GetStaticObjectField(w, type);
        check(e, wrappers[i]);
        r.primitives[i] = static_cast<jclass>(e->NewGlobalRef(p));
    }
    jclass field = e->FindClass("java/lang/reflect/Field");
    check(e, "java.lang.reflect.Field");
    jclass method = e->FindClass("java/lang/reflect/Method");
    check(e, "java.lang.reflect.Method");
    jclass object = e->FindClass("java/lang/Object");
    check(e, "java.lang.Object");
    r.getName = methodOf(e, r.classClass, "getName", "()Ljava/lang/String;");
    r.isPrimitive = methodOf(e, r.classClass, "isPrimitive", "()Z");
    // Class.getField, getMethod and getConstructor find public members only, the first two
    // inherited ones as well. That sets which members the whole bridge can reach.
    r.getField = methodOf(e, r.classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
    r.getMethod = methodOf(e, r.classClass, "getMethod",
                           "(Ljava/lang/String;[Ljava/lang/Class;)Ljava/lang/reflect/Method;");
    r.getConstructor = methodOf(e, r.classClass, "getConstructor", "([Ljava/lang/Class;)Ljava/lang/reflect/Constructor;");
    r.fieldType = methodOf(e, field, "getType", "()Ljava/lang/Class;");
    r.fieldModifiers = methodOf(e, field, "getModifiers", "()I");
    r.returnType = methodOf(e, method, "getReturnType", "()Ljava/lang/Class;");
    r.methodModifiers = methodOf(e, method, "getModifiers", "()I");
    r.objectToString = methodOf(e, object, "toString", "()Ljava/lang/String;");
    // Set last, so that a lookup that ends early in a check leaves the table to be filled again by
    // the next call.
    ready = true;
    return r;
}

Kind kindOf(JNIEnv* e, const Reflection& r, jclass type) {
    for (size_t i = 0; i < r.primitives.size(); ++i) {
        // Two references to the same class may differ as pointers, so they are compared through
        // the VM.
        if (e->IsSameObject(type, r.primitives[i])) return Kind(i);
    }
    // Only a type declared exactly as String counts as String. Arrays, boxed numbers and
    // supertypes such as Object or CharSequence are all Object.
    return e->IsSameObject(type, r.stringClass) ? Kind::String : Kind::Object;
}

std::string member(const JavaClass& c, std::string_view name) { return c.name() + "." + std::string(name); }

void requireName(std::string_view name, std::string_view what, const JavaClass& c) {
    // An embedded zero is refused too, as Java would be asked for a name that differs from what
    // zero-terminated text shows.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        // The message shows the name up to the first zero: a, b, zero, c is reported as "ab". With
        // no zero, find gives npos and substr takes the whole name.
        std::string shown(name.substr(0, name.find('\0')));
        refuse("bad Java " + std::string(what) + " name \"" + shown + "\" for " + c.name(), member(c, shown));
    }
}

// A borrowed view of one known field. It owns nothing, so it may be used only while the JavaClass
// it came from is alive.
struct FieldRef {
    jfieldID id = nullptr;
    Kind kind = Kind::Object;
    jclass type = nullptr;  // held by the class's known fields
    const std::shared_ptr<JavaClass>* handle = nullptr;  // the same, as a handle
};

// objectsOnly: the caller needs only to tell objects (strings included) from primitives.
FieldRef findField(JNIEnv* e, const JavaClass& c, std::string_view name, bool wantStatic, bool objectsOnly = false) {
    // The usual case is the same field asked for again. Its name was accepted when it was first
    // looked up, so the name test and the search are both skipped.
    const JavaClass::KnownField* last = c.lastKnownField(name);
    if (!last) requireName(name, "field", c);
    auto op = [&] { return member(c, name); };
    const JavaClass::KnownField& known = last ? *last : c.knownField(e, name);
    // Static and instance ids go to different JNI functions and must not be mixed, so a mismatch
    // has to be stopped before the id is used.
    if (known.isStatic != wantStatic) {
        refuse("field " + op() + (wantStatic ? " is not static" : " is static"), op());
    }
    FieldRef out;
    out.id = known.id;
    out.type = known.type->get();
    out.handle = &known.type;
    out.kind = Kind(known.kind);
    // Here String folds into Object and every primitive becomes Void, so the caller has a single
    // value to compare with. Such a result must not be passed to readField or writeField, where
    // Void does nothing.
    if (objectsOnly) out.kind = out.kind == Kind::String || out.kind == Kind::Object ? Kind::Object : Kind::Void;
    return out;
}

// The Java type an argument is looked up by. The numbers are the positions of the alternatives in
// JavaValue, so reordering that variant breaks this switch and the others like it. The returned
// reference is borrowed, and the caller does not delete it.
jclass typeOf(JNIEnv* e, const Reflection& r, const JavaValue& v, std::string_view operation) {
    switch (v.index()) {
        case 1: return r.primitives[size_t(Kind::Boolean)];
        case 2: return r.primitives[size_t(Kind::Int)];
        case 3: return r.primitives[size_t(Kind::Long)];
        case 4: return r.primitives[size_t(Kind::Float)];
        case 5: return r.primitives[size_t(Kind::Double)];
        case 6: return r.stringClass;
        case 7:
            // The declared class is used, not the class of the object at run time: an object read
            // from a field declared Object is passed as an Object, whatever it really is.
            if (auto& o = std::get<JavaObjectPtr>(v)) return o->declaredClass().get();
            break;
        default: break;
    }
    // refuse must not return, as no value follows it. A null cannot choose between overloads, so
    // it is turned away rather than guessed at.
    refuse("a null argument has no Java type (" + std::string(operation) + ")", operation);
}

// Converts by the value's own type with no widening, which matches the signature that typeOf
// builds. A string becomes a new local reference, so the caller needs a local frame; an object
// lends the reference of its handle, which must outlive the use.
jvalue toJava(JNIEnv* e, const JavaValue& v, std::string_view operation) {
    jvalue out{};
    switch (v.index()) {
        case 1: out.z = std::get<bool>(v) ? JNI_TRUE : JNI_FALSE; break;
        case 2: out.i = std::get<int32_t>(v); break;
        case 3: out.j = std::get<int64_t>(v); break;
        case 4: out.f = std::get<float>(v); break;
        case 5: out.d = std::get<double>(v); break;
        case 6: out.l = newString(e, std::get<std::string>(v)); break;
        case 7:
            if (auto& o = std::get<JavaObjectPtr>(v)) {
                out.l = o->get();
                break;
            }
            [[fallthrough]];
        default: refuse("a null argument has no Java type (" + std::string(operation) + ")", operation);
    }
    return out;
}

// The value for a field or parameter of this kind; a text or a number of another width does
// not pass silently.
jvalue toJavaAs(JNIEnv* e, Kind kind, const JavaValue& v, std::string_view operation) {
    auto wrong = [&] {
        refuse(std::string("a ") + kindName(v) + " value cannot be stored in " + std::string(operation), operation);
    };
    jvalue out{};
    switch (kind) {
        case Kind::Boolean:
            if (v.index() != 1) wrong();
            out.z = std::get<bool>(v) ? JNI_TRUE : JNI_FALSE;
            break;
        case Kind::Byte: case Kind::Char: case Kind::Short: case Kind::Int:
            if (v.index() != 2) wrong();
            // These four Java types all arrive as an int. jvalue is a union, so the member of the
            // narrower type has to be written for the setter to read it properly; 65 for a char
            // field becomes 'A'.
            out.i = std::get<int32_t>(v);
            if (kind == Kind::Byte) out.b = jbyte(out.i);
            if (kind == Kind::Char) out.c = jchar(out.i);
            if (kind == Kind::Short) out.s = jshort(out.i);
            break;
        case Kind::Long:
            // An int widens to long without loss, so it is accepted; a float or double is refused.
            if (v.index() == 2) out.j = std::get<int32_t>(v);
            else if (v.index() == 3) out.j = std::get<int64_t>(v);
            else wrong();
            break;
        case Kind::Float:
            // A double is accepted for a float field and rounded to the nearest float, so a number
            // such as 0.1 may read back slightly changed. Whole numbers are refused here, though
            // the double case below takes an int, which fits exactly.
            if (v.index() == 4) out.f = std::get<float>(v);
            else if (v.index() == 5) out.f = float(std::get<double>(v));
            else wrong();
            break;
        case Kind::Double:
            if (v.index() == 4) out.d = std::get<float>(v);
            else if (v.index() == 5) out.d = std::get<double>(v);
            else if (v.index() == 2) out.d = std::get<int32_t>(v);
            else wrong();
            break;
        case Kind::String:
        case Kind::Object:
            // The empty alternative stores a Java null. That works for fields because their type
            // is already known, unlike an argument's.
            if (v.index() == 0) {
                out.l = nullptr;
            } else if (v.index() == 6 || v.index() == 7) {
                out = toJava(e, v, operation);
            } else {
                wrong();
            }
            break;
        case Kind::Void: wrong();
    }
    return out;
}

// Turns a reference result into something that outlives the local frame: text is copied out as
// UTF-8, any other object gets a handle with the declared type. A Java null gives the empty value
// for both.
JavaValue objectResult(JNIEnv* e, Kind kind, jobject o, jclass declared) {
    if (kind == Kind::String) {
        if (!o) return std::monostate{};
        return toUtf8(e, static_cast<jstring>(o));
    }
    if (!o) return std::monostate{};
    return JavaObject::adopt(e, o, JavaClass::adopt(e, declared));
}

// For a static field cls is used and target may be null; for an instance field it is the other way
// round. Byte, char and short values come back widened to int32_t.
JavaValue readField(JNIEnv* e, jobject target, jclass cls, const FieldRef& f, bool isStatic, const std::string& op) {
    JavaValue out;
// Makes one case per primitive kind: the static or instance getter, the check, then the
// conversion. The check comes first because the value means nothing when an exception is pending.
#define MOON_GET(Kind_, Type, Conv)                                                              \
    case Kind::Kind_: {                                                                          \
        auto v = isStatic ? e->GetStatic##Type##Field(cls, f.id) : e->Get##Type##Field(target, f.id); \
        check(e, op);                                                                            \
        out = Conv(v);                                                                           \
        break;                                                                                   \
    }
    switch (f.kind) {
        MOON_GET(Boolean, Boolean, bool)
        MOON_GET(Byte, Byte, int32_t)
        MOON_GET(Char, Char, int32_t)
        MOON_GET(Short, Short, int32_t)
        MOON_GET(Int, Int, int32_t)
        MOON_GET(Long, Long, int64_t)
        MOON_GET(Float, Float, float)
        MOON_GET(Double, Double, double)
        case Kind::String:
        case Kind::Object: {
            jobject v = isStatic ? e->GetStaticObjectField(cls, f.id) : e->GetObjectField(target, f.id);
            check(e, op);
            out = objectResult(e, f.kind, v, f.type);
            break;
        }
        case Kind::Void: break;
    }
#undef MOON_GET
    return out;
}

void writeField(JNIEnv* e, jobject target, jclass cls, const FieldRef& f, bool isStatic, const JavaValue& value,
                const std::string& op) {
    // Converted before anything is written, so a refused value leaves the field as it was.
    jvalue v = toJavaAs(e, f.kind, value, op);
    // The JNI setter does not test the object against the field's type, and storing one that does
    // not fit is undefined, so it is tested here.
    if (value.index() == 7 && !e->IsInstanceOf(v.l, f.type)) refuse("the object does not fit " + op, op);
// The third argument names the jvalue member to pass, and it must be the one toJavaAs fills for
// that kind.
#define MOON_SET(Kind_, Type, member)                                                   \
    case Kind::Kind_:                                                                   \
        if (isStatic) e->SetStatic##Type##Field(cls, f.id, v.member);                   \
        else e->Set##Type##Field(target, f.id, v.member);                               \
        break;
    switch (f.kind) {
        MOON_SET(Boolean, Boolean, z)
        MOON_SET(Byte, Byte, b)
        MOON_SET(Char, Char, c)
        MOON_SET(Short, Short, s)
        MOON_SET(Int, Int, i)
        MOON_SET(Long, Long, j)
        MOON_SET(Float, Float, f)
        MOON_SET(Double, Double, d)
        case Kind::String:
        case Kind::Object:
            if (isStatic) e->SetStaticObjectField(cls, f.id, v.l);
            else e->SetObjectField(target, f.id, v.l);
            break;
        case Kind::Void: break;
    }
#undef MOON_SET
    check(e, op);
}

// Builds the Class array for getMethod or getConstructor, in argument order. No arguments give an
// empty array, which finds the overload without parameters.
jobjectArray parameterTypes(JNIEnv* e, const Reflection& r, const std::vector<JavaValue>& args, std::string_view op) {
    jobjectArray types = e->NewObjectArray(jsize(args.size()), r.classClass, nullptr);
    check(e, op);
    for (size_t i = 0; i < args.size(); ++i) {
        e->SetObjectArrayElement(types, jsize(i), typeOf(e, r, args[i], op));
        check(e, op);
    }
    return types;
}

// The list has the same order as parameterTypes. Strings made here are local references in the
// caller's frame, and must live until the Java call has returned.
std::vector<jvalue> arguments(JNIEnv* e, const std::vector<JavaValue>& args, std::string_view op) {
    std::vector<jvalue> out;
    out.reserve(args.size());
    for (auto& a : args) out.push_back(toJava(e, a, op));
    return out;
}

// Looks the method up by name and exact argument types, then calls it through its id. There is no
// overload matching as a Java compiler does it: an int32_t 7 looks for f(int) and does not find
// f(long), so the caller has to pass an int64_t.
JavaValue invoke(JNIEnv* e, const JavaClass& c, jobject target, std::string_view name,
                 const std::vector<JavaValue>& args, bool isStatic) {
    requireName(name, "method", c);
    const Reflection& r = reflection(e);
    std::string op = member(c, name);
    jstring jname = newString(e, name);
    jobjectArray types = parameterTypes(e, r, args, op);
    jobject m = e->CallObjectMethod(c.get(), r.getMethod, jname, types);
    check(e, op);
    jint modifiers = e->CallIntMethod(m, r.methodModifiers);
    check(e, op);
    // getMethod finds static and instance methods alike, so the sort is compared before the id
    // reaches a call of the wrong family.
    if (((modifiers & kStatic) != 0) != isStatic) refuse("method " + op + (isStatic ? " is not static" : " is static"), op);
    auto ret = static_cast<jclass>(e->CallObjectMethod(m, r.returnType));
    check(e, op);
    // The return type picks the JNI function, since each Call function is valid for one result
    // type only.
    Kind kind = kindOf(e, r, ret);
    jmethodID id = e->FromReflectedMethod(m);
    check(e, op);
    std::vector<jvalue> a = arguments(e, args, op);
    // May be null when there are no arguments; the VM reads none then.
    const jvalue* av = a.data();
    jclass cls = c.get();
    JavaValue out;
// Works as the getter macro does, for calls. An instance call is virtual, so an override in the
// object's real class is the one that runs.
#define MOON_CALL(Kind_, Type, Conv)                                                                   \
    case Kind::Kind_: {                                                                                \
        auto v = isStatic ? e->CallStatic##Type##MethodA(cls, id, av) : e->Call##Type##MethodA(target, id, av); \
        check(e, op);                                                                                  \
        out = Conv(v);                                                                                 \
        break;                                                                                         \
    }
    switch (kind) {
        case Kind::Void:
            if (isStatic) e->CallStaticVoidMethodA(cls, id, av);
            else e->CallVoidMethodA(target, id, av);
            check(e, op);
            break;
        MOON_CALL(Boolean, Boolean, bool)
        MOON_CALL(Byte, Byte, int32_t)
        MOON_CALL(Char, Char, int32_t)
        MOON_CALL(Short, Short, int32_t)
        MOON_CALL(Int, Int, int32_t)
        MOON_CALL(Long, Long, int64_t)
        MOON_CALL(Float, Float, float)
        MOON_CALL(Double, Double, double)
        case Kind::String:
        case Kind::Object: {
            // The result's handle takes the declared return type, so later look-ups on it see the
            // members of that type and not those of a subclass.
            jobject v = isStatic ? e->CallStaticObjectMethodA(cls, id, av) : e->CallObjectMethodA(target, id, av);
            check(e, op);
            out = objectResult(e, kind, v, ret);
            break;
        }
    }
#undef MOON_CALL
    return out;
}

}  // namespace

const char* kindName(const JavaValue& v) {
    switch (v.index()) {
        case 1: return "boolean";
        case 2: return "int";
        case 3: return "long";
        case 4: return "float";
        case 5: return "double";
        case 6: return "string";
        // An empty handle reads as null in messages, like the empty value.
        case 7: return std::get<JavaObjectPtr>(v) ? "object" : "null";
        default: return "null";
    }
}

// ---- classes --------------------------------------------------------------------------------

std::shared_ptr<JavaClass> JavaClass::forName(std::string_view binaryName) {
    JNIEnv* e = env();
    LocalFrame frame(e);
    jclass c = findClass(e, binaryName);
    auto out = adopt(e, c);
    // Kept as the caller wrote it, so name() has no need to ask Java.
    out->name_ = std::string(binaryName);
    return out;
}

std::shared_ptr<JavaClass> JavaClass::adopt(JNIEnv* e, jclass local) {
    // A JavaClass stands for a real class, so null is turned away here and get() can be used
    // without a test.
    requireObject(local, "class", "JavaClass");
    auto out = std::make_shared<JavaClass>();
    out->ref_ = GlobalRef(e, local);
    return out;
}

const std::string& JavaClass::name() const {
    // Asked from Java on first use and then remembered. An adopted class has no name until an
    // error text or a caller wants one.
    if (name_.empty()) {
        JNIEnv* e = env();
        LocalFrame frame(e);
        const Reflection& r = reflection(e);
        jobject s = e->CallObjectMethod(get(), r.getName);
        check(e, "Class.getName");
        name_ = toUtf8(e, static_cast<jstring>(s));
    }
    return name_;
}

const JavaClass::KnownField& JavaClass::knownField(JNIEnv* e, std::string_view name) const {
    // Three steps, cheapest first: the field asked for last, the known fields under the lock, then
    // reflection. The reference returned stays in use after the lock is released, so entries must
    // stay in place and not be erased.
    if (const KnownField* last = lastKnownField(name)) return *last;
    {
        std::lock_guard<std::mutex> lock(knownLock_);
        auto it = known_.find(name);
        if (it != known_.end()) {
            // Released after the entry is complete, so a thread that reads the pointer with
            // acquire sees the whole entry without taking the lock.
            lastKnown_.store(&*it, std::memory_order_release);
            return it->second;
        }
    }
    // Asked outside the lock: a second thread asking the same meanwhile finds the same answer,
    // and the first one stored is kept.
    LocalFrame frame(e);
    const Reflection& r = reflection(e);
    // Handed on as a function, so the text is not put together up front on a path that mostly
    // succeeds.
    auto op = [&] { return member(*this, name); };
    jstring jname = newString(e, name);
    jobject f = e->CallObjectMethod(get(), r.getField, jname);
    checkLazily(e, op);
    jint modifiers = e->CallIntMethod(f, r.fieldModifiers);
    checkLazily(e, op);
    auto type = static_cast<jclass>(e->CallObjectMethod(f, r.fieldType));
    checkLazily(e, op);
    KnownField k;
    k.isStatic = (modifiers & kStatic) != 0;
    // kindOf needs the type as a class object, so it runs while the frame still holds it.
    k.kind = int(kindOf(e, r, type));
    k.id = e->FromReflectedField(f);
    checkLazily(e, op);
    // Takes a global reference, as FieldRef::type and the handles made from this field use the
    // class long after the frame is gone.
    k.type = JavaClass::adopt(e, type);
    std::lock_guard<std::mutex> lock(knownLock_);
    // try_emplace leaves an existing entry alone. Overwriting it would pull the type away from a
    // thread that already holds a reference to it; the spare copy is simply dropped.
    auto it = known_.try_emplace(std::string(name), std::move(k)).first;
    lastKnown_.store(&*it, std::memory_order_release);
    return it->second;
}

JavaValue JavaClass::getStatic(std::string_view field) const {
    JNIEnv* e = env();
    LocalFrame frame(e);
    FieldRef f = findField(e, *this, field, true);
    return readField(e, nullptr, get(), f, true, member(*this, field));
}

void JavaClass::setStatic(std::string_view field, const JavaValue& value) const {
    JNIEnv* e = env();
    LocalFrame frame(e);
    FieldRef f = findField(e, *this, field, true);
    writeField(e, nullptr, get(), f, true, value, member(*this, field));
}

JavaValue JavaClass::callStatic(std::string_view method, const std::vector<JavaValue>& args) const {
    JNIEnv* e = env();
    // Room for the fixed references of the call, plus one for each argument, since every string
    // argument makes a new one.
    LocalFrame frame(e, jint(32 + args.size()));
    return invoke(e, *this, nullptr, method, args, true);
}

JavaObjectPtr JavaClass::newObject(const std::vector<JavaValue>& args) const {
    JNIEnv* e = env();
    LocalFrame frame(e, jint(32 + args.size()));
    const Reflection& r = reflection(e);
    // name() also fills name_ here, which the copy further down relies on.
    const std::string op = name() + ".<init>";
    jobjectArray types = parameterTypes(e, r, args, op);
    // The constructor is found by exact argument types, under the same rule as methods in invoke.
    jobject ctor = e->CallObjectMethod(get(), r.getConstructor, types);
    check(e, op);
    jmethodID id = e->FromReflectedMethod(ctor);
    check(e, op);
    std::vector<jvalue> a = arguments(e, args, op);
    jobject o = e->NewObjectA(get(), id, a.data());
    check(e, op);
    // This object cannot hand out a shared pointer to itself from a plain reference, so the handle
    // gets a second JavaClass for the same Java class. The name is copied to save asking again,
    // but its known fields are learned anew.
    auto self = std::make_shared<JavaClass>();
    self->ref_ = GlobalRef(e, get());
    self->name_ = name_;
    return JavaObject::adopt(e, o, std::move(self));
}

JavaObjectPtr JavaClass::getStaticObject(std::string_view field) const {
    JNIEnv* e = env();
    // A known field's read makes one local reference, deleted here: cheaper than a frame pushed
    // and popped around it (a first look-up runs in a frame of its own).
    FieldRef f = findField(e, *this, field, true, true);
    auto op = [&] { return member(*this, field); };
    // Void stands for any primitive field here, since the look-up was asked to tell only objects
    // apart. A String field passes and comes back as a handle, not as text.
    if (f.kind != Kind::Object) refuse("field " + op() + " is not an object", op());
    jobject v = e->GetStaticObjectField(get(), f.id);
    // Deletes the local reference on every way out, also when the check below or the making of the
    // handle throws. Without it, reads in a long native call would fill the local reference table.
    struct Local {
        JNIEnv* e;
        jobject o;
        ~Local() {
            if (o) e->DeleteLocalRef(o);
        }
    } local{e, v};
    checkLazily(e, op);
    if (!v) return nullptr;
    // Shares the known field's own class handle, so repeated reads make no new class reference and
    // find the class's known fields already filled.
    return JavaObject::adoptShared(e, v, *f.handle);
}

// ---- objects --------------------------------------------------------------------------------

JavaObjectPtr JavaObject::create(std::string_view className, const std::vector<JavaValue>& args) {
    // The temporary JavaClass may end with this statement, because newObject gives the handle a
    // class of its own.
    return JavaClass::forName(className)->newObject(args);
}

JavaObjectPtr JavaObject::adopt(JNIEnv* e, jobject local, JavaClassPtr declared) {
    // A Java null becomes an empty handle, so an existing JavaObject has a reference behind it.
    if (!local) return nullptr;
    auto out = newHandle();
    out->ref_ = GlobalRef(e, local);
    // Copied first and moved in the next line; the other order would leave class_ empty.
    out->class_ = declared;
    out->shown_ = std::move(declared);
    return out;
}

JavaObjectPtr JavaObject::adoptShared(JNIEnv* e, jobject local, JavaClassPtr declared) {
    if (!local) return nullptr;
    auto out = newHandle();
    out->ref_ = GlobalRef(e, local);
    // shown_ is left empty here, which saves a second class reference for handles whose class is
    // not asked for; declaredClassPtr makes it on demand.
    out->class_ = std::move(declared);
    return out;
}

const JavaClassPtr& JavaObject::declaredClassPtr() const {
    // The first request makes a separate JavaClass for the same Java class and keeps it, so later
    // calls return the same pointer. The one shared with the known field is not given out.
    if (!shown_) shown_ = JavaClass::adopt(env(), class_->get());
    return shown_;
}

JavaValue JavaObject::get(std::string_view field) const {
    JNIEnv* e = env();
    LocalFrame frame(e);
    // Searched in the declared class: public fields it inherits are found, but one added by the
    // object's real subclass is not.
    FieldRef f = findField(e, *class_, field, false);
    return readField(e, get(), nullptr, f, false, member(*class_, field));
}

void JavaObject::set(std::string_view field, const JavaValue& value) const {
    JNIEnv* e = env();
    LocalFrame frame(e);
    FieldRef f = findField(e, *class_, field, false);
    // The class is passed as null because the instance setters work from the object alone.
    writeField(e, get(), nullptr, f, false, value, member(*class_, field));
}

JavaValue JavaObject::call(std::string_view method, const std::vector<JavaValue>& args) const {
    JNIEnv* e = env();
    LocalFrame frame(e, jint(32 + args.size()));
    // The method must exist in the declared class, but the call is virtual: a method found in a
    // base type still runs the subclass's override.
    return invoke(e, *class_, get(), method, args, false);
}

std::string JavaObject::toString() const {
    JNIEnv* e = env();
    LocalFrame frame(e);
    const Reflection& r = reflection(e);
    const std::string op = class_->name() + ".toString";
    // The id belongs to Object.toString, so it fits any object and needs no look-up by name;
    // virtual dispatch reaches the override of the real class.
    jobject s = e->CallObjectMethod(get(), r.objectToString);
    check(e, op);
    return toUtf8(e, static_cast<jstring>(s));
}

}  // namespace moon::platform::jni
