// Packaged reads against a package made by `zip`, read as the streaming package: location,
// the fetch cache, the pools, the asynchronous slot, the idle release, the read hook.
#include "resources/android_zip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "engine/application.h"
#include "engine/asset_bundle.h"
#include "engine/package_reader.h"
#include "engine/player_loop.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/url_fetch.h"
#include "log_capture.h"
#include "resources/android_helper.h"

namespace moon::resources {
namespace {

namespace fs = std::filesystem;

// Checks resource reads from end to end, with generated byte patterns as the expected content. The
// package is built once for the suite, while SetUp resets the reader's pool and job slot, because
// those are static and shared by all instances. Direct reads return their bytes at once. An unzip
// job is carried out by a worker and reaches its callback only when a frame runs, so a test either
// waits with finished() and then steps one frame, or drives frames through until(). Engine time
// comes from a virtual clock, which lets the idle test jump over minutes.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    // i * 7 alone repeats every 256 bytes; i >> 9 adds one per 512 bytes, so a block copied to the
    // wrong place is likely to show. With seed 1, v[0] and v[256] are both 1 and v[512] is 2.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 9));
    return v;
}

void writeAll(const fs::path& p, const std::vector<uint8_t>& b) {
    // An output stream does not create folders, so the parents have to exist before it opens the
    // file.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// What the engine's loader accepts: a container signature (the file-system kind) and a body.
std::vector<uint8_t> bundleBytes() {
    std::vector<uint8_t> b{0x55, 0x6E, 0x69, 0x74, 0x79, 0x46, 0x53, 0x00};
    // The whole bundle is 108 bytes, far below the smallest pool array of 5120, so a load that
    // took the entire array would differ in length.
    for (int i = 0; i < 100; ++i) b.push_back(uint8_t(i));
    return b;
}

class AndroidZipTest : public ::testing::Test {
protected:
    static inline fs::path root;
    static inline fs::path package;
    // The three sizes hit different pool cases: 4096 fits the smallest array, 600 KiB (614400)
    // falls into the 8 MiB slot, and 9 MiB makes that slot grow. Different seeds keep one resource
    // from passing for another.
    static inline const std::vector<uint8_t> small = pattern(4096, 1);
    static inline const std::vector<uint8_t> mid = pattern(600 * 1024, 2);
    static inline const std::vector<uint8_t> big = pattern(9 * 1024 * 1024, 3);

    // One package for every test: zip of a folder tree, made once.
    static void SetUpTestSuite() {
        root = fs::path(MOON_BINARY_DIR) / "android_zip_tests";
        fs::remove_all(root);
        const fs::path src = root / "pkg";
        writeAll(src / "assets/small.bin", small);
        writeAll(src / "assets/mid.bin", mid);
        writeAll(src / "assets/big.bin", big);
        writeAll(src / "assets/both.txt", bytesOf("packaged"));
        writeAll(src / "assets/dir/nested.txt", bytesOf("nested"));
        writeAll(src / "assets/b.bundle", bundleBytes());
        package = root / "app.apk";
        // Running inside the source folder stores the entries as assets/..., and -1 picks the
        // fastest compression, which helps with the 9 MiB file.
        const std::string cmd = "cd '" + src.string() + "' && zip -q -r -1 '" + package.string() + "' assets";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    void SetUp() override {
        AndroidZip::reset();
        AndroidHelper::reset();
        engine::PackageReader::forget();
        engine::UrlFetch::resetFetchCounts();
        engine::PlayerLoop::shutdown();
        engine::SceneManager::clearScenes();
        // A new clock restarts engine time, so a test can count seconds from its own first frame.
        clock = std::make_shared<engine::VirtualClock>();
        engine::PlayerLoop::reset(clock);
        // A folder named after the test keeps files written by one test from shadowing packaged
        // resources in another.
        persistent = root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(persistent);
        fs::create_directories(persistent);
        engine::Application::setPersistentDataPath(persistent.string());
        engine::Application::setStreamingPackage(package.string());
        // The package holds this name too, with the text "packaged", so the content tells which
        // copy was read.
        writeAll(persistent / "both.txt", bytesOf("updated"));
        zip = engine::GameObject::Create("zip")->AddComponent<AndroidZip>();
    }
    void TearDown() override {
        AndroidZip::reset();
        AndroidHelper::reset();
        engine::PlayerLoop::shutdown();
    }
    void frame(double dt = 1.0 / 60) {
        clock->advance(dt);
        engine::PlayerLoop::runFrame();
    }
    // Runs frames until the condition holds. The limit is 10 s of real time, since the worker runs
    // on real time and the virtual clock moves only when frame() advances it. The condition is
    // checked before each frame, so no extra frame runs once it is true.
    template <typename F>
    bool until(F done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            frame();
        }
        return true;
    }
    // Waits, without running frames, until the worker has published a finished state.
    bool finished() {
        // 2000 rounds of 5 ms bound the wait at about 10 s. An error counts as finished too, so a
        // failed job ends the wait early.
        for (int i = 0; i < 2000; ++i) {
            const int32_t s = AndroidZip::state().state.read();
            if (s == AndroidZip::STATE_READ_BUFF_OK || s == AndroidZip::STATE_UNZIP_OK || s == AndroidZip::STATE_ERROR)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string packagedUrl(const std::string& name) const {
        return engine::Application::streamingAssetsPath() + "/" + name;
    }

    // Records one job's callback. The count tells a callback that did not run from one that ran
    // twice, which the last values alone would not show.
    struct Delivery {
        int calls = 0;
        std::optional<std::string> name;
        std::string error;
        AndroidZip::ByteArray data;
    };
    // The returned callback holds a reference, so the Delivery must outlive the job.
    AndroidZip::Complete recorder(Delivery& d) {
        return [&d](std::optional<std::string> name, std::string error, AndroidZip::ByteArray data) {
            ++d.calls;
            d.name = std::move(name);
            d.error = std::move(error);
            d.data = std::move(data);
        };
    }

    std::shared_ptr<engine::VirtualClock> clock;
    fs::path persistent;
    AndroidZip* zip = nullptr;
    testing::LogCapture log;
};

// The upper bound of a size class is exclusive: 5119 gets the 5120 array, while 5120 already gets
// the 10240 one. From 512000 on, one large slot serves every length, starting at 8388608 bytes.
TEST_F(AndroidZipTest, PoolSlotsByLengthInKiB) {
    struct Case {
        int32_t length;
        size_t array;
    };
    const Case cases[] = {{0, 5120},         {5119, 5120},       {5120, 10240},     {10239, 10240},
                          {10240, 51200},    {51199, 51200},     {51200, 102400},   {102399, 102400},
                          {102400, 512000},  {511999, 512000},   {512000, 8388608}, {8388608, 8388608},
                          {4096, 5120}};
    for (const Case& c : cases) {
        // A new pool per row keeps a slot filled by one case from answering the next.
        CacheMemory pool;
        EXPECT_EQ(pool.getBuffer(c.length)->size(), c.array) << c.length;
    }
    // The large slot: made at 8 MiB, replaced by exactly a longer length, kept for shorter ones.
    CacheMemory pool;
    auto first = pool.getBuffer(600 * 1024);
    EXPECT_EQ(first->size(), 8388608u);
    auto grown = pool.getBuffer(9 * 1024 * 1024);
    EXPECT_EQ(grown->size(), 9u * 1024 * 1024);
    // This compares pointers, not contents: once grown, the 9 MiB array also serves the 600 KiB
    // request.
    EXPECT_EQ(pool.getBuffer(600 * 1024), grown);
    // Lengths 20 and 4000 share the smallest class and so the very same array. A second pooled
    // read of similar size therefore overwrites the first, and a caller who needs both must copy
    // or ask for a fresh array.
    EXPECT_EQ(pool.getBuffer(20), pool.getBuffer(4000));
}

TEST_F(AndroidZipTest, PersistentCopyComesFirst) {
    EXPECT_EQ(AndroidZip::locate("both.txt"), "file:///" + (persistent / "both.txt").string());
    EXPECT_EQ(AndroidZip::locate("small.bin"), packagedUrl("small.bin"));
    // With true the result is a fresh array of exactly the resource's length, which is why whole
    // vectors can be compared here; with false it is the pool's longer array.
    auto data = AndroidZip::loadZipFile("both.txt", true);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, bytesOf("updated"));
    auto nested = AndroidZip::loadZipFile("dir/nested.txt", true);
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, bytesOf("nested"));
}

TEST_F(AndroidZipTest, LengthThenReadFetchesOnceAndASecondReadFetchesAgain) {
    const std::string url = packagedUrl("small.bin");
    // The length query fetches the resource and keeps the bytes; the read after it uses them up,
    // so the count is 1 for both. The next read finds nothing kept and raises it to 2.
    EXPECT_EQ(AndroidZip::getFileLength("small.bin"), 4096);
    auto pooled = AndroidZip::loadZipFile("small.bin", false);
    EXPECT_EQ(engine::UrlFetch::fetchCount(url), 1);
    ASSERT_TRUE(pooled);
    // Only the first 4096 bytes belong to the resource. The array's size says nothing about the
    // length, which a caller has to get from getFileLength.
    EXPECT_EQ(pooled->size(), 5120u);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), pooled->begin()));
    auto fresh = AndroidZip::loadZipFile("small.bin", true);
    EXPECT_EQ(engine::UrlFetch::fetchCount(url), 2);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, small);
    // The pool hands the same array out again.
    EXPECT_EQ(AndroidZip::loadZipFile("small.bin", false), pooled);
}

