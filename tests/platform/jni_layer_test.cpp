// The JNI layer against OpenJDK under -Xcheck:jni: kinds across the boundary, Java exceptions
// as host errors with nothing left pending, refusals before the call, local frames, UTF-16.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/jni/java_bridge.h"
#include "platform/jvm_fixture.h"

namespace {

using namespace moon::platform::jni;
using moon::testing::VmOutput;

// Drives the Java bridge against a probe class in a real VM: values go out as variants, come back
// as variants, and failures arrive as JavaError. The VM is configured once, before available()
// first uses it, and is shared by the tests, so what one test leaves in the probe's static fields
// and its instance is seen by the next. Each test therefore puts back what others rely on or sets
// the count it needs. The VM's printed text is emptied before each test and searched after it.
class JniLayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { moon::testing::configureTestVm(); }
    void SetUp() override {
        ASSERT_TRUE(available()) << backend::failure();
        probe = JavaClass::forName("org.moonhost.test.Probe");
        VmOutput::get().take();
    }
    // -Xcheck:jni reports misuse by printing, not by failing the call, so a test whose
    // expectations all hold can still fail here.
    void TearDown() override {
        std::string printed = VmOutput::get().take();
        EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
    }
    JavaClassPtr probe;
};

TEST_F(JniLayer, StaticFieldsOfEveryKind) {
    EXPECT_EQ(std::get<std::string>(probe->getStatic("text")), "static text");
    EXPECT_EQ(std::get<int32_t>(probe->getStatic("number")), 7);
    EXPECT_EQ(std::get<int64_t>(probe->getStatic("big")), int64_t(1) << 40);
    EXPECT_EQ(std::get<bool>(probe->getStatic("flag")), true);
    EXPECT_EQ(std::get<double>(probe->getStatic("ratio")), 0.5);
    // A Java null is the variant's first alternative, not an empty object handle.
    EXPECT_EQ(probe->getStatic("nothing").index(), 0u);
    auto inst = std::get<JavaObjectPtr>(probe->getStatic("instance"));
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->declaredClass().name(), "org.moonhost.test.Probe");
    // add returns the new count: 0 + 5 = 5. This needs the count still at 0 when the test starts.
    EXPECT_EQ(std::get<int32_t>(inst->call("add", {int32_t(5)})), 5);
    EXPECT_EQ(std::get<int32_t>(inst->get("count")), 5);
    inst->set("count", int32_t(40));
    EXPECT_EQ(std::get<int64_t>(inst->call("scaled", {int64_t(10), 2.5})), 25);
    // 40 + 2 = 42: the set reached the same Java object, and scaled left the count alone.
    EXPECT_EQ(std::get<int32_t>(inst->call("add", {int32_t(2)})), 42);
}

TEST_F(JniLayer, StaticObjectFieldTable) {
    EXPECT_TRUE(probe->getStaticObject("instance"));
    EXPECT_FALSE(probe->getStaticObject("nothing"));
    // Each row is a field that cannot be read as a static object, with a part of the text that
    // must say why: not there, a primitive, an instance field, an empty name.
    struct Case {
        const char* field;
        const char* holds;
    } cases[] = {
        {"missing", "java.lang.NoSuchFieldException: missing"},
        {"number", "org.moonhost.test.Probe.number is not an object"},
        {"count", "org.moonhost.test.Probe.count is not static"},
        {"", "bad Java field name"},
    };
    for (auto& c : cases) {
        try {
            probe->getStaticObject(c.field);
            ADD_FAILURE() << c.field;
        } catch (const JavaError& e) {
            EXPECT_NE(e.message().find(c.holds), std::string::npos) << c.field << ": " << e.message();
        }
    }
    try {
        // The length is given (4 + 1 + 4 = 9) because a plain literal would end at the NUL and ask
        // for a field named inst. The message shows the name only up to the NUL.
        probe->getStaticObject(std::string_view("inst\0ance", 9));
        ADD_FAILURE() << "a name holding NUL";
    } catch (const JavaError& e) {
        EXPECT_NE(e.message().find("bad Java field name \"inst\""), std::string::npos) << e.message();
    }
}

