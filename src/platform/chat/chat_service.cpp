// The service calls: their checks, the scripted answers, and the notifications they queue.
#include "platform/chat/chat_service.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "engine/time.h"
#include "platform/chat/chat_state.h"
#include "platform/chat/wav_info.h"

namespace moon::platform::chat {
namespace {

using detail::Session;
using detail::state;

// Runs first in each service call, ahead of the checks, so a call rejected with NotInit or
// ParamInvalid still shows in the log. The query functions at the end of the file don't use it.
void record(std::string line) { state().calls.push_back(std::move(line)); }

// Drops the fraction: 12.9 seconds on the engine clock gives 12.
uint32_t clockSeconds() { return uint32_t(engine::Time::realtimeSinceStartup()); }

// The notification time of an answer, or a negative value for none.
double delayOf(const Answer& a) {
    // Zero is a real delay, so "no notification" needs a negative value. A negative delay given to
    // Answer::later counts as 0: later(-1) behaves like now() and isn't mistaken for never().
    switch (a.kind) {
        case Answer::Kind::Now: return 0;
        case Answer::Kind::Later: return a.delay > 0 ? a.delay : 0;
        case Answer::Kind::Refused:
        case Answer::Kind::Never: return -1;
    }
    return -1;
}

// Queues fn for the answer's time, unless the answer is never.
void queueAnswer(const Answer& a, std::function<void()> fn) {
    double d = delayOf(a);
    if (d >= 0) detail::queueAfter(d, std::move(fn));
}

// bytes is set only when code is Success; callers test code before they dereference it.
struct FileBytes {
    ChatCode code = ChatCode::Success;
    std::shared_ptr<std::vector<uint8_t>> bytes;
};

FileBytes readFile(const std::string& path) {
    namespace fs = std::filesystem;
    // The error_code overload keeps status from throwing. ec itself isn't read, because a failure
    // also shows in the type of the returned status.
    std::error_code ec;
    auto st = fs::status(path, ec);
    if (!fs::exists(st)) return {ChatCode::FileNotExist, nullptr};
    // A directory exists but has no bytes to read, so it reports FileReadFailed and not
    // FileNotExist.
    if (!fs::is_regular_file(st)) return {ChatCode::FileReadFailed, nullptr};
    auto bytes = detail::readWholeFile(path);
    if (!bytes) return {ChatCode::FileReadFailed, nullptr};
    return {ChatCode::Success, std::move(bytes)};
}

// Creates missing parent directories and replaces an existing file. A failure comes back as
// FileWriteFailed, which downloadAudioFile passes on to its receiver.
ChatCode writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    // A bare name such as "voice.wav" has no parent, and create_directories would report an error
    // for an empty path.
    if (p.has_parent_path()) {
        fs::create_directories(p.parent_path(), ec);
        if (ec) return ChatCode::FileWriteFailed;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return ChatCode::FileWriteFailed;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the stream is tested only afterwards; a write that fails
    // during the flush would otherwise pass as Success.
    out.close();
    return out ? ChatCode::Success : ChatCode::FileWriteFailed;
}

// Checks shared by the calls that need an initialised service and a logged-in user.
ChatCode needsSession() {
    // NotInit takes precedence over NotLogin. A login whose outcome is still outstanding (Pending)
    // counts as not logged in.
    if (!state().initialised) return ChatCode::NotInit;
    if (state().session != Session::In) return ChatCode::NotLogin;
    return ChatCode::Success;
}

// Drops what belongs to the session: the user, the joined rooms and a running recording.
// Initialisation, playback, volume and kept voice messages stay. The new attempt number makes
// queued notifications of the old session recognisable: a login outcome is then discarded, a join
// reports NotLogin.
void endSession() {
    auto& s = state();
    s.session = Session::Out;
    s.user.clear();
    s.rooms.clear();
    s.recording = {};
    ++s.loginAttempt;
}

// Gives the first ban listed for the channel, or null. The pointer refers into the state's ban
// list, so use it at once and don't keep it across a change of the bans.
const ForbiddenSpeakInfo* banFor(const std::string& channel) {
    for (const auto& b : state().bans)
        if (b.channelId == channel) return &b;
    return nullptr;
}

}  // namespace

// Setter serves as both the method name and, through #Setter, the logged text, so the log always
// matches the call. Setting a receiver needs no init and takes no answer. Notifications look their
// receiver up when they run, so a receiver set now also gets those already queued.
#define MOON_CHAT_RECEIVER(Setter, Slot, Type)                                              \
    void ChatService::Setter(Type* receiver, const engine::Object* owner) {                 \
        record(#Setter "()");                                                               \
        state().Slot.set(receiver, owner);                                                  \
    }
MOON_CHAT_RECEIVER(setLoginListener, login, LoginListener)
MOON_CHAT_RECEIVER(setMessageListener, message, MessageListener)
MOON_CHAT_RECEIVER(setChatRoomListener, chatRoom, ChatRoomListener)
MOON_CHAT_RECEIVER(setAudioPlayListener, audioPlay, AudioPlayListener)
MOON_CHAT_RECEIVER(setLocationListener, location, LocationListener)
MOON_CHAT_RECEIVER(setDownloadListener, download, DownloadListener)
#undef MOON_CHAT_RECEIVER

ChatCode ChatService::init(std::string_view appKey, std::string_view appSecret, int32_t serverZone) {
    record(fmt::format("init(appKeyLength={}, appSecretLength={}, serverZone={})", appKey.size(), appSecret.size(),
                       serverZone));
    Answer a = detail::answerFor(Call::Init);
    // Only a refusal matters here: now, later and never all let init go on. A refusal leaves an
    // earlier successful init in force.
    if (a.kind == Answer::Kind::Refused) return a.code;
    if (appKey.empty() || appSecret.empty()) return ChatCode::ParamInvalid;
    state().initialised = true;
    detail::ensureTimer();
    return ChatCode::Success;
}

ChatCode ChatService::login(std::string_view userId, std::string_view password, std::string_view token) {
    record(fmt::format("login(userId=\"{}\", passwordLength={}, token=\"{}\")", userId, password.size(), token));
    auto& s = state();
    if (!s.initialised) return ChatCode::NotInit;
    detail::ensureTimer();
    if (userId.empty()) return ChatCode::ParamInvalid;
    // Only a completed login blocks a new one. While one is Pending, a further login is accepted
    // and replaces it.
    if (s.session == Session::In) return ChatCode::AlreadyLogin;
    Answer a = detail::answerFor(Call::Login);
    if (a.kind == Answer::Kind::Refused) return a.code;
    s.session = Session::Pending;
    s.user = std::string(userId);
    // Ties the notification to this attempt. If two logins are made in a row with numbers 1 and 2,
    // the first one's notification finds 2 in the state and returns without calling OnLogin. With
    // Answer::never() the session stays Pending until another login or a logout.
    uint64_t attempt = ++s.loginAttempt;
    // The user id is copied into the lambda because a failed outcome runs endSession, which clears
    // the state's copy before OnLogin is called.
    queueAnswer(a, [attempt, code = a.code, user = s.user] {
        auto& st = state();
        if (st.loginAttempt != attempt) return;  // replaced by a newer login, or logged out
        // The session is updated before the receiver is told, so OnLogin may itself call
        // joinChatRoom or login again and meet the right state.
        if (code == ChatCode::Success) st.session = Session::In;
        else endSession();
        if (auto* r = state().login.get()) r->OnLogin(code, user);
    });
    return ChatCode::Success;
}

ChatCode ChatService::logout() {
    record("logout()");
    auto& s = state();
    if (!s.initialised) return ChatCode::NotInit;
    detail::ensureTimer();
    // A Pending login can be logged out too; that cancels its outcome.
    if (s.session == Session::Out) return ChatCode::NotLogin;
    Answer a = detail::answerFor(Call::Logout);
    if (a.kind == Answer::Kind::Refused) return a.code;
    // The session ends now, not at the notification. With later(2) or never(), calls made in the
    // meantime already get NotLogin.
    endSession();
    queueAnswer(a, [] {
        if (auto* r = state().login.get()) r->OnLogout();
    });
    return ChatCode::Success;
}

ChatCode ChatService::joinChatRoom(std::string_view roomId) {
    record(fmt::format("joinChatRoom(roomId=\"{}\")", roomId));
    if (ChatCode c = needsSession(); c != ChatCode::Success) return c;
    detail::ensureTimer();
    if (roomId.empty()) return ChatCode::ParamInvalid;
    Answer a = detail::answerFor(Call::JoinRoom);
    if (a.kind == Answer::Kind::Refused) return a.code;
    // The room is entered only when this runs, so inRoom stays false until then. roomId is copied,
    // as the caller's text may be gone by that time.
    queueAnswer(a, [attempt = state().loginAttempt, code = a.code, room = std::string(roomId)] {
        auto& st = state();
        ChatCode result = code;
        // Both tests are needed: after a logout and a new login the session is In again, but the
        // attempt number differs, and the old join must not add a room to the new session.
        if (st.loginAttempt != attempt || st.session != Session::In) result = ChatCode::NotLogin;
        if (result == ChatCode::Success) st.rooms.insert(room);
        if (auto* r = state().chatRoom.get()) r->OnJoinRoom(result, room);
    });
    return ChatCode::Success;
}

ChatCode ChatService::leaveChatRoom(std::string_view roomId) {
    record(fmt::format("leaveChatRoom(roomId=\"{}\")", roomId));
    if (ChatCode c = needsSession(); c != ChatCode::Success) return c;
    detail::ensureTimer();
    if (roomId.empty()) return ChatCode::ParamInvalid;
    Answer a = detail::answerFor(Call::LeaveRoom);
    if (a.kind == Answer::Kind::Refused) return a.code;
    auto& s = state();
    // A room that isn't joined gives RoomNotJoined whatever code the answer carries. The call
    // itself still returns Success; the failure arrives through OnLeaveRoom.
    ChatCode code = s.rooms.count(roomId) ? a.code : ChatCode::RoomNotJoined;
    // Unlike joining, leaving takes effect at once, even if the answer is late or never comes. An
    // answer with a failure code keeps the user in the room.
    if (code == ChatCode::Success) s.rooms.erase(std::string(roomId));
    queueAnswer(a, [code, room = std::string(roomId)] {
        if (auto* r = state().chatRoom.get()) r->OnLeaveRoom(code, room);
    });
    return ChatCode::Success;
}

AudioRequest ChatService::startRecordAudioMessage(std::string_view receiverId, ChatType chatType) {
    record(fmt::format("startRecordAudioMessage(receiverId=\"{}\", chatType={})", receiverId, int32_t(chatType)));
    if (ChatCode c = needsSession(); c != ChatCode::Success) return {c, 0};
    detail::ensureTimer();
    if (receiverId.empty() || (chatType != ChatType::PrivateChat && chatType != ChatType::RoomChat))
        return {ChatCode::ParamInvalid, 0};
    auto& s = state();
    if (s.recording.active) return {ChatCode::IsRecording, 0};
    Answer a = detail::answerFor(Call::StartRecord);
    if (a.kind == Answer::Kind::Refused) return {a.code, 0};
    s.recording.active = true;
    // The id is taken at the start, not when sending, so the caller knows it in advance. Refused
    // or rejected starts use no id; a cancelled recording has already used one.
    s.recording.requestId = detail::takeRequestId();
    s.recording.receiverId = std::string(receiverId);
    s.recording.chatType = chatType;
    return {ChatCode::Success, s.recording.requestId};
}

ChatCode ChatService::cancleAudioMessage() {
    record("cancleAudioMessage()");
    if (!state().initialised) return ChatCode::NotInit;
    detail::ensureTimer();
    if (!state().recording.active) return ChatCode::NotRecording;
    Answer a = detail::answerFor(Call::CancelRecord);
    if (a.kind == Answer::Kind::Refused) return a.code;
    // Reached only when the answer isn't a refusal; a refused cancel leaves the recording running.
    state().recording = {};
    return ChatCode::Success;
}

ChatCode ChatService::stopAndSendAudioMessage(std::string_view extraParam) {
    record(fmt::format("stopAndSendAudioMessage(extraParam=\"{}\")", extraParam));
    auto& s = state();
    if (!s.initialised) return ChatCode::NotInit;
    detail::ensureTimer();
    if (!s.recording.active) return ChatCode::NotRecording;
    // Copied because the next line clears the state's recording, while the message still needs its
    // id, receiver and chat type.
    auto rec = s.recording;
    s.recording = {};  // the recording ends whatever follows
    Answer a = detail::answerFor(Call::StopAndSend);
    if (a.kind == Answer::Kind::Refused) return a.code;
    // The answer has been taken by now, so a missing or unreadable input uses up a one-off answer
    // as well. These failures return directly and queue nothing.
    if (s.recordingInput.empty()) return ChatCode::RecordFailed;
    FileBytes f = readFile(s.recordingInput);
    if (f.code != ChatCode::Success) return f.code;
    auto info = readWavInfo(*f.bytes);
    if (!info) return ChatCode::AudioFormatError;

    auto msg = std::make_shared<ChatMessage>();
    msg->requestId = rec.requestId;
    msg->senderId = s.user;
    msg->receiverId = rec.receiverId;
    msg->chatType = rec.chatType;
    msg->bodyType = BodyType::Voice;
    msg->createTime = clockSeconds();
    msg->text = s.recognisedText;
    msg->extra = std::string(extraParam);
    msg->duration = info->wholeSeconds();
    // Files the message and its bytes under the request id, where downloadAudioFile finds them.
    // This happens before the outcome is known, so a message that later reports a failure can be
    // downloaded too.
    detail::keepVoice(msg, f.bytes);
    const std::string path = s.recordingInput;

    // Queued independently of the answer: even with never() the receiver learns that sending
    // began, and only the final status stays away.
    detail::queueAfter(0, [msg, path] {
        if (auto* r = state().message.get())
            r->OnStartSendAudioMessage(msg->requestId, ChatCode::Success, msg->text, path, msg->duration);
    });
    queueAnswer(a, [msg, path, code = a.code] {
        ChatCode result = code;
        bool forbidRoom = false;
        int32_t reason = 0;
        uint64_t endTime = 0;
        // Bans are looked up at delivery, so one set after this call still applies. A ban replaces
        // only Success; a scripted failure keeps its own code and leaves the ban fields at zero.
        if (const ForbiddenSpeakInfo* ban = banFor(msg->receiverId); ban && result == ChatCode::Success) {
            result = ChatCode::Forbidden;
            forbidRoom = ban->isForbidRoom;
            reason = ban->reasonType;
            endTime = ban->endTime;
        }
        // The send time is read here, not when recording stopped. Stopped at 10.8 with later(2),
        // the message has createTime 10 and a sendTime of at least 12.
        if (auto* r = state().message.get())
            r->OnSendAudioMessageStatus(msg->requestId, result, msg->text, path, msg->duration, clockSeconds(),
                                        forbidRoom, reason, endTime);
    });
    return ChatCode::Success;
}

ChatCode ChatService::downloadAudioFile(uint64_t requestId, std::string_view savePath) {
    record(fmt::format("downloadAudioFile(requestId={}, savePath=\"{}\")", requestId, savePath));
    if (ChatCode c = needsSession(); c != ChatCode::Success) return c;
    detail::ensureTimer();
    if (savePath.empty()) return ChatCode::ParamInvalid;
    Answer a = detail::answerFor(Call::Download);
    if (a.kind == Answer::Kind::Refused) return a.code;
    // Lookup and writing both wait for the notification, so with never() no file appears.
    queueAnswer(a, [requestId, code = a.code, path = std::string(savePath)] {
        auto& st = state();
        auto it = st.voices.find(requestId);
        std::shared_ptr<ChatMessage> msg;
        ChatCode result = code;
        if (it == st.voices.end()) {
            // An unknown id overrides the answer's code and leaves msg null. For a known id with a
            // scripted failure, the receiver gets the message but nothing is written.
            result = ChatCode::MessageNotFound;
        } else {
            msg = it->second.message;
            if (result == ChatCode::Success) result = writeFile(path, *it->second.audio);
        }
        if (auto* r = state().download.get()) r->OnDownload(result, msg, path);
    });
    return ChatCode::Success;
}

ChatCode ChatService::startPlayAudio(std::string_view path) {
    record(fmt::format("startPlayAudio(path=\"{}\")", path));
    auto& s = state();
    if (!s.initialised) return ChatCode::NotInit;
    detail::ensureTimer();
    if (path.empty()) return ChatCode::ParamInvalid;
    Answer a = detail::answerFor(Call::Play);
    if (a.kind == Answer::Kind::Refused) return a.code;
    // Makes the completion of an earlier playback stale, so a replaced playback reports nothing. A
    // refused call returns before this and leaves the earlier one running.
    const uint64_t token = ++s.playback.token;
    s.playback.active = false;
    s.playback.path.clear();
    std::string file(path);
    // Builds the queued callback for a given result. The failure path and the normal end share it,
    // and with it the token test.
    auto complete = [token, file](ChatCode code) {
        return [token, file, code] {
            auto& st = state();
            if (st.playback.token != token) return;  // stopped or replaced
            st.playback.active = false;
            if (auto* r = state().audioPlay.get()) r->OnPlayCompletion(code, file);
        };
    };
    FileBytes f = readFile(file);
    ChatCode failure = f.code;
    std::optional<WavInfo> info;
    if (failure == ChatCode::Success) {
        info = readWavInfo(*f.bytes);
        if (!info) failure = ChatCode::AudioFormatError;
    }
    if (failure != ChatCode::Success) {
        // A file that can't be played is reported without regard to the answer's delay, code or
        // never(). The call still returns Success and playing() is false straight away.
        detail::queueAfter(0, complete(failure));
        return ChatCode::Success;
    }
    s.playback.active = true;
    s.playback.path = file;
    double d = delayOf(a);
    // The completion comes after the file's length plus the answer's delay: a 2.5 second file with
    // later(0.5) ends after 3 seconds. With never(), playing() stays true until playback is
    // stopped or replaced.
    if (d >= 0) detail::queueAfter(info->seconds() + d, complete(a.code));
    return ChatCode::Success;
}

ChatCode ChatService::stopPlayAudio() {
    record("stopPlayAudio()");
    auto& s = state();
    if (!s.initialised) return ChatCode::NotInit;
    detail::ensureTimer();
    Answer a = detail::answerFor(Call::StopPlay);
    if (a.kind == Answer::Kind::Refused) return a.code;
    // The queued completion isn't removed; it runs, sees another token and returns. Stopping when
    // nothing plays succeeds as well.
    ++s.playback.token;
    s.playback.active = false;
    s.playback.path.clear();
    return ChatCode::Success;
}

ChatCode ChatService::setVolume(float volume) {
    record(fmt::format("setVolume(volume={})", volume));
    auto& s = state();
    if (!s.initialised) return ChatCode::NotInit;
    detail::ensureTimer();
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(volume >= 0.0f && volume <= 1.0f)) return ChatCode::ParamInvalid;
    Answer a = detail::answerFor(Call::SetVolume);
    if (a.kind == Answer::Kind::Refused) return a.code;
    s.volume = volume;
    return ChatCode::Success;
}

ChatCode ChatService::getForbiddenSpeakInfo() {
    record("getForbiddenSpeakInfo()");
    if (ChatCode c = needsSession(); c != ChatCode::Success) return c;
    detail::ensureTimer();
    Answer a = detail::answerFor(Call::GetForbiddenSpeakInfo);
    if (a.kind == Answer::Kind::Refused) return a.code;
    auto list = std::make_shared<ForbiddenSpeakList>();
    // Copies the bans at the time of the call, so later changes don't reach this notification. A
    // failure code delivers an empty list, not a null one.
    if (a.code == ChatCode::Success) list->entries = state().bans;
    queueAnswer(a, [code = a.code, list] {
        if (auto* r = state().message.get()) r->OnGetForbiddenSpeakInfo(code, list);
    });
    return ChatCode::Success;
}

ChatCode ChatService::getUserInfo(std::string_view userId) {
    record(fmt::format("getUserInfo(userId=\"{}\")", userId));
    if (ChatCode c = needsSession(); c != ChatCode::Success) return c;
    detail::ensureTimer();
    if (userId.empty()) return ChatCode::ParamInvalid;
    Answer a = detail::answerFor(Call::GetUserInfo);
    if (a.kind == Answer::Kind::Refused) return a.code;
    auto& s = state();
    auto it = s.userInfo.find(userId);
    // A user without a stored profile gives UserNotExist, whatever code the answer carries.
    ChatCode code = it == s.userInfo.end() ? ChatCode::UserNotExist : a.code;
    // The whole || expression is the condition: the stored text is passed on only for a known user
    // with a Success code.
    std::string json = it == s.userInfo.end() || code != ChatCode::Success ? "{}" : it->second;
    queueAnswer(a, [code, user = std::string(userId), json] {
        if (auto* r = state().login.get()) r->OnGetUserInfo(code, user, json);
    });
    return ChatCode::Success;
}

ChatCode ChatService::queryUserStatus(std::string_view userId) {
    record(fmt::format("queryUserStatus(userId=\"{}\")", userId));
    if (ChatCode c = needsSession(); c != ChatCode::Success) return c;
    detail::ensureTimer();
    if (userId.empty()) return ChatCode::ParamInvalid;
    Answer a = detail::answerFor(Call::QueryUserStatus);
    if (a.kind == Answer::Kind::Refused) return a.code;
    auto& s = state();
    auto it = s.userStatus.find(userId);
    ChatCode code = it == s.userStatus.end() ? ChatCode::UserNotExist : a.code;
    // The stored status is delivered even along with a failure code, so the receiver has to check
    // the code first. Offline stands in for an unknown user.
    UserStatus status = it == s.userStatus.end() ? UserStatus::Offline : it->second;
    queueAnswer(a, [code, user = std::string(userId), status] {
        if (auto* r = state().login.get()) r->OnQueryUserStatus(code, user, status);
    });
    return ChatCode::Success;
}

bool ChatService::initialised() { return state().initialised; }
bool ChatService::loggedIn() { return state().session == Session::In; }
// Empty while a login is Pending, although the state already holds the name.
std::string ChatService::currentUser() { return loggedIn() ? state().user : std::string(); }
bool ChatService::inRoom(std::string_view roomId) { return state().rooms.count(roomId) != 0; }
bool ChatService::recording() { return state().recording.active; }
bool ChatService::playing() { return state().playback.active; }
float ChatService::volume() { return state().volume; }

}  // namespace moon::platform::chat