TEST_F(AndroidZipTest, LargeReadsGrowThePoolsLargeArray) {
    auto a = AndroidZip::loadZipFile("mid.bin", false);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 8388608u);
    // Growing replaces the slot's array instead of resizing it, so the holder of the 8 MiB array
    // keeps it unchanged. The new one has exactly the resource's length, 9 MiB.
    auto b = AndroidZip::loadZipFile("big.bin", false);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size(), big.size());
    EXPECT_EQ(*b, big);
    // The first array stays usable to its holder.
    EXPECT_TRUE(std::equal(mid.begin(), mid.end(), a->begin()));
}

TEST_F(AndroidZipTest, MissingResourcesLogAndGiveNothing) {
    EXPECT_EQ(AndroidZip::getFileLength("none.bin"), -1);
    EXPECT_EQ(AndroidZip::loadZipFile("none.bin", false), nullptr);
    bool length = false, load = false;
    for (auto& l : log.lines) {
        length |= l.text == "获取资源长度失败！none.bin";
        load |= l.text == "加载资源失败！none.bin";
    }
    EXPECT_TRUE(length);
    // The length query failed first, so no read was tried.
    EXPECT_FALSE(load);
    std::vector<uint8_t> buf(10);
    // Called directly, loadAsset has no length query in front of it, so the failure now comes from
    // the read itself and logs the other message.
    EXPECT_EQ(AndroidZip::loadAsset("none.bin", buf), -1);
    for (auto& l : log.lines) load |= l.text == "加载资源失败！none.bin";
    EXPECT_TRUE(load);
}

