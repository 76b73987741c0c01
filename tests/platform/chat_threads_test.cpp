// Peers on other threads flood the chat service while the main thread runs frames: every
// message arrives, each sender's in order, and every receiver call is on the main thread.
#include <atomic>
#include <map>

#include "platform/chat_fixture.h"

namespace moon::platform::chat::testing {
namespace {

// Four peer threads queue text, custom, file and kick-off events while the test thread runs
// frames, which hand the events to the recorder. The peers share only the chat service's queue and
// the done counter; they never touch the recorder themselves, so its lists need no lock here.
// After the peers are joined, a last settle delivers what is left and the totals are checked.
TEST_F(ChatTest, PeersOnOtherThreadsAreDeliveredOnTheMainThreadOnly) {
    Recorder rec;
    rec.registerAll();
    loginAs("alice");
    ChatService::joinChatRoom("room");
    settle();
    // Drop what the login and the join recorded, so the totals below count peer events alone.
    rec.lines.clear();
    rec.threads.clear();

    constexpr int kThreads = 4, kEach = 2500;
    std::atomic<int> done{0};
    std::vector<std::thread> peers;
    for (int t = 0; t < kThreads; ++t) {
        peers.emplace_back([t, &done] {
            const std::string from = "peer" + std::to_string(t);
            for (int i = 0; i < kEach; ++i) {
                switch (i % 4) {
                    case 0: ChatControl::peerSendText(from, ChatType::PrivateChat, "alice", std::to_string(i)); break;
                    case 1: ChatControl::peerSendCustom(from, ChatType::RoomChat, "room", {uint8_t(i)}); break;
                    case 2: ChatControl::peerSendFile(from, ChatType::RoomChat, "room", "f", 1, ""); break;
                    default: ChatControl::push([](const Receivers& r) { if (r.login) r.login->OnKickOff(); });
                }
            }
            done.fetch_add(1);
        });
    }
    const auto main = std::this_thread::get_id();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // done is read before pending(): once all four peers have finished, nothing more is queued, so
    // a count of 0 then means drained. The deadline ends the loop if that never happens.
    while ((done.load() < kThreads || ChatControl::pending() > 0) && std::chrono::steady_clock::now() < deadline)
        frame(ChatService::kDeliveryInterval);
    for (auto& p : peers) p.join();
    settle();

    ASSERT_EQ(rec.lines.size(), size_t(kThreads * kEach));
    for (auto id : rec.threads) ASSERT_EQ(id, main);
    // Each sender's messages keep their order.
    std::map<std::string, uint64_t> last;
    for (const auto& m : rec.messages) {
        EXPECT_GT(m->requestId, last[m->senderId]) << m->senderId;
        last[m->senderId] = m->requestId;
    }
    // Three of every four events are messages: 10000 events give 7500 messages and 2500 kick-offs.
    EXPECT_EQ(rec.messages.size(), size_t(kThreads * kEach * 3 / 4));
    EXPECT_EQ(ChatControl::dropped(), 0u);
}

}  // namespace
}  // namespace moon::platform::chat::testing
