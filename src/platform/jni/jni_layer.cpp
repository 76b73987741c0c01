// The JNI rules in one place: exception checks, null refusals, local frames, global
// references and UTF-16 texts.
#include "platform/jni/jni_layer.h"

#include <span>
#include <vector>

#include "engine/utf8_text.h"
#include "platform/jni/java_vm.h"

namespace moon::platform::jni {
namespace {

// The classes and methods used to describe an exception, found once per VM.
struct Describer {
    // Kept as global references, because a local one would end with the native frame that found it
    // while this table stays for the life of the process.
    jclass throwable = nullptr, stringWriter = nullptr, printWriter = nullptr, classClass = nullptr;
    jmethodID toString = nullptr, printStackTrace = nullptr, getClass = nullptr, getName = nullptr;
    jmethodID newStringWriter = nullptr, newPrintWriter = nullptr, flush = nullptr, writerText = nullptr;
    bool ready = false;
};

// Takes the slash form of the name ("java/lang/Class"). On a missing class it returns null with
// the Java exception still pending, which the caller has to clear.
jclass globalClass(JNIEnv* e, const char* name) {
    jclass local = e->FindClass(name);
    if (e->ExceptionCheck() || !local) return nullptr;
    auto g = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    return g;
}

// Once one lookup has thrown, its exception stays pending and every later call returns null at
// once, so a run of lookups needs a single clear at its end.
jmethodID method(JNIEnv* e, jclass c, const char* name, const char* signature) {
    if (!c || e->ExceptionCheck()) return nullptr;
    jmethodID m = e->GetMethodID(c, name, signature);
    return e->ExceptionCheck() ? nullptr : m;
}

Describer& describer(JNIEnv* e) {
    static Describer d;
    if (!d.ready) {
        d.throwable = globalClass(e, "java/lang/Throwable");
        // FindClass must not be called with an exception pending, so each lookup starts from a
        // cleared state.
        e->ExceptionClear();
        d.stringWriter = globalClass(e, "java/io/StringWriter");
        e->ExceptionClear();
        d.printWriter = globalClass(e, "java/io/PrintWriter");
        e->ExceptionClear();
        d.classClass = globalClass(e, "java/lang/Class");
        e->ExceptionClear();
        d.toString = method(e, d.throwable, "toString", "()Ljava/lang/String;");
        d.printStackTrace = method(e, d.throwable, "printStackTrace", "(Ljava/io/PrintWriter;)V");
        d.getClass = method(e, d.throwable, "getClass", "()Ljava/lang/Class;");
        d.getName = method(e, d.classClass, "getName", "()Ljava/lang/String;");
        d.newStringWriter = method(e, d.stringWriter, "<init>", "()V");
        d.newPrintWriter = method(e, d.printWriter, "<init>", "(Ljava/io/Writer;)V");
        d.flush = method(e, d.printWriter, "flush", "()V");
        d.writerText = method(e, d.stringWriter, "toString", "()Ljava/lang/String;");
        e->ExceptionClear();
        // One missing method id leaves the table unready: raise() then uses its fallback texts,
        // and the next call here searches again.
        d.ready = d.toString && d.printStackTrace && d.getClass && d.getName && d.newStringWriter &&
                  d.newPrintWriter && d.flush && d.writerText;
    }
    return d;
}

// A Java string result of a describing call, or the fallback when that call failed too.
std::string textOf(JNIEnv* e, jobject s, const char* fallback) {
    // The describing call ran while the arguments were evaluated, so this check sees its outcome.
    if (e->ExceptionCheck() || !s) {
        e->ExceptionClear();
        return fallback;
    }
    return toUtf8(e, static_cast<jstring>(s));
}

// Expects the exception already cleared, as it calls into Java itself, and takes over the local
// reference t. A step that fails while describing is cleared and leaves its fallback, so the first
// exception is the one reported.
[[noreturn]] void raise(JNIEnv* e, jthrowable t, std::string_view operation) {
    std::string cls = "java.lang.Throwable", message, trace;
    Describer& d = describer(e);
    if (d.ready && e->PushLocalFrame(16) == 0) {
        jobject c = e->CallObjectMethod(t, d.getClass);
        if (!e->ExceptionCheck() && c) cls = textOf(e, e->CallObjectMethod(c, d.getName), "java.lang.Throwable");
        e->ExceptionClear();
        message = textOf(e, e->CallObjectMethod(t, d.toString), "");
        jobject sw = e->NewObject(d.stringWriter, d.newStringWriter);
        // The PrintWriter wraps the StringWriter: the trace printed to pw is read back from sw,
        // after a flush.
        jobject pw = sw && !e->ExceptionCheck() ? e->NewObject(d.printWriter, d.newPrintWriter, sw) : nullptr;
        if (pw && !e->ExceptionCheck()) {
            e->CallVoidMethod(t, d.printStackTrace, pw);
            if (!e->ExceptionCheck()) e->CallVoidMethod(pw, d.flush);
            if (!e->ExceptionCheck()) trace = textOf(e, e->CallObjectMethod(sw, d.writerText), "");
        }
        e->ExceptionClear();
        e->PopLocalFrame(nullptr);
    }
    // Also clears the error a failed PushLocalFrame leaves behind.
    e->ExceptionClear();
    // t was made outside the frame popped above, so it has to be deleted separately.
    e->DeleteLocalRef(t);
    // The printed trace opens with the exception's own line, which message() already holds.
    if (auto nl = trace.find('\n'); nl != std::string::npos) trace.erase(0, nl + 1);
    while (!trace.empty() && (trace.back() == '\n' || trace.back() == '\r')) trace.pop_back();
    if (message.empty()) message = cls;
    // Keeps the trace from being empty: operation "NewString" gives "\tat NewString".
    if (trace.empty()) trace = "\tat " + std::string(operation);
    throw JavaError(std::move(cls), std::move(message), std::move(trace));
}

}  // namespace

// The base is initialised first, so it copies both texts before they are moved into the members.
JavaError::JavaError(std::string javaClass, std::string message, std::string stackTrace)
    : std::runtime_error(message + "\n" + stackTrace),
      javaClass_(std::move(javaClass)),
      message_(std::move(message)),
      stackTrace_(std::move(stackTrace)) {}

// The empty class name sets a refusal apart from an exception thrown in Java.
void refuse(std::string message, std::string_view operation) {
    throw JavaError("", std::move(message), "\tat " + std::string(operation) + " (refused by the host)");
}

JNIEnv* env() {
    // A thread's environment stays valid while the thread is attached, and the host never
    // detaches one: asked of the VM once per thread.
    static thread_local JNIEnv* known = nullptr;
    if (known) return known;
    JavaVM* vm = backend::vm();
    if (!vm) refuse(backend::failure(), "Java VM");
    JNIEnv* e = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6);
    if (rc == JNI_EDETACHED) rc = vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr);
    if (rc != JNI_OK || !e) refuse("no Java VM: this thread cannot be attached", "Java VM");
    // Stored only on success, so a thread that failed asks again on its next call.
    known = e;
    return e;
}

