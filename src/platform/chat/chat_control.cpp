// Test control, the notification queue and the delivery tick.
#include "platform/chat/chat_control.h"

#include <cstdio>

#include "engine/dispatch.h"
#include "engine/time.h"
#include "platform/chat/chat_service.h"
#include "platform/chat/chat_state.h"
#include "platform/chat/wav_info.h"

namespace moon::platform::chat {
namespace detail {

// Holds the single state of a simulated chat service and delivers its notifications in order. Peer
// messages and pushed functions enter an inbox under a mutex; tick, started by ensureTimer, moves
// them to the ready queue and runs them merged with the delayed entries in timed. ChatControl
// scripts the answers, injects peer traffic and resets everything between uses. The lock here
// covers the inbox, and request ids and the dropped count are atomic; the remaining state is used
// without a lock and so must stay on the thread that runs tick.
SimState& state() {
    static SimState s;
    return s;
}

// These are borrowed pointers, null where no receiver is set. They should not be kept, since reset
// clears the members they come from.
Receivers receivers() {
    auto& s = state();
    return {s.login.get(), s.message.get(), s.chatRoom.get(), s.audioPlay.get(), s.location.get(), s.download.get()};
}

// A queued answer wins and is used up; then the standing one applies, and without either the call
// is answered now. After one answerNext(A) and an answerAlways(B), the first call gets A and later
// ones B.
Answer answerFor(Call call) {
    auto& s = state();
    auto& queue = s.nextAnswers[call];
    if (!queue.empty()) {
        Answer a = queue.front();
        queue.pop_front();
        return a;
    }
    auto it = s.standingAnswers.find(call);
    return it == s.standingAnswers.end() ? Answer::now() : it->second;
}

// Takes seq and the queues without a lock, so other threads must use queueFromAnyThread instead.
void queueAfter(double delay, std::function<void()> fn) {
    auto& s = state();
    Pending p;
    p.due = engine::Time::realtimeSinceStartup() + delay;
    p.seq = s.seq++;
    p.run = std::move(fn);
    // std::move(p) is just a cast, so the key is read from p before emplace builds the entry.
    // Entries without a delay need no sorting: they are appended with rising seq.
    if (delay > 0) s.timed.emplace(std::make_pair(p.due, p.seq), std::move(p));
    else s.ready.push_back(std::move(p));
}

// Null means the file could not be opened or read; an empty file gives an empty vector.
std::shared_ptr<std::vector<uint8_t>> readWholeFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
    // fread returns 0 at the end and on an error alike, so the error flag decides, and it must be
    // read before fclose.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? nullptr : bytes;
}

uint64_t takeRequestId() {
    uint64_t id;
    // Zero is skipped because peerSendVoice returns it for a failure. If the counter wraps or is
    // set to 0, the next id is 1.
    do id = state().nextRequestId.fetch_add(1);
    while (id == 0);
    return id;
}

// due and seq stay unset here; tick fills them in, because seq is not guarded by this lock.
void queueFromAnyThread(Pending p) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.inboxMutex);
    s.inbox.push_back(std::move(p));
}

