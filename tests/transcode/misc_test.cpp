// The transcode runner against fixture bundles: results, the work-buffer rules, busy slots,
// failures, the copies and checks that keep a job from reading or writing what it must not.
#include "transcode/misc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/player_loop.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "platform/misc/misc_library.h"
#include "support/astc_tool.h"
#include "support/bundle_writer.h"
#include "support/sample_objects.h"
#include "transcode/usinit.h"

namespace moon::transcode {
namespace {

namespace fs = std::filesystem;
namespace fx = fixtures;

// A file that cannot be opened gives an empty vector, so a comparison with expected bytes fails
// without an exception.
std::vector<uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The parent directory must exist already, since it is not created
// here.
void writeAll(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Does not check the data against the size or format. Several tests depend on that to describe
// textures with too few bytes or impossible dimensions.
fx::TextureDesc texture(const std::string& name, int32_t format, int w, int h, std::vector<uint8_t> data) {
    fx::TextureDesc t;
    t.name = name;
    t.format = format;
    t.width = w;
    t.height = h;
    t.data = std::move(data);
    return t;
}

// A bundle of one generation-17 file with the textures (path ids 1..) and `sprites` sprites.
std::vector<uint8_t> bundleOf(const std::vector<fx::TextureDesc>& textures, int sprites = 0) {
    fx::SerializedLayout s = fx::sampleFile(17, false, "2017.4.3f1");
    int64_t id = 1;
    // Textures take the first ids in the order given and sprites follow, so "first" and "second"
    // in a test mean the order in the file.
    for (const auto& t : textures) fx::addTexture(s, id++, t);
    for (int i = 0; i < sprites; ++i) fx::addObject(s, id++, 213, fx::spriteData(false));
    fx::FileSystemOptions o;
    o.blocks = fx::Packing::Lz4;
    return fx::buildFileSystemBundle({{"CAB-a", fx::buildSerializedFile(s)}}, o);
}

// What a recording decoder saw. calls counts every call, while the other fields describe the
// latest one; a null array is recorded as size 0.
struct Recorded {
    int calls = 0;
    int32_t b = 0, c = 0, e = 0, f = 0;
    size_t source = 0, target = 0;
};

// Gives each test its own directory, a frame loop on a virtual clock and one Misc component. Misc
// keeps its slot, buffers and operations in state shared by all components, so they are reset both
// before and after a test. Results arrive through callbacks while frames run, so a test that waits
// has to keep the loop going, which until() does.
class MiscTest : public ::testing::Test {
protected:
    void SetUp() override {
        Misc::reset();
        USINIT::reset();
        US::BF::classwide() = {};
        engine::PlayerLoop::shutdown();
        engine::SceneManager::clearScenes();
        clock = std::make_shared<engine::VirtualClock>();
        engine::PlayerLoop::reset(clock);
        // Named after the test, so tests do not see each other's files. Whatever an earlier run
        // left there is removed first.
        dir = fs::path(MOON_BINARY_DIR) / "transcode_tests" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        misc = engine::GameObject::Create("misc")->AddComponent<Misc>();
        // The callback captures the fixture, so it must be removed in TearDown before the fixture
        // and its lines are destroyed.
        listener = engine::Log::addListener([this](std::string_view text, std::string_view, engine::LogKind) {
            lines.emplace_back(text);
        });
    }
    void TearDown() override {
        engine::Log::removeListener(listener);
        Misc::reset();
        USINIT::reset();
        US::BF::classwide() = {};
        engine::PlayerLoop::shutdown();
    }
    // Runs frames (letting the worker's 10 ms polls pass) until done() or 10 s.
    template <typename F>
    bool until(F done) {
        // The limit is in real time, because the worker is a real thread. The virtual clock only
        // drives the frames and would say nothing about how long the worker takes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Without this pause the loop could go through many frames before the worker gets to
            // run.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            clock->advance(1.0 / 60);
            engine::PlayerLoop::runFrame();
        }
        return true;
    }
    // Tests may write the same name again in a loop; each call replaces the previous bundle.
    fs::path writeBundle(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeAll(dir / name, bytes);
        return dir / name;
    }
    // A recording decoder for both operation slots; DEC writes 1s, DECH 2s, over the pixels it may.
    void recordingDecoders() {
        // r refers to a member of the fixture, so what a call records can be read after the job
        // has finished. The decoder writes to d unchecked and expects the runner to pass an array
        // of at least b * c * bpp bytes.
        auto make = [this](Recorded& r, uint8_t fill, int bpp) {
            return [&r, fill, bpp](ByteArray a, int32_t b, int32_t c, ByteArray d, int32_t e, int32_t f) {
                ++r.calls;
                r.b = b, r.c = c, r.e = e, r.f = f;
                r.source = a ? a->size() : 0;
                r.target = d ? d->size() : 0;
                // The factors are widened before multiplying, so large dimensions do not overflow
                // 32 bits.
                std::fill_n(d->begin(), size_t(b) * size_t(c) * size_t(bpp), fill);
            };
        };
        Misc::init(nullptr, nullptr, nullptr, make(dec, 1, 4), make(dech, 2, 2));
    }

    // What a completion callback delivered. error is empty on success, and info is null in the
    // failures tested here. calls is kept apart from done so that a second delivery would show.
    struct Outcome {
        bool done = false;
        std::optional<std::string> error;
        std::string tag;
        std::shared_ptr<MiscInfo> info;
        int calls = 0;
    };
    // The callback writes into o by reference, so o has to live until the result is delivered.
    Misc::Complete recorder(Outcome& o) {
        return [&o](std::optional<std::string> error, std::string tag, std::shared_ptr<MiscInfo> info) {
            o.done = true;
            ++o.calls;
            o.error = std::move(error);
            o.tag = std::move(tag);
            o.info = std::move(info);
        };
    }
    // Starts a job and runs frames until its callback has come, so the slot is free again when it
    // returns. Failures to start or finish are recorded but do not stop the caller, which still
    // gets an Outcome.
    Outcome transcode(const fs::path& bundle, std::optional<std::string> out, bool flag, int num) {
        Outcome o;
        EXPECT_TRUE(misc->read(bundle.string(), "tag", std::move(out), flag, num, recorder(o)));
        EXPECT_TRUE(until([&] { return o.done; }));
        return o;
    }
    // Searches all lines since SetUp. They are not cleared in between, so a line logged earlier in
    // the test also counts.
    bool logged(const std::string& part) const {
        for (auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    std::shared_ptr<engine::VirtualClock> clock;
    fs::path dir;
    // Belongs to its game object and not to the fixture: the pointer is dead once that object is
    // destroyed, and has to be set again.
    Misc* misc = nullptr;
    Recorded dec, dech;
    std::vector<std::string> lines;
    int listener = 0;
};

TEST_F(MiscTest, PassThroughTextureIsReportedAsStoredAndWrittenExactly) {
    // Nine bytes do not match 4 x 4 pixels in any whole number of bytes per pixel. A pass-through
    // texture is handed on as stored, so this must not matter.
    const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto bundle = writeBundle("a.bundle", bundleOf({texture("t", 34, 4, 4, data)}, 2));
    // Neither "out" nor "deep" exists yet, so the runner has to create both before writing.
    const auto out = dir / "out" / "deep" / "t.raw";
    Outcome o = transcode(bundle, out.string(), false, 4);
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.tag, "tag");
    ASSERT_TRUE(o.info);
    // False because nothing was decoded; the decoded texture in the next test reports true.
    EXPECT_FALSE(o.info->flag);
    EXPECT_EQ(o.info->textureFormat, 34);
    EXPECT_EQ(o.info->a, 4);
    EXPECT_EQ(o.info->b, 4);
    EXPECT_EQ(*o.info->bytes, data);
    EXPECT_EQ(readAll(out), data);
    ASSERT_TRUE(o.info->list);
    // The two sprites are decoded into dictionaries beside the texture.
    ASSERT_EQ(o.info->list->items.size(), 2u);
    const DictValue* name = o.info->list->items[0]->find("m_Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::get<std::string>(*name), "spr");
    // Delivery puts the slot back to 0, which allows the next start.
    EXPECT_EQ(Misc::state().state.read(), 0);
}

TEST_F(MiscTest, AstcTextureCallsTheChosenDecoderWithItsBlockSizeIntoTheSharedBuffer) {
    recordingDecoders();
    const int w = 512, h = 256;
    // Partial blocks count as whole ones: 86 x 43 blocks of 16 bytes, or 59168 bytes.
    const std::vector<uint8_t> blocks(size_t((w + 5) / 6) * ((h + 5) / 6) * 16, 7);
    const auto bundle = writeBundle("astc.bundle", bundleOf({texture("t", 56, w, h, blocks)}));
    const auto out = dir / "astc.raw";
    Outcome o = transcode(bundle, out.string(), false, 4);
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(dec.calls, 1);
    EXPECT_EQ(dech.calls, 0);
    EXPECT_EQ(dec.b, w);
    EXPECT_EQ(dec.c, h);
    EXPECT_EQ(dec.e, 6);
    EXPECT_EQ(dec.f, 6);
    EXPECT_EQ(dec.source, blocks.size());
    ASSERT_TRUE(o.info && o.info->bytes);
    EXPECT_TRUE(o.info->flag);
    // The buffer follows num and not the texture: 4 times 4 MiB.
    EXPECT_EQ(o.info->bytes->size(), 16777216u);
    // Only the pixels are written, 512 x 256 x 4 bytes, and not the rest of the buffer.
    EXPECT_EQ(fs::file_size(out), 524288u);
    // A decoded texture keeps the format number of the last pass-through one.
    EXPECT_EQ(o.info->textureFormat, 0);

    // flag true goes to DECH; block size 10 for format 52 and 58.
    for (int format : {52, 58}) {
        const std::vector<uint8_t> tenBlocks(size_t(3) * 2 * 16, 1);
        const auto b = writeBundle("ten.bundle", bundleOf({texture("t", format, 30, 20, tenBlocks)}));
        // flag is the only choice between the decoders, so dec.calls stays as it was and
        // dech.calls rises by one per format.
        Outcome p = transcode(b, std::nullopt, true, 2);
        ASSERT_FALSE(p.error) << *p.error;
        EXPECT_EQ(dech.e, 10);
        EXPECT_EQ(dech.f, 10);
    }
    EXPECT_EQ(dech.calls, 2);
}

TEST_F(MiscTest, RealDecoderMatchesTheReferenceTool) {
    // Installs the real decoders. SetUp has reset them, and without them a block texture fails.
    USINIT::init();
    const int w = 30, h = 18;
    auto image = fx::astcencCompress(fx::testPattern(w, h), w, h, 6, 6, dir.string());
    fx::writeAstcFile((dir / "ref.astc").string(), image);
    const auto expected = fx::astcencDecompress((dir / "ref.astc").string(), dir.string());
    const auto bundle = writeBundle("real.bundle", bundleOf({texture("t", 56, w, h, image.blocks)}));
    const auto out = dir / "real.raw";
    Outcome o = transcode(bundle, out.string(), false, 4);
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(readAll(out), expected);
    // Only the front of the array is compared, because it is far larger than the 2160 bytes of a
    // 30 x 18 picture.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), o.info->bytes->begin()));
}

// Each texture replaces the result of the one before it, so the last one is reported. Sprites
// alone decode but leave no bytes, and a job without bytes counts as failed.
TEST_F(MiscTest, TwoTexturesReportTheSecondAndSpritesAloneFail) {
    recordingDecoders();
    const auto two = writeBundle("two.bundle", bundleOf({texture("first", 34, 2, 2, {1, 1}), texture("second", 4, 1, 1, {9, 8, 7, 6})}));
    Outcome o = transcode(two, std::nullopt, false, 4);
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.info->textureFormat, 4);
    EXPECT_EQ(*o.info->bytes, (std::vector<uint8_t>{9, 8, 7, 6}));

    const auto sprites = writeBundle("sprites.bundle", bundleOf({}, 3));
    Outcome p = transcode(sprites, std::nullopt, false, 4);
    EXPECT_EQ(p.error, "[MISC] decode error bytes==null");
    EXPECT_EQ(p.info, nullptr);
}

TEST_F(MiscTest, DecodeBufferIsReusedOnlyWhenNumTimesFourMiBFitsTheRule) {
    recordingDecoders();
    const std::vector<uint8_t> blocks(16, 0);
    const auto bundle = writeBundle("small.bundle", bundleOf({texture("t", 48, 4, 4, blocks)}));
    // num 1 makes a 4 MiB buffer; num 2 then needs a new 8 MiB one.
    Outcome a = transcode(bundle, std::nullopt, false, 1);
    ASSERT_FALSE(a.error) << *a.error;
    // The array is copied out now because all results share one record: after the next transcode
    // a.info->bytes would already be the new buffer.
    ByteArray four = a.info->bytes;
    EXPECT_EQ(four->size(), 4194304u);
    Outcome b = transcode(bundle, std::nullopt, false, 2);
    ASSERT_FALSE(b.error) << *b.error;
    ByteArray eight = b.info->bytes;
    EXPECT_NE(eight, four);
    EXPECT_EQ(eight->size(), 8388608u);
    // An existing 8 MiB buffer serves num 2 again.
    Outcome c = transcode(bundle, std::nullopt, false, 2);
    // The 8 MiB array serves again although eight still holds it. For num 2 a result is therefore
    // only valid until the next decode.
    EXPECT_EQ(c.info->bytes, eight);
    // The record is one object for every result.
    EXPECT_EQ(a.info, c.info);
}

// num 4 takes a new 16 MiB array per decode; one that no one holds any more serves instead, and
// must then read exactly as a new one: the pixels, then zeros, whatever the array held before.
TEST_F(MiscTest, ADecodeBufferNoOneHoldsServesAsTheNewArrayAndReadsAsOne) {
    const int w = 12, h = 12;
    auto image = fx::astcencCompress(fx::testPattern(w, h), w, h, 6, 6, dir.string());
    fx::writeAstcFile((dir / "small.astc").string(), image);
    const auto pixels = fx::astcencDecompress((dir / "small.astc").string(), dir.string());
    ASSERT_EQ(pixels.size(), size_t(w) * h * 4);
    // This picture covers 48 x 48 x 4 = 9216 bytes against 576 for the small one, so it leaves old
    // pixels exactly where zeros are expected later.
    const auto big = fx::astcencCompress(fx::testPattern(48, 48), 48, 48, 6, 6, dir.string());
    const fs::path bigFile = dir / "sixteen.bin";
    // Exactly the size of the num 4 array, so that the array filled by the file read can be taken
    // for the decode.
    writeAll(bigFile, std::vector<uint8_t>(16777216, 0x5A));

    // Makes a job that runTranscode can run directly on the test's thread, without component,
    // worker or frames. This gives the test control over who holds an array at each moment.
    auto jobFor = [](std::vector<uint8_t> bundle, DecodeFn dec) {
        MiscJob job;
        job.state = 15;
        job._num = 4;
        job.fileBuffer = shareBytes(std::move(bundle));
        job.ops.dec = std::move(dec);
        return job;
    };
    const MiscJob small = jobFor(bundleOf({texture("t", 56, w, h, image.blocks)}), &USINIT::dec);
    // Fills the whole array and not just the pixels, so that every byte behind them has to be
    // cleared afterwards.
    const DecodeFn fillAll = [](ByteArray, int32_t, int32_t, ByteArray d, int32_t, int32_t) {
        std::fill(d->begin(), d->end(), uint8_t{0xAB});
    };
    struct Case {
        const char* before;
        MiscJob job;
    };
    MiscJob fileRead;
    fileRead.state = 4;
    fileRead.path = bigFile.string();
    const Case cases[] = {
        {"a larger texture", jobFor(bundleOf({texture("t", 56, 48, 48, big.blocks)}), &USINIT::dec)},
        {"another decoder over the whole array", jobFor(bundleOf({texture("t", 56, w, h, image.blocks)}), fillAll)},
        {"a file read of 16 MiB", fileRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // New for each case, so the array found again can only come from this case's first run.
        MiscBuffer work;
        MiscResult first = c.job.state == 4 ? runFileRead(c.job, work) : runTranscode(c.job, work);
        ASSERT_FALSE(first.error) << *first.error;
        // Only the address is kept. A shared pointer would count as a holder and prevent the array
        // from being used again.
        const uint8_t* firstArray = first.bytes->data();
        // Gives up the result's hold on the array, which is the condition for the next decode to
        // take it.
        first = MiscResult{};

        MiscResult again = runTranscode(small, work);
        ASSERT_FALSE(again.error) << *again.error;
        EXPECT_EQ(again.bytes->data(), firstArray);  // taken again, not allocated
        ASSERT_EQ(again.bytes->size(), 16777216u);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), again.bytes->begin()));
        // Everything after the 576 pixel bytes must be zero, up to the end of the 16 MiB.
        EXPECT_EQ(std::find_if(again.bytes->begin() + std::ptrdiff_t(pixels.size()), again.bytes->end(),
                               [](uint8_t b) { return b != 0; }),
                  again.bytes->end());

        // Still held: the next decode takes a new array and leaves this one as it was.
        MiscResult third = runTranscode(small, work);
        ASSERT_FALSE(third.error) << *third.error;
        EXPECT_NE(third.bytes, again.bytes);
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), again.bytes->begin()));
    }
}