const char* playerActivityClass() { return MOON_PLAYER_ACTIVITY_CLASS; }

// Merely asking starts the VM where the backend starts one on first use, after which configureVm()
// is too late.
bool available() { return backend::vm() != nullptr; }

void check(JNIEnv* e, std::string_view operation) {
    if (e->ExceptionCheck()) raisePending(e, operation);
}

void raisePending(JNIEnv* e, std::string_view operation) {
    jthrowable t = e->ExceptionOccurred();
    // The order matters: the throwable is fetched before the clear forgets it, and raise() needs
    // the clear before its own calls.
    e->ExceptionClear();
    raise(e, t, operation);
}

void requireObject(jobject o, std::string_view what, std::string_view operation) {
    if (!o) refuse("null " + std::string(what) + " given to " + std::string(operation), operation);
}

LocalFrame::LocalFrame(JNIEnv* e, jint capacity) : env_(e) {
    if (e->PushLocalFrame(capacity) != 0) {
        // Throws the VM's pending error if there is one; the refusal below covers a failure
        // without any. Either way the destructor does not run, so no unpushed frame is popped.
        check(e, "PushLocalFrame");
        refuse("no room for local references", "PushLocalFrame");
    }
}

// Frees every local reference made in the frame; an object that must outlive it needs a GlobalRef
// first.
LocalFrame::~LocalFrame() { env_->PopLocalFrame(nullptr); }

