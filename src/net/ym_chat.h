// YmChat: the component that connects scripts to the chat service (platform/chat). Every
// operation is one service call; every notification is forwarded to one script callback
// slot, written to the log, or ignored. The bridge keeps no chat state and none of the
// secrets it passes through (application key, secret, password).
//
//   auto* chat = go->AddComponent<YmChat>();
//   chat->loginCb = [](int32_t code, std::string user) { ... };
//   chat->YmInit(appKey, secret);          // this component becomes the service's receiver
//   chat->YmLoginChat("alice", password);  // loginCb(0, "alice") when the service answers
//
// The service calls the handlers (OnLogin, OnRecvMessage, ...) on the main thread from its
// delivery timer; scripts may call them too. A callback slot that is unset is skipped. The
// service holds the receiver by engine reference: a destroyed YmChat receives nothing, and the
// component of the latest YmInit is the receiver.
//
// The bridge knows three of the service's numbers: error code 0 (success), 7 (already logged
// in, reported to scripts as a successful login) and body type 5 (voice message).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/object.h"
#include "net/ym_start_send_data.h"
#include "platform/chat/chat_listeners.h"

namespace moon::net {

namespace chat = platform::chat;

class YmChat : public engine::Behaviour,
               public chat::LoginListener,
               public chat::MessageListener,
               public chat::ChatRoomListener,
               public chat::AudioPlayListener,
               public chat::LocationListener,
               public chat::DownloadListener {
public:
    // ---- script callback slots ----
    std::function<void(int32_t, std::string)> loginCb;           // (error code, user id)
    std::function<void()> logoutCb;
    std::function<void(int32_t, std::string)> enterRoomCb;       // (error code, room id)
    std::function<void(int32_t, uint64_t)> readySendAudioCb;     // (result code, request id)
    std::function<void(std::shared_ptr<YmStartSendData>)> beginSendAudioCb;
    std::function<void(int32_t, uint64_t)> sendAudioStatusCb;    // (error code, request id)
    std::function<void(uint64_t, std::string, std::string, int32_t)> recvMsgCb;  // (id, text, extra, duration)
    std::function<void(int32_t, uint64_t, std::string)> downAudioCb;  // (error code, request id, path)
    std::function<void()> playAudioComplete;  // never invoked: playback completion is only logged

    // ---- operations ----
    // Registers this component for the login, message, chat-room, audio-playback, location
    // and download notifications, in that order, then initialises the service in zone 0.
    void YmInit(const std::string& appKey, const std::string& strSecrect);
    // Logs in with an empty token. Answered 7 (already logged in): loginCb(0, account) at once.
    void YmLoginChat(const std::string& account, const std::string& password);
    void YmEnterRoom(const std::string& roomId);
    // Starts recording for recvId (chatType 1 private, 2 room); readySendAudioCb(code, id)
    // runs exactly once before this returns, whatever the service answered.
    void YmReadySendAudioMsg(const std::string& recvId, int32_t chatType);
    void YmCancleAudioMessage();
    // Stops the recording and sends it with param as its extra text; the service's code.
    int32_t YmBeginSendAudioMsg(const std::string& param);
    int32_t YmDownloadAudioFile(uint64_t iRequestID, const std::string& strSavePath);
    void YmStartPlayAudio(const std::string& audioPath);
    void YmStopPlayAudio();
    void YmSetVolume(float volume);
    void YmLogout();

    // ---- notifications (forwarded, logged or ignored) ----
    void OnLogin(chat::ChatCode errorcode, const std::string& userId) override;
    void OnLogout() override;
    void OnKickOff() override {}
    void OnGetContact(std::shared_ptr<chat::IdList>) override {}
    void OnGetUserInfo(chat::ChatCode code, const std::string& userId, const std::string& userInfo) override;
    void OnQueryUserStatus(chat::ChatCode code, const std::string& userId, chat::UserStatus status) override;
    void OnBlockUser(chat::ChatCode, const std::string&, bool) override {}
    void OnUnBlockAllUser(chat::ChatCode) override {}
    void OnGetBlockUsers(chat::ChatCode, std::shared_ptr<chat::IdList>) override {}
    void OnAccusationResultNotify(int32_t, const std::string&, uint32_t) override {}

    void OnQueryHistoryMessage(chat::ChatCode, const std::string&, int32_t, std::shared_ptr<chat::MessageList>) override {}
    void OnStartSendAudioMessage(uint64_t requestId, chat::ChatCode errorcode, const std::string& text,
                                 const std::string& audioPath, int32_t audioTime) override;
    void OnStopAudioSpeechStatus(chat::ChatCode, uint64_t, const std::string&, int32_t, int32_t, const std::string&,
                                 const std::string&) override {}
    void OnRecvMessage(std::shared_ptr<chat::ChatMessage> message) override;
    void OnRecvNewMessage(chat::ChatType, const std::string&) override {}
    void OnTranslateTextComplete(chat::ChatCode, uint32_t, const std::string&, const std::string&,
                                 const std::string&) override {}
    void OnSendMessageStatus(uint64_t, chat::ChatCode, uint32_t, bool, int32_t, uint64_t) override {}
    void OnSendAudioMessageStatus(uint64_t requestId, chat::ChatCode errorcode, const std::string& text,
                                  const std::string& audioPath, int32_t audioTime, uint32_t sendTime, bool isForbidRoom,
                                  int32_t reasonType, uint64_t forbidEndTime) override;
    void OnQueryRoomHistoryMessageFromServer(chat::ChatCode, const std::string&, int32_t,
                                             std::shared_ptr<chat::MessageList>) override {}
    void OnGetRecognizeSpeechText(chat::ChatCode, uint64_t, const std::string&) override {}
    void OnGetForbiddenSpeakInfo(chat::ChatCode errorcode, std::shared_ptr<chat::ForbiddenSpeakList> list) override;
    void OnRecordVolumeChange(int32_t) override {}

    void OnJoinRoom(chat::ChatCode errorcode, const std::string& roomId) override;
    void OnLeaveRoom(chat::ChatCode, const std::string&) override {}
    void OnUserJoinChatRoom(const std::string&, const std::string&) override {}
    void OnUserLeaveChatRoom(const std::string&, const std::string&) override {}
    void OnLeaveAllRooms(chat::ChatCode) override {}
    void OnGetRoomMemberCount(chat::ChatCode, const std::string&, uint32_t) override {}

    void OnPlayCompletion(chat::ChatCode errorcode, const std::string& path) override;
    void OnGetMicrophoneStatus(int32_t) override {}

    void OnUpdateLocation(chat::ChatCode, double, double) override {}
    void OnGetNearbyObjects(chat::ChatCode, std::shared_ptr<chat::IdList>, uint32_t, uint32_t) override {}
    void OnGetDistance(chat::ChatCode, const std::string&, uint32_t) override {}

    void OnDownload(chat::ChatCode errorcode, std::shared_ptr<chat::ChatMessage> message,
                    const std::string& savePath) override;
    void OnDownloadByUrl(chat::ChatCode, const std::string&, const std::string&, int32_t) override {}
};

}  // namespace moon::net