TEST_F(MiscTest, ResultSizeZeroWritesAnEmptyFileAndNoOutputPathWritesNone) {
    // A texture of 0 x 0 without bytes is still a result, unlike a bundle without a texture, so
    // the job succeeds and the output file is created empty.
    const auto bundle = writeBundle("empty.bundle", bundleOf({texture("t", 34, 0, 0, {})}));
    const auto out = dir / "empty.raw";
    Outcome o = transcode(bundle, out.string(), false, 4);
    ASSERT_FALSE(o.error) << *o.error;
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 0u);
    // Counted after the first job, so the number includes the bundle and the empty output. The
    // second job must add nothing.
    const size_t before = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    Outcome p = transcode(bundle, std::nullopt, false, 4);
    ASSERT_FALSE(p.error);
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())), before);
}

TEST_F(MiscTest, GenerationSixFilesTakeTheBundlesEngineVersionExceptInMainData) {
    // The file says 5.6.4p4, the bundle 2017.4.3f1, read one digit per number: 2, 0, 1, 7, so the
    // texture is laid out as below version 5.2 (one-byte mip flag, no lightmap format).
    fx::SerializedLayout s = fx::sampleFile(6, false, "5.6.4p4");
    const std::vector<uint8_t> data{5, 6, 7};
    // The texture is written in the 2.0.1f1 layout while the settings object below says 5.6.4p4.
    // It can only be read back correctly if the version taken from the bundle wins.
    fx::addObject(s, 1, 28, fx::textureData(texture("t", 34, 3, 1, data), fx::layoutFor("2.0.1f1", 6), false));
    fx::addObject(s, 3, 141, fx::buildSettingsData("5.6.4p4"));
    fx::FileSystemOptions opt;
    opt.blocks = fx::Packing::Lz4;
    const auto bytes = fx::buildFileSystemBundle({{"CAB-6", fx::buildSerializedFile(s)}}, opt);

    Outcome o;
    auto buf = std::make_shared<std::vector<uint8_t>>(bytes);
    ASSERT_TRUE(misc->readBuffer(buf, "mem", std::nullopt, false, 4, recorder(o)));
    ASSERT_TRUE(until([&] { return o.done; }));
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(*o.info->bytes, data);

    // A bundle file named mainData keeps the file's own version, so the same bytes misread.
    Outcome p = transcode(writeBundle("mainData", bytes), std::nullopt, false, 4);
    // Either outcome will do: the wrong layout may raise an error or give other bytes. The error
    // is tested first because info is null when there is one.
    EXPECT_TRUE(p.error || *p.info->bytes != data);
    // The same bytes under another name decode again, which shows that the name makes the
    // difference and not the reading from disk.
    Outcome q = transcode(writeBundle("other", bytes), std::nullopt, false, 4);
    ASSERT_FALSE(q.error) << *q.error;
    EXPECT_EQ(*q.info->bytes, data);
}

