// Worker threads logging into the console: their lines reach the overlay on the main thread at
// the next frame start, in the order each thread wrote them, none lost.
#include <atomic>
#include <thread>
#include <vector>

#include "diagnostics/overlay_fixture.h"
#include "engine/log.h"

using namespace moon::engine;

// Four threads log 500 warnings each while the main thread logs lines of its own and runs frames.
// The overlay's counters and stored messages are then compared with the 2000 and 20 sent, and a
// guard listener records whether a delivery happened off the main thread.
TEST_F(OverlayTest, WorkerLinesArriveOnTheMainThreadInOrder) {
    Log::setConsole(false);
    auto* d = attach();
    const auto mainId = std::this_thread::get_id();
    std::atomic<bool> offMain{false};
    int guard = Log::addMainThreadListener([&](std::string_view, std::string_view, LogKind) {
        if (std::this_thread::get_id() != mainId) offMain = true;
    });
    constexpr int kThreads = 4, kLines = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) logWarning("w" + std::to_string(t) + " " + std::to_string(i));
        });
    for (int i = 0; i < 20; ++i) {
        logInfo("main " + std::to_string(i));
        frame();
    }
    for (auto& w : workers) w.join();
    EXPECT_LT(d->_warningLogCount, kThreads * kLines + 1);
    // The joined workers can add nothing more, so this one frame must deliver whatever the earlier
    // frames left queued.
    frame();
    Log::removeMainThreadListener(guard);
    Log::setConsole(true);
    EXPECT_FALSE(offMain);
    EXPECT_EQ(d->_warningLogCount, kThreads * kLines);
    EXPECT_EQ(d->_infoLogCount, 20);
    std::vector<int> next(kThreads, 0);
    for (const auto& m : d->_logInformations) {
        // Order is checked per thread, because the interleaving between threads varies from run to
        // run.
        if (m.type != "Warning") continue;
        int t = m.message[1] - '0';
        EXPECT_EQ(m.message, "w" + std::to_string(t) + " " + std::to_string(next[size_t(t)]));
        ++next[size_t(t)];
    }
    EXPECT_EQ(Gui::colorName(d->_fpsColor), "yellow");
}