TEST_F(AndroidZipTest, ReadNeverWritesPastTheCallersArray) {
    // No cached copy (as when the other thread took it): the re-fetch is longer than the array.
    std::vector<uint8_t> buf(5000, 0xab);
    // The span covers 100 of the 5000 bytes, so an overrun would land in the part checked next,
    // not in foreign memory. The resource has 614400 bytes and is refused whole: even the first
    // 100 stay 0xab.
    EXPECT_EQ(AndroidZip::loadAsset("mid.bin", std::span<uint8_t>(buf.data(), 100)), -1);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xab; }));
    // A longer array is accepted, and the result is the number of bytes read, not the array's
    // size.
    EXPECT_EQ(AndroidZip::loadAsset("small.bin", buf), 4096);
}

TEST_F(AndroidZipTest, AsyncReadDeliversThePoolArrayNextTick) {
    Delivery d;
    zip->unzip("small.bin", false, "", recorder(d));
    // No frame has run when this returns, so zero calls below prove that the worker does not
    // invoke the callback itself.
    ASSERT_TRUE(finished());
    EXPECT_EQ(d.calls, 0);
    // A second unzip while the result waits: the busy line, and its callback never runs.
    Delivery refused;
    zip->unzip("mid.bin", false, "", recorder(refused));
    bool busy = false;
    // The number in the line is the slot's state at the refusal: the read is finished but not yet
    // delivered, and that still counts as busy.
    for (auto& l : log.lines) busy |= l.text == "[AndroidZip] unzip state error:2";
    EXPECT_TRUE(busy);
    frame();
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.name, "small.bin");
    EXPECT_EQ(d.error, "");
    ASSERT_TRUE(d.data);
    EXPECT_EQ(d.data->size(), 5120u);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), d.data->begin()));
    // A refused job is dropped, not queued, so these frames must not bring it up later. The caller
    // has to start it again.
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(refused.calls, 0);
    EXPECT_EQ(AndroidZip::state().state.read(), 0);
}