TEST_F(MiscTest, BusySlotRefusesEveryStartWithItsLine) {
    const auto bundle = writeBundle("a.bundle", bundleOf({texture("t", 34, 1, 1, {1})}));
    Outcome o;
    ASSERT_TRUE(misc->read(bundle.string(), "first", std::nullopt, false, 4, recorder(o)));
    // No frame runs meanwhile, so the result waits for its dispatch.
    for (int i = 0; i < 1000 && Misc::state().state.read() != Misc::kTranscodeDone; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Misc::state().state.read(), Misc::kTranscodeDone);
    Outcome refused;
    EXPECT_FALSE(misc->read(bundle.string(), "second", std::nullopt, false, 4, recorder(refused)));
    EXPECT_TRUE(logged("[MISC READ ERROR] state:2"));
    // Transcodes and file reads share one slot, so a finished transcode that is not yet delivered
    // blocks a file read too.
    EXPECT_FALSE(misc->readFile((dir / "a.bundle").string(), "x", nullptr));
    EXPECT_TRUE(logged("[MISC READ FILE ERROR] state:2"));
    ASSERT_TRUE(until([&] { return o.done; }));
    // A refused start must not call its callback later; the return value and the log line are the
    // only answer.
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(o.tag, "first");
    EXPECT_EQ(o.calls, 1);
}