namespace {

// A receiver that throws is logged and the tick goes on with the next notification; the
// service's own state was put in order before the receiver was called.
void run(Pending& p) {
    engine::contain("chat notification", nullptr, [&] {
        // A Pending holds either a peer message or a function, and a set message decides which.
        if (p.message) deliverPeerMessage(std::move(p.message), std::move(p.audio));
        else p.run();
    });
}

// One delivery pass: what arrived from peers joins the queue as due now, then everything due
// when the pass began goes out in order of (due time, queueing). Notifications queued during
// the pass wait for the next one.
void tick() {
    auto& s = state();
    const double now = engine::Time::realtimeSinceStartup();
    {
        // The lock is released before any receiver runs, so a receiver may itself call push or
        // peerSendText without blocking on it.
        std::lock_guard<std::mutex> lock(s.inboxMutex);
        s.arrived.swap(s.inbox);
    }
    for (Pending& p : s.arrived) {
        p.due = now;
        p.seq = s.seq++;
        s.ready.push_back(std::move(p));
    }
    s.arrived.clear();
    // If seq is 7 now, whatever receivers queue gets 7 or more and waits. Without this limit, a
    // receiver that answers every message with another undelayed one could keep the loop running
    // forever.
    const uint64_t limit = s.seq;
    for (;;) {
        // The small tolerance lets an entry through whose due time lies a rounding error past now.
        const bool haveReady = !s.ready.empty() && s.ready.front().seq < limit && s.ready.front().due <= now + 1e-9;
        auto t = s.timed.begin();
        const bool haveTimed = t != s.timed.end() && t->first.second < limit && t->first.first <= now + 1e-9;
        if (!haveReady && !haveTimed) break;
        Pending p;
        // The earlier due time goes first, and seq settles a tie: a timed entry due at 4.9 runs
        // before a ready one due at 5.0, whatever their seq.
        if (haveReady && (!haveTimed || std::make_pair(s.ready.front().due, s.ready.front().seq) < t->first)) {
            p = std::move(s.ready.front());
            s.ready.pop_front();
        } else {
            p = std::move(t->second);
            s.timed.erase(t);
        }
        // The entry has already left its queue, so the receiver can change the queues without
        // disturbing it.
        run(p);
    }
}

// This is asked at delivery, not at sending: a room message sent before the user joined still
// arrives if the room is joined by the time of the tick. An Unknown chat type is addressed to
// nobody.
bool addressedToUser(const ChatMessage& m) {
    auto& s = state();
    if (s.session != Session::In) return false;
    if (m.chatType == ChatType::PrivateChat) return m.receiverId == s.user;
    if (m.chatType == ChatType::RoomChat) return s.rooms.count(m.receiverId) != 0;
    return false;
}

uint64_t sendFromPeer(std::shared_ptr<ChatMessage> m, std::shared_ptr<const std::vector<uint8_t>> audio = nullptr) {
    m->requestId = takeRequestId();
    // The id is copied because m is empty after the move, and another thread may be delivering the
    // message by the time this returns.
    const uint64_t id = m->requestId;
    Pending p;
    p.message = std::move(m);
    p.audio = std::move(audio);
    queueFromAnyThread(std::move(p));
    return id;
}

std::shared_ptr<ChatMessage> peerMessage(std::string from, ChatType type, std::string to, BodyType body) {
    auto m = std::make_shared<ChatMessage>();
    m->senderId = std::move(from);
    m->receiverId = std::move(to);
    m->chatType = type;
    m->bodyType = body;
    return m;
}

}  // namespace

// Can be called repeatedly: a running timer is left alone, and nothing starts before the service
// is initialised.
void ensureTimer() {
    auto& s = state();
    if (s.initialised && !engine::Timers::running(s.timer)) s.timer = engine::Timers::start(ChatService::kDeliveryInterval, &tick);
}

void keepVoice(std::shared_ptr<ChatMessage> message, std::shared_ptr<const std::vector<uint8_t>> audio) {
    auto& s = state();
    const uint64_t id = message->requestId;
    // second is true just for a new id. A repeated id replaces the voice but keeps its place in
    // voiceOrder, so that list has no duplicates and the loop below drops the oldest entry first.
    if (s.voices.insert_or_assign(id, Voice{std::move(message), std::move(audio)}).second) s.voiceOrder.push_back(id);
    while (s.voiceOrder.size() > ChatService::kVoiceCache) {
        s.voices.erase(s.voiceOrder.front());
        s.voiceOrder.pop_front();
    }
}

void deliverPeerMessage(std::shared_ptr<ChatMessage> m, std::shared_ptr<const std::vector<uint8_t>> audio) {
    if (!addressedToUser(*m)) {
        state().dropped.fetch_add(1);
        return;
    }
    // Whole seconds since startup, cut off and not rounded: 12.9 gives 12.
    m->createTime = uint32_t(engine::Time::realtimeSinceStartup());
    // The voice is stored before the receiver is told, so the receiver can already look it up by
    // its request id.
    if (m->bodyType == BodyType::Voice) keepVoice(m, std::move(audio));
    if (auto* r = state().message.get()) r->OnRecvMessage(std::move(m));
}

}  // namespace detail

using detail::state;

void ChatControl::reset() {
    auto& s = state();
    // The timer goes first, and initialised is cleared below so that ensureTimer starts no new one
    // until the service is set up again.
    if (s.timer) engine::Timers::stop(s.timer);
    {
        // Peers may be adding from other threads, so the inbox needs the lock even here.
        std::lock_guard<std::mutex> lock(s.inboxMutex);
        s.inbox.clear();
    }
    s.initialised = false;
    s.timer = 0;
    s.session = detail::Session::Out;
    s.user.clear();
    s.loginAttempt = 0;
    s.rooms.clear();
    s.recording = {};
    s.playback = {};
    s.volume = 1;
    s.voices.clear();
    s.voiceOrder.clear();
    s.login = {};
    s.message = {};
    s.chatRoom = {};
    s.audioPlay = {};
    s.location = {};
    s.download = {};
    s.nextAnswers.clear();
    s.standingAnswers.clear();
    s.recordingInput.clear();
    s.recognisedText.clear();
    s.bans.clear();
    s.userInfo.clear();
    s.userStatus.clear();
    s.ready.clear();
    s.timed.clear();
    s.seq = 0;
    s.calls.clear();
    s.nextRequestId = 1;
    s.dropped = 0;
}