TEST_F(AndroidZipTest, CopyOutWritesTheResourceOrDeliversError) {
    Delivery ok;
    // Neither out nor deep exists yet, so the job has to create the folders on the way.
    const fs::path out = persistent / "out" / "deep" / "mid.bin";
    zip->unzip("mid.bin", true, out.string(), recorder(ok));
    ASSERT_TRUE(until([&] { return ok.calls > 0; }));
    EXPECT_EQ(ok.error, "");
    // A copy-out delivers no bytes; an empty error text is the sign that the file was written.
    EXPECT_EQ(ok.data, nullptr);
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), mid);

    Delivery missing;
    zip->unzip("none.bin", true, (persistent / "x.bin").string(), recorder(missing));
    ASSERT_TRUE(finished());
    frame();
    EXPECT_EQ(missing.calls, 1);
    EXPECT_EQ(missing.error, "error");
    EXPECT_EQ(missing.data, nullptr);
    // A failed fetch must not leave an empty file behind, which a later lookup in the persistent
    // folder could take for the resource.
    EXPECT_FALSE(fs::exists(persistent / "x.bin"));

    // A target that cannot be made: a file where a folder should be.
    writeAll(persistent / "blocker", {1});
    Delivery blocked;
    zip->unzip("small.bin", true, (persistent / "blocker" / "a.bin").string(), recorder(blocked));
    ASSERT_TRUE(until([&] { return blocked.calls > 0; }));
    EXPECT_EQ(blocked.error, "error");
}

TEST_F(AndroidZipTest, UnzipWithoutCallbackIsRefusedAndChangesNothing) {
    EXPECT_THROW(zip->unzip("small.bin", false, "", nullptr), std::invalid_argument);
    // The refusal comes before the slot is claimed. If the state had changed first, no callback
    // would be there to finish the job and the next unzip would be turned away as busy.
    EXPECT_EQ(AndroidZip::state().state.read(), 0);
    Delivery d;
    zip->unzip("small.bin", false, "", recorder(d));
    ASSERT_TRUE(until([&] { return d.calls > 0; }));
    EXPECT_EQ(d.error, "");
}

// A callback that throws is logged; the slot is free again and the next job is delivered.
TEST_F(AndroidZipTest, AThrowingCallbackLeavesTheSlotFree) {
    int raised = 0;
    zip->unzip("small.bin", false, "", [&](std::optional<std::string>, std::string, AndroidZip::ByteArray) {
        ++raised;
        throw std::runtime_error("unzip callback");
    });
    ASSERT_TRUE(until([&] { return raised > 0; }));
    // One more frame after the throw shows that the callback is not run again.
    frame();
    EXPECT_EQ(raised, 1);
    bool loggedIt = false;
    for (auto& l : log.lines) loggedIt |= l.text.find("unzip callback") != std::string::npos;
    EXPECT_TRUE(loggedIt);
    EXPECT_EQ(AndroidZip::state().state.read(), 0);
    Delivery next;
    zip->unzip("both.txt", false, "", recorder(next));
    ASSERT_TRUE(until([&] { return next.calls > 0; }));
    EXPECT_EQ(next.name, "both.txt");
}

// The job and its callback live in the shared state, not in the component that started it, so the
// tick of any living instance can deliver the result.
TEST_F(AndroidZipTest, TheCallbackTravelsWithTheJob) {
    auto* other = engine::GameObject::Create("other")->AddComponent<AndroidZip>();
    Delivery d;
    zip->unzip("small.bin", false, "", recorder(d));
    // The starter goes before the result is in: the other instance delivers it, once.
    engine::Object::Destroy(zip->gameObject());
    frame();
    ASSERT_TRUE(until([&] { return d.calls > 0; }));
    // Extra frames would reveal a second delivery.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.error, "");
    // And the slot is free for the next job.
    Delivery next;
    other->unzip("both.txt", false, "", recorder(next));
    ASSERT_TRUE(until([&] { return next.calls > 0; }));
    EXPECT_EQ(next.name, "both.txt");
}

TEST_F(AndroidZipTest, IdleReleaseAfterMoreThan180Seconds) {
    frame(0.5);  // first idle frame: lastTime 0.5
    auto held = AndroidZip::loadZipFile("small.bin", false);
    ASSERT_TRUE(held);
    // Engine time is now 180.5 and the difference to 0.5 is exactly 180, which is not yet over the
    // limit. The next step of 0.25 makes it 180.25 and releases the array. These steps are exact
    // in binary, so rounding cannot blur the boundary.
    frame(180);  // exactly 180 s later: kept
    EXPECT_EQ(AndroidZip::state().buffer.bytes_5, held);
    frame(0.25);  // just over
    EXPECT_EQ(AndroidZip::state().buffer.bytes_5, nullptr);
    // Release only drops the pool's own reference; the array lives on while a caller holds it.
    EXPECT_TRUE(std::equal(small.begin(), small.end(), held->begin()));  // the holder's array is intact

    // Never while a job is pending: a tick in a busy state releases nothing.
    held = AndroidZip::loadZipFile("small.bin", false);
    // The busy state is set by hand, with no worker behind it, so the slot stays busy for as long
    // as the test needs.
    AndroidZip::state().state.publish(AndroidZip::STATE_READ_BUFF);
    frame(500);
    EXPECT_EQ(AndroidZip::state().buffer.bytes_5, held);
    AndroidZip::state().state.publish(AndroidZip::STATE_NONE);
    // One short frame is enough to release: the 500 s that passed while the slot was busy still
    // count as idle time.
    frame();
    EXPECT_EQ(AndroidZip::state().buffer.bytes_5, nullptr);
}

