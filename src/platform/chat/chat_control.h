// Test control of the chat service simulator: what the server answers, what peers send, the
// user's bans, profiles and statuses, and a log of every call made to the service.
//
// Answers. Each call of the service (the Call enumeration) takes its answer from a queue of
// one-off answers, then from its standing answer (Answer::now() unless set):
//   Answer::now(code)            the call succeeds; its notification carries code, next tick
//   Answer::later(seconds, code) the same, delivered once seconds of the engine clock passed
//   Answer::refused(code)        the call returns code at once; no notification
//   Answer::never()              the call succeeds and its notification never comes
// The service's own checks (NotInit, NotLogin, ParamInvalid, ...) come before the answer and
// use none. For init, the answer only decides between Success and a refusal.
//
//   ChatControl::answerNext(Call::Login, Answer::later(0.5, ChatCode::LoginInvalid));
//   ChatControl::answerNext(Call::Login, Answer::refused(ChatCode::AlreadyLogin));
//
// Peers. The peer functions may be called from any thread. The message reaches the service
// at the next delivery tick; it is delivered (OnRecvMessage) when the user is logged in and
// is its receiver: the user for PrivateChat, a joined room for RoomChat. Otherwise it is
// dropped and counted. Each message takes the next request id.
//
// Call log. One line per call made to ChatService, in order, with its arguments; the key,
// the secret and the password appear only as their lengths:
//   setLoginListener()
//   init(appKeyLength=8, appSecretLength=12, serverZone=0)
//   login(userId="alice", passwordLength=6, token="")
//   startRecordAudioMessage(receiverId="room-1", chatType=2)
//   setVolume(volume=0.5)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/chat/chat_codes.h"
#include "platform/chat/chat_listeners.h"

namespace moon::platform::chat {

enum class Call {
    Init,
    Login,
    Logout,
    JoinRoom,
    LeaveRoom,
    StartRecord,
    CancelRecord,
    StopAndSend,
    Download,
    Play,
    StopPlay,
    SetVolume,
    GetForbiddenSpeakInfo,
    GetUserInfo,
    QueryUserStatus,
};

struct Answer {
    enum class Kind { Now, Later, Refused, Never };
    Kind kind = Kind::Now;
    double delay = 0;
    ChatCode code = ChatCode::Success;

    static Answer now(ChatCode notified = ChatCode::Success) { return {Kind::Now, 0, notified}; }
    static Answer later(double seconds, ChatCode notified = ChatCode::Success) {
        return {Kind::Later, seconds, notified};
    }
    static Answer refused(ChatCode returned) { return {Kind::Refused, 0, returned}; }
    static Answer never() { return {Kind::Never, 0, ChatCode::Success}; }
};

// The receivers registered at delivery time (none where unset or gone).
struct Receivers {
    LoginListener* login = nullptr;
    MessageListener* message = nullptr;
    ChatRoomListener* chatRoom = nullptr;
    AudioPlayListener* audioPlay = nullptr;
    LocationListener* location = nullptr;
    DownloadListener* download = nullptr;
};

class ChatControl {
public:
    // A fresh service: not initialised, no receivers, no queue, answers and peers' data
    // cleared, request ids from 1, the delivery timer stopped.
    static void reset();

    static void answerNext(Call call, Answer answer);
    static void answerAlways(Call call, Answer answer);

    // The first request id handed out from now on.
    static void setNextRequestId(uint64_t id);
    // The WAV file a recording takes as its input ("" for none), and its recognised text.
    static void setRecordingInput(std::string wavPath);
    static void setRecognisedText(std::string text);

    static void setForbiddenSpeakInfo(std::vector<ForbiddenSpeakInfo> bans);
    static void setUserInfo(std::string userId, std::string json);
    static void setUserStatus(std::string userId, UserStatus status);

    // Peers (any thread). Each returns the message's request id; peerSendVoice returns 0 and
    // sends nothing when the WAV cannot be read.
    static uint64_t peerSendText(std::string from, ChatType type, std::string to, std::string text);
    static uint64_t peerSendCustom(std::string from, ChatType type, std::string to, std::vector<uint8_t> data);
    static uint64_t peerSendImage(std::string from, ChatType type, std::string to, std::string name, uint64_t size,
                                  int32_t width, int32_t height);
    static uint64_t peerSendFile(std::string from, ChatType type, std::string to, std::string name, uint64_t size,
                                 std::string extra);
    static uint64_t peerSendVoice(std::string from, ChatType type, std::string to, const std::string& wavPath,
                                  std::string text, std::string extra);
    // The same with the WAV file's bytes (0 when they are not a WAV).
    static uint64_t peerSendVoice(std::string from, ChatType type, std::string to,
                                  std::shared_ptr<const std::vector<uint8_t>> wav, std::string text, std::string extra);
    // Any notification, built by the caller from the receivers live at delivery (any thread).
    static void push(std::function<void(const Receivers&)> notification);

    // Notifications waiting for a tick, delayed ones included (main thread), and peer messages
    // dropped (any thread).
    static size_t pending();
    static size_t dropped();

    static std::vector<std::string> calls();
    static void clearCalls();
};

}  // namespace moon::platform::chat
