// Load on the two job slots: long chains of packaged reads and transcodes, each started from
// the previous one's callback, and reads racing between the main thread and the worker over
// the same names. Nothing may stick, leak or grow, and ThreadSanitizer must stay quiet.
#include <gtest/gtest.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizers' allocator interface
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/application.h"
#include "engine/player_loop.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "resources/android_zip.h"
#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/misc.h"

namespace {

namespace fs = std::filesystem;
namespace fx = moon::transcode::fixtures;
using moon::resources::AndroidZip;
using moon::transcode::Misc;

// Heap bytes in use. Under the sanitizers freed blocks wait in a quarantine, so the process size
// says nothing; their allocator reports what is live.
long liveHeapKiB() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The division runs in the allocator's unsigned size type and only the KiB result becomes
    // long, so callers can subtract two readings and get a negative number when the heap shrank.
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return long(mallinfo2().uordblks / 1024);
#endif
}

// AndroidZip, Misc, the player loop and the scene list keep static state that outlives a test, so
// the fixture clears it before each test. The reset in TearDown also keeps jobs and callbacks from
// reaching past the test body whose locals they capture by reference.
class PackagedLoad : public ::testing::Test {
protected:
    void SetUp() override {
        AndroidZip::reset();
        Misc::reset();
        moon::engine::PlayerLoop::shutdown();
        moon::engine::SceneManager::clearScenes();
        // The fixture and the player loop share this one clock object, so advancing it in frame()
        // is what moves time for the loop.
        clock = std::make_shared<moon::engine::VirtualClock>();
        moon::engine::PlayerLoop::reset(clock);
        // The directory carries the test's name, so tests never see each other's files, and it is
        // emptied first because a previous run may have left something behind.
        dir = fs::path(MOON_BINARY_DIR) / "packaged_load" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir / "streaming");
        fs::create_directories(dir / "persistent");
        moon::engine::Application::setStreamingAssetsPath((dir / "streaming").string());
        moon::engine::Application::setPersistentDataPath((dir / "persistent").string());
        // Writes r0.bin to r3.bin with lengths 3000, 3100, 3200 and 3300, filled with 'a' to 'd'.
        // The different lengths let a test notice when it is handed another file's bytes.
        for (int i = 0; i < 4; ++i)
            std::ofstream(dir / "streaming" / ("r" + std::to_string(i) + ".bin"), std::ios::binary)
                << std::string(3000 + i * 100, char('a' + i));
        // No sleep between polls: the chains run at the speed of the hand-over itself.
        AndroidZip::state().poll = std::chrono::milliseconds(0);
        Misc::state().poll = std::chrono::milliseconds(0);
    }
    void TearDown() override {
        AndroidZip::reset();
        Misc::reset();
        moon::engine::PlayerLoop::shutdown();
    }
    // Advances virtual time by a sixtieth of a second before the loop runs, so a frame costs no
    // real waiting.
    void frame() {
        clock->advance(1.0 / 60);
        moon::engine::PlayerLoop::runFrame();
    }
    // Drives frames until the condition holds. It is tested before the first frame, so one that
    // already holds runs none, and false means the time ran out.
    template <typename F>
    bool until(F done, int seconds) {
        // The limit is real time, not the virtual clock: virtual time moves with every frame
        // however little the worker has done.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            frame();
            // Gives the worker thread a chance to run, since the loop itself does not sleep.
            std::this_thread::yield();
        }
        return true;
    }
    std::shared_ptr<moon::engine::VirtualClock> clock;
    fs::path dir;
};

// Only one read is under way at a time: onDone counts the result and calls next, which starts
// another read with the same onDone. Both lambdas hold references to each other and to the
// counters, so these locals have to live until the chain has ended.
TEST_F(PackagedLoad, ChainedUnzipsNeverStick) {
    const int total = 10000 / (MOON_STRESS_SCALE > 1 ? 10 : 1);
    auto* zip = moon::engine::GameObject::Create("zip")->AddComponent<AndroidZip>();
    int done = 0, failed = 0;
    std::function<void()> next;
    AndroidZip::Complete onDone = [&](std::optional<std::string>, std::string error, AndroidZip::ByteArray data) {
        if (!error.empty() || !data) ++failed;
        // The count goes up before next runs, because next picks the file from it: after the fifth
        // read done is 5 and r1.bin follows. At total nothing new is started, so done stops
        // exactly there.
        if (++done < total) next();
    };
    next = [&] { zip->unzip("r" + std::to_string(done % 4) + ".bin", false, "", onDone); };
    next();
    // The first reads fill the pool; from then on memory must stay where it is.
    ASSERT_TRUE(until([&] { return done >= 100; }, 60));
    const auto pooled = AndroidZip::state().ayncBuffer.bytes_5;
    const long before = liveHeapKiB();
    ASSERT_TRUE(until([&] { return done == total; }, 120)) << done << " of " << total;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(AndroidZip::state().state.read(), AndroidZip::STATE_NONE);
    EXPECT_EQ(AndroidZip::state().ayncBuffer.bytes_5, pooled);
    EXPECT_TRUE(AndroidZip::state().wwwDataCache.empty());
    // The files average 3150 bytes. Even in the short run of 1000 reads, losing the buffer of each
    // of the last 900 would add about 2768 KiB, well over this limit. A smaller heap gives a
    // negative difference and passes.
    EXPECT_LT(liveHeapKiB() - before, 1024);
}