TEST_F(AndroidZipTest, ReadHookKinds) {
    auto& h = AndroidHelper::shared();
    const fs::path plain = persistent / "plain.lua";
    writeAll(plain, bytesOf("return 1"));
    std::string asked;
    struct Case {
        int32_t kind;
        std::string path;
        int32_t size;
        std::string content;
    };
    // Kind 1 reads a plain file, kind 2 a packaged resource, and 7 stands for an unknown kind,
    // which gives no bytes and size 0, as a missing packaged resource does.
    const Case cases[] = {
        {1, plain.string(), 8, "return 1"},
        {2, "small.bin", 4096, std::string(small.begin(), small.end())},
        {2, "none.bin", 0, ""},
        {7, "small.bin", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.path);
        // The hook answers in two places: it returns the kind and leaves the path in the shared
        // helper. It captures the current case by reference, so it must be replaced before the
        // loop moves on.
        h.ReadFileTypeProxy = [&](std::string name) {
            asked = name;
            h.proxyLuaFilePath = c.path;
            return c.kind;
        };
        // Starting at -1 proves that the call writes the size even when it has nothing to return.
        int32_t size = -1;
        auto bytes = AndroidHelper::proxyLuaReadFile("game/x.lua", size);
        EXPECT_EQ(asked, "game/x.lua");
        EXPECT_EQ(size, c.size);
        if (c.content.empty()) {
            EXPECT_EQ(bytes, nullptr);
        } else {
            ASSERT_TRUE(bytes);
            // The array may come from the pool, 5120 bytes for a 4096-byte resource, so only the
            // first size bytes are compared.
            EXPECT_GE(bytes->size(), size_t(c.size));
            EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + c.size), c.content);
        }
    }
    // A missing plain file is raised.
    h.ReadFileTypeProxy = [&](std::string) {
        h.proxyLuaFilePath = (persistent / "none.lua").string();
        return 1;
    };
    int32_t size = 0;
    // Kind 1 throws for a missing file, whereas kind 2 returned null with size 0, so a caller has
    // to handle both.
    EXPECT_THROW(AndroidHelper::proxyLuaReadFile("x", size), std::runtime_error);
}

TEST_F(AndroidZipTest, BundlesFromPackagedBytes) {
    EXPECT_EQ(AndroidHelper::LoadFromMemoryAssetBundle("small.bin", false), nullptr);  // not a bundle
    engine::AssetBundle* sync = AndroidHelper::LoadFromMemoryAssetBundle("b.bundle", false);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->data(), bundleBytes());  // the resource's bytes, not the whole pool array

    // The request copies at the call: the pool array is refilled at once by the next read.
    auto request = AndroidHelper::LoadFromMemoryAsyncAssetBundle("b.bundle", false);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->isDone());
    // This read puts the 7 bytes of "updated" into the same smallest pool array, over the start of
    // the bundle. A request that only pointed at the array would find a broken signature.
    AndroidZip::loadZipFile("both.txt", false);
    frame();
    EXPECT_TRUE(request->isDone());
    ASSERT_NE(request->assetBundle(), nullptr);
    EXPECT_EQ(request->assetBundle()->data(), bundleBytes());

    // A missing resource still gives a request that finishes after a frame, with a null bundle, so
    // waiting code needs no special case but must check the result.
    auto none = AndroidHelper::LoadFromMemoryAsyncAssetBundle("none.bin", false);
    ASSERT_TRUE(none);
    frame();
    EXPECT_TRUE(none->isDone());
    EXPECT_EQ(none->assetBundle(), nullptr);
}

// The answer comes from the reader that init sets up. This test does not call init, so even
// small.bin, which is in the package, is reported as absent.
TEST_F(AndroidZipTest, HasZipFileIsFalseBeforeSetup) {
    EXPECT_FALSE(AndroidZip::hasZipFile("small.bin"));
    EXPECT_FALSE(AndroidZip::hasZipFile(""));
}

}  // namespace
}  // namespace moon::resources