TEST_F(MiscTest, FileReadsGrowTheSharedBufferAndHandOutItsAddress) {
    const fs::path big = dir / "big.bin", small = dir / "small.bin";
    std::vector<uint8_t> bigBytes(10 * 1024 * 1024, 3), smallBytes(1024 * 1024, 4);
    writeAll(big, bigBytes);
    writeAll(small, smallBytes);
    ByteArray first, second;
    // Starts with a text the runner does not give, so that "not called yet" can be told apart from
    // "called without an error".
    std::optional<std::string> err{"unset"};
    ASSERT_TRUE(misc->readFile(big.string(), "big", [&](std::optional<std::string> e, std::string, ByteArray b) {
        err = e;
        first = b;
    }));
    // Also ends on an error, so a failed read is reported by the next line at once and not after
    // the full wait.
    ASSERT_TRUE(until([&] { return first || (err && *err != "unset"); }));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), bigBytes.size());
    ASSERT_TRUE(misc->readFile(small.string(), "small", [&](std::optional<std::string>, std::string, ByteArray b) { second = b; }));
    ASSERT_TRUE(until([&] { return second != nullptr; }));
    // 1 MiB fits in the existing 10 MiB array, which is used again although first still holds it.
    // A caller who needs the earlier bytes must copy them before the next read.
    EXPECT_EQ(second, first);
    EXPECT_EQ((*second)[0], 4);
    EXPECT_EQ((*second)[smallBytes.size()], 3);  // older contents after the file's bytes

    void* address = nullptr;
    // No valid size is negative, so the wait below can use size to tell that the callback has run.
    int32_t size = -1;
    ASSERT_TRUE(misc->readFileIntPtr(small.string(), "ptr", [&](std::optional<std::string> e, std::string, void* a, int32_t n) {
        EXPECT_FALSE(e);
        address = a;
        size = n;
    }));
    ASSERT_TRUE(until([&] { return size >= 0; }));
    EXPECT_EQ(size, 1048576);
    EXPECT_EQ(address, first->data());
    EXPECT_EQ(Misc::state().pObject, address);
}