// A field is found through reflection once per class handle: later reads and writes see the
// field's current value, other handles of the class agree, and a refusal comes back the same.
TEST_F(JniLayer, FieldsFoundOnceStillReadTheirCurrentValue) {
    auto other = JavaClass::forName("org.moonhost.test.Probe");
    EXPECT_EQ(std::get<int32_t>(probe->getStatic("number")), 7);
    probe->setStatic("number", int32_t(9));
    EXPECT_EQ(std::get<int32_t>(probe->getStatic("number")), 9);
    EXPECT_EQ(std::get<int32_t>(other->getStatic("number")), 9);
    // Back to 7, the value StaticFieldsOfEveryKind expects, this time written through the other
    // handle.
    other->setStatic("number", int32_t(7));
    EXPECT_EQ(std::get<int32_t>(probe->getStatic("number")), 7);

    auto before = probe->getStaticObject("instance");
    // An empty JavaValue stores null. The handle in before still holds the object, so it can be
    // put back for the later tests.
    probe->setStatic("instance", JavaValue{});
    EXPECT_FALSE(probe->getStaticObject("instance"));
    probe->setStatic("instance", before);
    auto after = probe->getStaticObject("instance");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->declaredClass().name(), "org.moonhost.test.Probe");

    // The second round asks for fields already refused once; a remembered lookup must not turn a
    // refusal into a different error or a null.
    for (int round = 0; round < 2; ++round) {
        for (const char* field : {"count", "missing"}) {
            try {
                probe->getStaticObject(field);
                ADD_FAILURE() << field;
            } catch (const JavaError& e) {
                const char* holds = field[0] == 'c' ? "is not static" : "NoSuchFieldException";
                EXPECT_NE(e.message().find(holds), std::string::npos) << round << ": " << e.message();
            }
        }
    }
}

// Object handles are made and let go by the thousand, on any thread, more than a thread keeps
// blocks for: every one reaches the same object, also those made on a thread that has ended.
TEST_F(JniLayer, HandlesMadeAndDroppedOnAnyThread) {
    auto inst = probe->getStaticObject("instance");
    ASSERT_TRUE(inst);
    inst->set("count", int32_t(0));
    std::vector<JavaObjectPtr> made;
    for (int i = 0; i < 6000; ++i) made.push_back(probe->getStaticObject("instance"));
    std::thread worker([&] {
        // These 6000 handles were made on the main thread and are released here, on another one.
        // The vector needs no lock because the main thread only waits in join meanwhile.
        made.clear();
        for (int i = 0; i < 100; ++i) probe->getStaticObject("instance")->call("add", {int32_t(1)});
        for (int i = 0; i < 6000; ++i) made.push_back(probe->getStaticObject("instance"));
    });
    worker.join();
    ASSERT_EQ(made.size(), 6000u);
    for (auto& h : made) ASSERT_TRUE(h && h->get());
    // 100 calls on the worker and this one give 101, through a handle whose thread has ended. The
    // 100 calls below bring the count to 201.
    EXPECT_EQ(std::get<int32_t>(made.back()->call("add", {int32_t(1)})), 101);
    made.clear();
    for (int i = 0; i < 100; ++i) probe->getStaticObject("instance")->call("add", {int32_t(1)});
    EXPECT_EQ(std::get<int32_t>(inst->get("count")), 201);
    inst->set("count", int32_t(0));
}

TEST_F(JniLayer, JavaExceptionsBecomeHostErrorsOnEveryCall) {
    // The text differs in each round, so an exception left over from an earlier round would show
    // up as the wrong number.
    for (int i = 0; i < 200; ++i) {
        try {
            probe->callStatic("fail", {std::string("boom ") + std::to_string(i)});
            FAIL() << "no exception";
        } catch (const JavaError& e) {
            EXPECT_EQ(e.javaClass(), "java.lang.IllegalStateException");
            EXPECT_EQ(e.message(), "java.lang.IllegalStateException: boom " + std::to_string(i));
            EXPECT_NE(e.stackTrace().find("at org.moonhost.test.Probe.fail("), std::string::npos) << e.stackTrace();
        }
    }
    // Nothing was left pending: the next call works (and -Xcheck:jni has nothing to say).
    EXPECT_EQ(std::get<std::string>(probe->callStatic("echo", {std::string("after")})), "after");
}