GlobalRef::GlobalRef(JNIEnv* e, jobject local) : ref_(local ? e->NewGlobalRef(local) : nullptr) {}

GlobalRef::~GlobalRef() { reset(); }

GlobalRef& GlobalRef::operator=(GlobalRef&& o) noexcept {
    if (this != &o) {
        // The old reference is released before the new one is taken, and the source is emptied so
        // that only one owner deletes it.
        reset();
        ref_ = o.ref_;
        o.ref_ = nullptr;
    }
    return *this;
}

void GlobalRef::reset() {
    if (!ref_) return;
    try {
        // Asks for the current thread's environment, as the last owner may let go on a different
        // thread from the one that made the reference.
        env()->DeleteGlobalRef(ref_);
    } catch (...) {
        // No VM any more: its references went with it.
    }
    ref_ = nullptr;
}

jstring newString(JNIEnv* e, std::string_view utf8) {
    // Plain ASCII without NUL reads the same in modified UTF-8: no UTF-16 copy needed.
    if (utf8.size() < 256) {
        // At most 255 bytes come here, which leaves room for the closing NUL.
        char ascii[256];
        bool plain = true;
        for (size_t i = 0; i < utf8.size() && plain; ++i) {
            plain = utf8[i] > 0;
            ascii[i] = utf8[i];
        }
        if (plain) {
            ascii[utf8.size()] = '\0';
            jstring s = e->NewStringUTF(ascii);
            check(e, "NewStringUTF");
            return s;
        }
    }
    std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    std::vector<jchar> units;
    // Enough for any input: one to three bytes give one unit, and four bytes give two.
    units.reserve(b.size());
    for (size_t i = 0; i < b.size();) {
        size_t n = engine::utf8SequenceLength(b, i);
        // Stays in place when the sequence length is 0; the loop then steps over one byte.
        uint32_t cp = 0xFFFD;
        if (n == 1) {
            cp = b[i];
        } else if (n == 2) {
            cp = (b[i] & 0x1Fu) << 6 | (b[i + 1] & 0x3Fu);
        } else if (n == 3) {
            // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
            cp = (b[i] & 0x0Fu) << 12 | (b[i + 1] & 0x3Fu) << 6 | (b[i + 2] & 0x3Fu);
        } else if (n == 4) {
            cp = (b[i] & 0x07u) << 18 | (b[i + 1] & 0x3Fu) << 12 | (b[i + 2] & 0x3Fu) << 6 | (b[i + 3] & 0x3Fu);
        }
        i += n ? n : 1;
        if (cp >= 0x10000) {
            // 0x1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            units.push_back(jchar(0xD800 + (cp >> 10)));
            units.push_back(jchar(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(jchar(cp));
        }
    }
    // The length is passed explicitly, so a NUL inside the text is kept.
    jstring s = e->NewString(units.data(), jsize(units.size()));
    check(e, "NewString");
    return s;
}

std::string toUtf8(JNIEnv* e, jstring s) {
    // A null string and an empty one both come back as empty text.
    if (!s) return {};
    jsize n = e->GetStringLength(s);
    check(e, "GetStringLength");
    std::vector<jchar> units(static_cast<size_t>(n));
    if (n > 0) e->GetStringRegion(s, 0, n, units.data());
    check(e, "GetStringRegion");
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the second half is then
            // skipped.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Half a pair alone has no UTF-8 form, so it is replaced and does not survive a round
            // trip.
            u = 0xFFFD;
        }
        engine::appendUtf8(out, u);
    }
    return out;
}

jclass findClass(JNIEnv* e, std::string_view binaryName) {
    if (binaryName.empty() || binaryName.find('\0') != std::string_view::npos) {
        // A NUL would cut the name short as a C string; the message shows the part before it.
        refuse("bad Java class name \"" + std::string(binaryName.substr(0, binaryName.find('\0'))) + "\"", "FindClass");
    }
    jclass c = backend::findClass(e, std::string(binaryName));
    // Checked before the null test, so the VM's own error is reported in preference to the general
    // refusal.
    check(e, "FindClass " + std::string(binaryName));
    if (!c) refuse("Java class " + std::string(binaryName) + " not found", "FindClass");
    return c;
}

}  // namespace moon::platform::jni