TEST_F(MiscTest, MissingFilesAndBrokenBundlesFailWithTheirTexts) {
    // File reads of a missing file: the byte-array and native-address forms.
    std::optional<std::string> e6, e9;
    // These start with values a failure would not give, so the null pointers and the 0 checked
    // below must come from the callback.
    void* addr = reinterpret_cast<void*>(1);
    int32_t n = -1;
    ByteArray got = std::make_shared<std::vector<uint8_t>>();
    ASSERT_TRUE(misc->readFile((dir / "none").string(), "a", [&](std::optional<std::string> e, std::string, ByteArray b) {
        e6 = e;
        got = b;
    }));
    ASSERT_TRUE(until([&] { return e6.has_value(); }));
    EXPECT_EQ(e6, "not File.Exists");
    EXPECT_EQ(got, nullptr);
    ASSERT_TRUE(misc->readFileIntPtr(dir.string(), "b", [&](std::optional<std::string> e, std::string, void* a, int32_t s) {
        e9 = e;
        addr = a;
        n = s;
    }));
    ASSERT_TRUE(until([&] { return e9.has_value(); }));
    EXPECT_EQ(e9, "not File.Exists");  // a directory is not a file
    EXPECT_EQ(addr, nullptr);
    EXPECT_EQ(n, 0);

    // Transcodes: every failure is state 3 with a text, never a crash.
    const auto good = writeBundle("good.bundle", bundleOf({texture("t", 34, 1, 1, {1})}));
    auto damaged = readAll(good);
    damaged.resize(damaged.size() / 2);
    writeAll(dir / "cut.bundle", damaged);
    writeAll(dir / "noise.bundle", std::vector<uint8_t>(300, 0x5a));
    // A plain file where the output path needs a directory. The last case thus has a good bundle
    // and fails only when its output is written.
    writeAll(dir / "blocker", {1});
    struct Case {
        std::string bundle;
        std::optional<std::string> out;
    };
    for (const Case& c : {Case{(dir / "missing.bundle").string(), std::nullopt}, Case{(dir / "cut.bundle").string(), std::nullopt},
                          Case{(dir / "noise.bundle").string(), std::nullopt},
                          Case{good.string(), (dir / "blocker" / "x" / "out.raw").string()}}) {
        SCOPED_TRACE(c.bundle);
        Outcome o = transcode(c.bundle, c.out, false, 4);
        ASSERT_TRUE(o.error);
        EXPECT_FALSE(o.error->empty());
        EXPECT_EQ(o.info, nullptr);
    }
    // A nil in-memory bundle.
    Outcome nil;
    // A null buffer is still accepted as a job. The failure arrives through the callback like any
    // other, and the slot is free afterwards.
    ASSERT_TRUE(misc->readBuffer(nullptr, "nil", std::nullopt, false, 4, recorder(nil)));
    ASSERT_TRUE(until([&] { return nil.done; }));
    ASSERT_TRUE(nil.error);
    EXPECT_NE(nil.error->find("null"), std::string::npos);
}

