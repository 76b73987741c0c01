// The chat service: instant messages and voice messages, as the host's chat bridge uses them.
//
// This is the Linux stand-in for the device's chat SDK: an in-process, deterministic
// simulator written from what the bridge expects. It has no server; peers, answers and
// timings come from the test-control API (chat_control.h). Everything here is main-thread
// only, except where a function says otherwise.
//
// ---- Session ---------------------------------------------------------------------------------
//
//   ChatService::setLoginListener(receiver, owner);  ... one call per receiver interface
//   ChatService::init(appKey, appSecret, 0);          // zone 0: the default server zone
//   ChatService::login("alice", password, "");        // Success now, OnLogin(code, "alice") later
//   ChatService::joinChatRoom("room-1");              // OnJoinRoom(code, "room-1") later
//   ...
//   ChatService::logout();                            // OnLogout() later
//
// Calls answer at once with a ChatCode; an outcome that takes the server comes later as a
// notification. Notifications are queued and delivered only on the main thread, by a
// repeating engine timer (every kDeliveryInterval seconds of the engine clock) that init
// starts; each tick delivers what was due when it began, in order, one receiver call each.
// A receiver that throws is contained (engine/dispatch.h: one error line, message and trace)
// and the tick goes on with the next one.
//
// Receivers: the latest registration of an interface replaces the earlier one. Given an
// engine owner, the receiver is held by engine reference: once the owner is destroyed it
// receives nothing more. Without one, the caller keeps it alive until it is replaced or the
// service is reset.
//
// Secrets: the application key, the secret and the password are used for the call and not
// kept; the call log (chat_control.h) records only their lengths.
//
// ---- Calls and their answers (beyond NotInit before init) ------------------------------------
//
//   login(user, password, token)  ParamInvalid (empty user); AlreadyLogin while logged in.
//        A login while an earlier one is unanswered replaces it: the earlier one never
//        answers. Then OnLogin(code, user); Success logs the user in.
//   logout()                      NotLogin when no session (logged in or pending). Ends the
//        session, its rooms and any recording at once; then OnLogout().
//   joinChatRoom / leaveChatRoom  NotLogin, ParamInvalid (empty id); then OnJoinRoom /
//        OnLeaveRoom(code, room).
//   startRecordAudioMessage(receiver, chatType) -> {code, requestId}: NotLogin, ParamInvalid
//        (empty receiver, chat type not PrivateChat or RoomChat), IsRecording. Success gives
//        a fresh request id (ids count up from a settable start; 0 on failure).
//   cancleAudioMessage()          NotRecording; ends the recording, nothing is sent.
//   stopAndSendAudioMessage(extra) NotRecording; ends the recording and reads the recording
//        input (a WAV file set by the test control): RecordFailed (none set), FileNotExist,
//        FileReadFailed, AudioFormatError (not PCM WAV). On Success the voice message keeps
//        the file's bytes and its duration in whole seconds, rounded up; the next tick
//        brings OnStartSendAudioMessage(id, Success, text, path, duration) and the answer
//        brings OnSendAudioMessageStatus(id, code, ...), with Forbidden and the ban's fields
//        when a ban of the user names the receiver. path is the recording input's path.
//   downloadAudioFile(requestId, savePath) NotLogin, ParamInvalid (empty path); then
//        OnDownload: MessageNotFound with no message for an unknown id; FileWriteFailed
//        when the directory cannot be made or the file written; Success once the bytes are
//        written unchanged. The kVoiceCache latest voice messages received or sent can be
//        fetched; older ones answer MessageNotFound.
//   startPlayAudio(path)          ParamInvalid (empty). Ends a running playback silently,
//        then reads path: FileNotExist, FileReadFailed, AudioFormatError come back as
//        OnPlayCompletion(code, path) on the next tick; a WAV plays for its exact duration
//        on the engine clock, then OnPlayCompletion(Success, path).
//   stopPlayAudio()               ends playback without a completion.
//   setVolume(v)                  ParamInvalid unless 0 <= v <= 1.
//   getForbiddenSpeakInfo() / getUserInfo(user) / queryUserStatus(user)  NotLogin; then
//        OnGetForbiddenSpeakInfo / OnGetUserInfo / OnQueryUserStatus (UserNotExist, with
//        "{}" or Offline, for a user the service does not know).
//
// The test control may script any call's answer instead: now, later, refused with a code,
// or never (chat_control.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/chat/chat_codes.h"
#include "platform/chat/chat_listeners.h"

namespace moon::engine {
class Object;
}

namespace moon::platform::chat {

struct AudioRequest {
    ChatCode code = ChatCode::Success;
    uint64_t requestId = 0;
};

class ChatService {
public:
    static constexpr double kDeliveryInterval = 0.02;
    static constexpr size_t kVoiceCache = 1024;

    static void setLoginListener(LoginListener* receiver, const engine::Object* owner = nullptr);
    static void setMessageListener(MessageListener* receiver, const engine::Object* owner = nullptr);
    static void setChatRoomListener(ChatRoomListener* receiver, const engine::Object* owner = nullptr);
    static void setAudioPlayListener(AudioPlayListener* receiver, const engine::Object* owner = nullptr);
    static void setLocationListener(LocationListener* receiver, const engine::Object* owner = nullptr);
    static void setDownloadListener(DownloadListener* receiver, const engine::Object* owner = nullptr);

    // Initialising again keeps the session and restarts nothing.
    static ChatCode init(std::string_view appKey, std::string_view appSecret, int32_t serverZone);

    static ChatCode login(std::string_view userId, std::string_view password, std::string_view token);
    static ChatCode logout();
    static ChatCode joinChatRoom(std::string_view roomId);
    static ChatCode leaveChatRoom(std::string_view roomId);

    static AudioRequest startRecordAudioMessage(std::string_view receiverId, ChatType chatType);
    static ChatCode cancleAudioMessage();
    static ChatCode stopAndSendAudioMessage(std::string_view extraParam);
    static ChatCode downloadAudioFile(uint64_t requestId, std::string_view savePath);

    static ChatCode startPlayAudio(std::string_view path);
    static ChatCode stopPlayAudio();
    static ChatCode setVolume(float volume);

    static ChatCode getForbiddenSpeakInfo();
    static ChatCode getUserInfo(std::string_view userId);
    static ChatCode queryUserStatus(std::string_view userId);

    // State, as a client may ask it.
    static bool initialised();
    static bool loggedIn();
    static std::string currentUser();  // empty when not logged in
    static bool inRoom(std::string_view roomId);
    static bool recording();
    static bool playing();
    static float volume();
};

}  // namespace moon::platform::chat