// Repeated calls line up and are used in order, whereas answerAlways replaces the earlier standing
// answer.
void ChatControl::answerNext(Call call, Answer answer) { state().nextAnswers[call].push_back(answer); }
void ChatControl::answerAlways(Call call, Answer answer) { state().standingAnswers[call] = answer; }
void ChatControl::setNextRequestId(uint64_t id) { state().nextRequestId = id; }
void ChatControl::setRecordingInput(std::string wavPath) { state().recordingInput = std::move(wavPath); }
void ChatControl::setRecognisedText(std::string text) { state().recognisedText = std::move(text); }
void ChatControl::setForbiddenSpeakInfo(std::vector<ForbiddenSpeakInfo> bans) { state().bans = std::move(bans); }
void ChatControl::setUserInfo(std::string userId, std::string json) { state().userInfo[std::move(userId)] = std::move(json); }
void ChatControl::setUserStatus(std::string userId, UserStatus status) { state().userStatus[std::move(userId)] = status; }

uint64_t ChatControl::peerSendText(std::string from, ChatType type, std::string to, std::string text) {
    auto m = detail::peerMessage(std::move(from), type, std::move(to), BodyType::Text);
    m->text = std::move(text);
    return detail::sendFromPeer(std::move(m));
}

uint64_t ChatControl::peerSendCustom(std::string from, ChatType type, std::string to, std::vector<uint8_t> data) {
    auto m = detail::peerMessage(std::move(from), type, std::move(to), BodyType::Custom);
    m->customData = std::move(data);
    return detail::sendFromPeer(std::move(m));
}

uint64_t ChatControl::peerSendImage(std::string from, ChatType type, std::string to, std::string name, uint64_t size,
                                    int32_t width, int32_t height) {
    auto m = detail::peerMessage(std::move(from), type, std::move(to), BodyType::Image);
    m->fileName = std::move(name);
    m->fileSize = size;
    m->width = width;
    m->height = height;
    return detail::sendFromPeer(std::move(m));
}

uint64_t ChatControl::peerSendFile(std::string from, ChatType type, std::string to, std::string name, uint64_t size,
                                   std::string extra) {
    auto m = detail::peerMessage(std::move(from), type, std::move(to), BodyType::File);
    m->fileName = std::move(name);
    m->fileSize = size;
    m->extra = std::move(extra);
    return detail::sendFromPeer(std::move(m));
}

// The file is read right away on the caller's thread, so later changes to it do not affect the
// message. Returns 0 if it cannot be read.
uint64_t ChatControl::peerSendVoice(std::string from, ChatType type, std::string to, const std::string& wavPath,
                                    std::string text, std::string extra) {
    std::shared_ptr<const std::vector<uint8_t>> audio = detail::readWholeFile(wavPath);
    if (!audio) return 0;
    return peerSendVoice(std::move(from), type, std::move(to), std::move(audio), std::move(text), std::move(extra));
}

uint64_t ChatControl::peerSendVoice(std::string from, ChatType type, std::string to,
                                    std::shared_ptr<const std::vector<uint8_t>> audio, std::string text,
                                    std::string extra) {
    if (!audio) return 0;
    // Audio that does not parse is refused before an id is taken, so a failure uses up no request
    // id.
    auto info = readWavInfo(*audio);
    if (!info) return 0;
    auto m = detail::peerMessage(std::move(from), type, std::move(to), BodyType::Voice);
    m->text = std::move(text);
    m->extra = std::move(extra);
    m->duration = info->wholeSeconds();
    // The size has to be read before audio is moved into the queue on the next line.
    m->fileSize = audio->size();
    return detail::sendFromPeer(std::move(m), std::move(audio));
}

void ChatControl::push(std::function<void(const Receivers&)> notification) {
    detail::Pending p;
    // The receivers are looked up when the notification runs, so one installed after push is still
    // seen. The function must expect null pointers for those not set.
    p.run = [n = std::move(notification)] { n(detail::receivers()); };
    detail::queueFromAnyThread(std::move(p));
}

// The lock covers the inbox count alone; ready and timed belong to the tick's thread, so call this
// there.
size_t ChatControl::pending() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.inboxMutex);
    return s.ready.size() + s.timed.size() + s.inbox.size();
}

size_t ChatControl::dropped() { return state().dropped.load(); }
// Returns a copy, which a later clearCalls leaves untouched.
std::vector<std::string> ChatControl::calls() { return state().calls; }
void ChatControl::clearCalls() { state().calls.clear(); }

}  // namespace moon::platform::chat