TEST_F(MiscTest, ReadBufferCopiesTheBundleSoTheCallersArrayMayBeReused) {
    const std::vector<uint8_t> data{4, 3, 2, 1};
    auto buf = std::make_shared<std::vector<uint8_t>>(bundleOf({texture("t", 34, 2, 2, data)}));
    Outcome o;
    // The copy has to be made before this returns, because the caller may change the array at once
    // while the worker has yet to read it.
    ASSERT_TRUE(misc->readBuffer(buf, "mem", std::nullopt, false, 4, recorder(o)));
    std::fill(buf->begin(), buf->end(), 0xee);  // the next packaged read refills the pool array
    ASSERT_TRUE(until([&] { return o.done; }));
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(*o.info->bytes, data);
}

TEST_F(MiscTest, AJobKeepsTheOperationsItWasAcceptedWith) {
    recordingDecoders();
    const auto bundle = writeBundle("a.bundle", bundleOf({texture("t", 48, 4, 4, std::vector<uint8_t>(16))}));
    Outcome o;
    ASSERT_TRUE(misc->read(bundle.string(), "t", std::nullopt, false, 4, recorder(o)));
    int later = 0;
    // Replaces the decoders after the job was accepted but before its result is delivered. The job
    // must use its own copy of the operations, whether or not the worker has started by now.
    Misc::init(nullptr, nullptr, nullptr, [&](ByteArray, int32_t, int32_t, ByteArray, int32_t, int32_t) { ++later; },
               nullptr);
    ASSERT_TRUE(until([&] { return o.done; }));
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(dec.calls, 1);
    EXPECT_EQ(later, 0);
}