TEST_F(JniLayer, RefusalsBeforeTheCall) {
    auto expectRefused = [](auto&& call, const std::string& holds) {
        try {
            call();
            ADD_FAILURE() << holds;
        } catch (const JavaError& e) {
            EXPECT_NE(e.message().find(holds), std::string::npos) << e.message();
        }
    };
    // Both forms of null are refused, the empty variant and the empty object handle, since neither
    // says which parameter type to look a method up by.
    expectRefused([&] { probe->callStatic("echo", {std::monostate{}}); }, "a null argument has no Java type");
    expectRefused([&] { probe->callStatic("echo", {JavaObjectPtr{}}); }, "a null argument has no Java type");
    expectRefused([&] { JavaClass::forName(""); }, "bad Java class name");
    // 16 characters, a NUL and an x make 18. Cut at the NUL, the name would be a real class and
    // would load without complaint.
    expectRefused([&] { JavaClass::forName(std::string_view("java.lang.String\0x", 18)); }, "bad Java class name");
    expectRefused([&] { JavaClass::forName("no.such.Klass"); }, "java.lang.NoClassDefFoundError: no/such/Klass");
    expectRefused([&] { probe->callStatic("add", {int32_t(1)}); }, "is not static");
    expectRefused([&] { probe->callStatic("nosuch"); }, "java.lang.NoSuchMethodException");
    expectRefused([&] { probe->setStatic("number", std::string("text")); }, "a string value cannot be stored in");
}

TEST_F(JniLayer, HundredThousandCallsInOneNativeFrame) {
    // The test thread has no Java frame of its own: without a frame per operation every local
    // reference would pile up until the VM gives out.
    auto inst = std::get<JavaObjectPtr>(probe->getStatic("instance"));
    inst->set("count", int32_t(0));
    for (int i = 0; i < 100000; ++i) {
        // Even rounds fetch a string and odd rounds make a call, so both field reads and method
        // calls are repeated 50000 times. Only the odd rounds add to the count.
        if (i % 2) inst->call("add", {int32_t(1)});
        else probe->getStatic("text");
    }
    EXPECT_EQ(std::get<int32_t>(inst->get("count")), 50000);
}

TEST_F(JniLayer, FourByteCharactersCrossIntact) {
    // The emoji is four bytes in UTF-8 but a surrogate pair in Java's UTF-16. JNI's own modified
    // UTF-8 writes such a pair as six bytes, so handing these bytes over unconverted would not
    // give the same string.
    const std::string path = "/sdcard/\xF0\x9F\x98\x80/\xE4\xB8\xAD\xE6\x96\x87.apk";  // an emoji and 中文
    EXPECT_EQ(std::get<std::string>(probe->callStatic("echo", {path})), path);
    // 8 for /sdcard/, 1 for the emoji, 1 slash, 2 Chinese characters and 4 for .apk make 16.
    // Counting UTF-16 units instead would give 17.
    EXPECT_EQ(std::get<int32_t>(probe->callStatic("codePoints", {path})), 16);
    auto file = JavaObject::create("java.io.File", {path});
    EXPECT_EQ(std::get<std::string>(file->call("getPath")), path);
    // Ill-formed bytes become U+FFFD, never a broken string in the VM.
    EXPECT_EQ(std::get<std::string>(probe->callStatic("echo", {std::string("a\xFF" "b")})), "a\xEF\xBF\xBD" "b");
    // A megabyte of text, to show that long strings are not cut on the way in or out.
    const std::string longText(1 << 20, 'x');
    EXPECT_EQ(std::get<std::string>(probe->callStatic("echo", {longText})).size(), longText.size());
}

}  // namespace
