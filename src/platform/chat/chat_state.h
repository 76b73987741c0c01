// The simulator's state, shared by the service calls, the test control and the delivery tick.
// Internal to the chat simulator. Everything is main-thread state except `inbox`, the request
// id counter and the drop counter, which peers on other threads reach.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "engine/object.h"
#include "engine/timer.h"
#include "platform/chat/chat_control.h"

namespace moon::platform::chat::detail {

template <typename L>
struct ReceiverSlot {
    L* receiver = nullptr;
    bool owned = false;  // held by engine reference
    engine::ObjectRef<engine::Object> owner;

    void set(L* r, const engine::Object* o) {
        receiver = r;
        owned = o != nullptr;
        owner = engine::ObjectRef<engine::Object>(const_cast<engine::Object*>(o));
    }
    L* get() const { return receiver && (!owned || owner) ? receiver : nullptr; }
};

struct Voice {
    std::shared_ptr<ChatMessage> message;
    std::shared_ptr<const std::vector<uint8_t>> audio;
};

enum class Session { Out, Pending, In };

// One queued notification: a peer's message to deliver, or any other receiver call.
struct Pending {
    double due = 0;
    uint64_t seq = 0;
    std::shared_ptr<ChatMessage> message;
    std::shared_ptr<const std::vector<uint8_t>> audio;
    std::function<void()> run;
};

struct SimState {
    // ---- main thread ----
    bool initialised = false;
    engine::TimerId timer = 0;
    Session session = Session::Out;
    std::string user;
    uint64_t loginAttempt = 0;  // a newer login or a logout makes older answers stale
    std::set<std::string, std::less<>> rooms;

    struct Recording {
        bool active = false;
        uint64_t requestId = 0;
        std::string receiverId;
        ChatType chatType = ChatType::Unknown;
    } recording;
    struct Playback {
        bool active = false;
        uint64_t token = 0;
        std::string path;
    } playback;
    float volume = 1;

    std::unordered_map<uint64_t, Voice> voices;  // the kVoiceCache latest, for downloads
    std::deque<uint64_t> voiceOrder;

    ReceiverSlot<LoginListener> login;
    ReceiverSlot<MessageListener> message;
    ReceiverSlot<ChatRoomListener> chatRoom;
    ReceiverSlot<AudioPlayListener> audioPlay;
    ReceiverSlot<LocationListener> location;
    ReceiverSlot<DownloadListener> download;

    std::map<Call, std::deque<Answer>> nextAnswers;
    std::map<Call, Answer> standingAnswers;

    std::string recordingInput;
    std::string recognisedText;
    std::vector<ForbiddenSpeakInfo> bans;
    std::map<std::string, std::string, std::less<>> userInfo;
    std::map<std::string, UserStatus, std::less<>> userStatus;

    // Notifications waiting for a tick: those due at once in queueing order, delayed ones by
    // (due time, order of queueing). A tick merges the two by the same key.
    std::deque<Pending> ready;
    std::map<std::pair<double, uint64_t>, Pending> timed;
    uint64_t seq = 0;

    std::vector<std::string> calls;

    // ---- any thread ----
    std::mutex inboxMutex;
    std::vector<Pending> inbox;  // for the next tick, in arrival order
    std::vector<Pending> arrived;  // main thread: the inbox taken by a tick (kept for its capacity)
    std::atomic<uint64_t> nextRequestId{1};
    std::atomic<size_t> dropped{0};
};

SimState& state();

Receivers receivers();
// Takes the answer for a call: the next one-off, else the standing one.
Answer answerFor(Call call);
// Queues fn for the tick that comes once `delay` seconds passed (0: the next tick).
void queueAfter(double delay, std::function<void()> fn);
// Queues fn for the next tick from any thread.
void queueFromAnyThread(Pending p);
// The whole file, or none when it cannot be opened or read (any thread).
std::shared_ptr<std::vector<uint8_t>> readWholeFile(const std::string& path);
// The next request id; never 0, which names no message (any thread).
uint64_t takeRequestId();
// Starts the delivery timer when the service is initialised and it is not running.
void ensureTimer();
// Keeps a voice message for downloads, forgetting the oldest beyond ChatService::kVoiceCache.
void keepVoice(std::shared_ptr<ChatMessage> message, std::shared_ptr<const std::vector<uint8_t>> audio);
// Delivers a peer's message to the receiver, or counts it dropped (main thread).
void deliverPeerMessage(std::shared_ptr<ChatMessage> message, std::shared_ptr<const std::vector<uint8_t>> audio);

}  // namespace moon::platform::chat::detail