TEST_F(MiscTest, DecoderIsNeverCalledWhenTheDataOrTheBufferIsTooSmall) {
    recordingDecoders();
    struct Case {
        const char* what;
        int w, h, format;
        size_t blockBytes;
        bool flag;
        int num;
    };
    // The first three have enough data, one 16-byte block for 4 x 4 pixels, so only num can be at
    // fault; 512 x 4 MiB is 2147483648, one more than an int32 holds. In the fourth, 1100 x 1000 x
    // 4 = 4400000 bytes exceed the 4194304 of num 1. In the fifth, 30 x 18 needs 15 blocks or 240
    // bytes and has 16.
    const Case cases[] = {
        {"num 0", 4, 4, 48, 16, false, 0},
        {"num below 0", 4, 4, 48, 16, false, -1},
        {"num x 4 MiB beyond 32 bits", 4, 4, 48, 16, false, 512},
        {"DEC's 4 bytes per pixel past num 1's buffer", 1100, 1000, 50, size_t(184) * 167 * 16, false, 1},
        {"data short of its blocks", 30, 18, 56, 16, false, 4},
        {"width x height x 4 past 64 bits", 2147483647, 2147483647, 48, 16, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto b = writeBundle("c.bundle", bundleOf({texture("t", c.format, c.w, c.h, std::vector<uint8_t>(c.blockBytes))}));
        Outcome o = transcode(b, std::nullopt, c.flag, c.num);
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.info, nullptr);
    }
    // Checking the error alone would not be enough: a decoder called before the failure would
    // already have written past its array.
    EXPECT_EQ(dec.calls, 0);
    EXPECT_EQ(dech.calls, 0);
    // DECH writes 2 bytes per pixel: num 1 holds 1100 x 1000 for it.
    const auto b = writeBundle("h.bundle", bundleOf({texture("t", 50, 1100, 1000, std::vector<uint8_t>(size_t(184) * 167 * 16))}));
    // 1100 x 1000 x 2 = 2200000 bytes fit in 4 MiB, so the limit has to depend on which decoder
    // was chosen.
    Outcome ok = transcode(b, std::nullopt, true, 1);
    ASSERT_FALSE(ok.error) << *ok.error;
    EXPECT_EQ(dech.calls, 1);
}