TEST_F(PackagedLoad, ChainedTranscodesNeverStick) {
    const int total = 1000 / (MOON_STRESS_SCALE > 1 ? 10 : 1);
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    fx::TextureDesc t;
    t.format = 4;
    t.width = 8;
    t.height = 8;
    t.data = std::vector<uint8_t>(256, 9);
    fx::addTexture(s, 1, t);
    fx::addObject(s, 2, 213, fx::spriteData(false));
    fx::FileSystemOptions o;
    o.blocks = fx::Packing::Lz4;
    // The bundle is built once and shared by all the rounds, so building it adds nothing to the
    // heap between the two readings.
    auto bundle = std::make_shared<std::vector<uint8_t>>(fx::buildFileSystemBundle({{"CAB-a", fx::buildSerializedFile(s)}}, o));
    auto* misc = moon::engine::GameObject::Create("misc")->AddComponent<Misc>();
    int done = 0, failed = 0;
    std::function<void()> next;
    // Here the error is the first argument and an empty optional means success, while AndroidZip's
    // callback passes a string that is empty on success.
    Misc::Complete onDone = [&](std::optional<std::string> error, std::string, std::shared_ptr<moon::transcode::MiscInfo> info) {
        if (error || !info || info->list->items.size() != 1) ++failed;
        if (++done < total) next();
    };
    // The start has to be accepted even though it is made from inside the previous callback. On
    // refusal ASSERT_TRUE returns from this lambda only, the chain ends, and the test then fails
    // when until() runs out of time.
    next = [&] { ASSERT_TRUE(misc->readBuffer(bundle, "t", std::nullopt, false, 4, onDone)); };
    next();
    ASSERT_TRUE(until([&] { return done >= 50; }, 60));
    const long before = liveHeapKiB();
    ASSERT_TRUE(until([&] { return done == total; }, 120)) << done << " of " << total;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Misc::state().state.read(), Misc::kIdle);
    EXPECT_LT(liveHeapKiB() - before, 1024);
}

// The worker chain and the main thread both keep to r0.bin and r1.bin, so their reads overlap on
// the same names throughout the run.
TEST_F(PackagedLoad, MainThreadAndWorkerReadTheSameNames) {
    auto* zip = moon::engine::GameObject::Create("zip")->AddComponent<AndroidZip>();
    const int rounds = 300 / (MOON_STRESS_SCALE > 1 ? 3 : 1);
    int done = 0, workerFailed = 0, mainFailed = 0;
    std::function<void()> next;
    AndroidZip::Complete onDone = [&](std::optional<std::string>, std::string error, AndroidZip::ByteArray) {
        if (!error.empty()) ++workerFailed;
        if (++done < rounds) next();
    };
    next = [&] { zip->unzip("r" + std::to_string(done % 2) + ".bin", false, "", onDone); };
    next();
    // The loop is written out instead of using until(), because the main thread has to do its own
    // reads between frames.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (done < rounds && std::chrono::steady_clock::now() < deadline) {
        // The same names on the main thread: a length query leaves bytes the worker may take.
        for (int k = 0; k < 2; ++k) {
            const std::string name = "r" + std::to_string(k) + ".bin";
            const int32_t length = AndroidZip::getFileLength(name);
            auto data = AndroidZip::loadZipFile(name, true);
            // r0.bin must report 3000 bytes and r1.bin 3100, and the loaded data must have the
            // length just reported. A mix-up between the two names therefore counts as a failure.
            if (length != 3000 + k * 100 || !data || data->size() != size_t(length)) ++mainFailed;
        }
        frame();
    }
    // The loop also ends at the deadline, and a stuck chain shows up here as a count below rounds.
    EXPECT_EQ(done, rounds);
    EXPECT_EQ(workerFailed, 0);
    EXPECT_EQ(mainFailed, 0);
}

}  // namespace