TEST_F(MiscTest, TwoComponentsDeliverAResultOnce) {
    engine::GameObject::Create("second")->AddComponent<Misc>();
    const auto bundle = writeBundle("a.bundle", bundleOf({texture("t", 34, 1, 1, {1})}));
    Outcome o = transcode(bundle, std::nullopt, false, 4);
    // Further frames give the second component the chance to deliver the same result again.
    for (int i = 0; i < 5; ++i) engine::PlayerLoop::runFrame();
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(Misc::state().state.read(), 0);
}

TEST_F(MiscTest, AJobAcceptedAfterTeardownWaitsForTheOldWorker) {
    const auto bundle = writeBundle("a.bundle", bundleOf({texture("t", 34, 1, 1, {1})}));
    Outcome o = transcode(bundle, std::nullopt, false, 4);
    ASSERT_FALSE(o.error);
    // Workers are numbered in the order they are made. The number is kept to check below that
    // exactly one more was started.
    const uint64_t first = Misc::state().worker.lastWorker;
    engine::Object::Destroy(misc->gameObject());
    engine::PlayerLoop::runFrame();  // OnDestroy: the worker is asked to leave
    // The old pointer died with its object, so the fixture's member is set to the new component
    // before it is used.
    misc = engine::GameObject::Create("again")->AddComponent<Misc>();
    Outcome p;
    ASSERT_TRUE(misc->read(bundle.string(), "again", std::nullopt, false, 4, recorder(p)));
    // The old worker has left before the new one was made: never two on the slot.
    EXPECT_EQ(Misc::state().worker.exited.load(), first);
    EXPECT_EQ(Misc::state().worker.lastWorker, first + 1);
    ASSERT_TRUE(until([&] { return p.done; }));
    EXPECT_EQ(p.calls, 1);
}

TEST_F(MiscTest, UsinitMakesItsOperationsOnceAndWithoutItOnlyAstcFails) {
    const auto astc = writeBundle("astc.bundle", bundleOf({texture("t", 48, 4, 4, std::vector<uint8_t>(16))}));
    const auto plain = writeBundle("plain.bundle", bundleOf({texture("t", 34, 1, 1, {1})}));
    // Runs before USINIT::init(), so no decoder is installed and the error has to name the one it
    // needed.
    Outcome a = transcode(astc, std::nullopt, false, 4);
    ASSERT_TRUE(a.error);
    EXPECT_NE(a.error->find("DEC"), std::string::npos);
    // A pass-through texture needs no decoder and succeeds without one.
    Outcome p = transcode(plain, std::nullopt, false, 4);
    EXPECT_FALSE(p.error);

    USINIT::init();
    USINIT::init();
    EXPECT_EQ(USINIT::builds(), 1);
    const USINIT::Operations* ops = USINIT::operations();
    ASSERT_NE(ops, nullptr);
    using DecPtr = void (*)(ByteArray, int32_t, int32_t, ByteArray, int32_t, int32_t);
    // target() returns null unless the function holds exactly this pointer type, so a lambda
    // wrapped around the decoder would fail here. The assertion also protects the dereference
    // below.
    ASSERT_NE(Misc::state().ops.dec.target<DecPtr>(), nullptr);
    EXPECT_EQ(*Misc::state().ops.dec.target<DecPtr>(), *ops->dec.target<DecPtr>());
    EXPECT_EQ(*Misc::state().ops.dech.target<DecPtr>(), &USINIT::dech);
    // The bundle that failed at the start now decodes, so the decoder was all it lacked.
    Outcome b = transcode(astc, std::nullopt, false, 4);
    EXPECT_FALSE(b.error) << b.error.value_or("");
}

}  // namespace
}  // namespace moon::transcode
