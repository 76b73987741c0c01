// The six receiver interfaces of the chat service. A receiver registers for each interface
// separately (ChatService::setLoginListener and so on); the service calls them on the main
// thread only, from its delivery timer, one notification at a time. Every method does nothing
// unless overridden.
//
//   LoginListener      the session: login, logout, being kicked off; users, contacts, blocks
//   MessageListener    sending and receiving messages, voice messages, history, bans
//   ChatRoomListener   rooms joined and left, members coming and going
//   AudioPlayListener  playback of voice files, the microphone
//   LocationListener   location updates and neighbours
//   DownloadListener   voice files fetched to a local path
//
// Records (ChatMessage, lists) are shared with the receiver and never change afterwards; a
// notification about an unknown message carries none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/chat/chat_codes.h"
#include "platform/chat/chat_records.h"

namespace moon::platform::chat {

class LoginListener {
public:
    virtual ~LoginListener() = default;
    // The outcome of login (userId is the one given to login).
    virtual void OnLogin(ChatCode errorcode, const std::string& userId) {}
    virtual void OnLogout() {}
    // Another device logged in as the same user; the session is over.
    virtual void OnKickOff() {}
    virtual void OnGetContact(std::shared_ptr<IdList> contacts) {}
    // The user's profile as JSON text ("{}" when there is none).
    virtual void OnGetUserInfo(ChatCode code, const std::string& userId, const std::string& userInfo) {}
    virtual void OnQueryUserStatus(ChatCode code, const std::string& userId, UserStatus status) {}
    virtual void OnBlockUser(ChatCode errorcode, const std::string& userId, bool block) {}
    virtual void OnUnBlockAllUser(ChatCode errorcode) {}
    virtual void OnGetBlockUsers(ChatCode errorcode, std::shared_ptr<IdList> users) {}
    virtual void OnAccusationResultNotify(int32_t result, const std::string& userId, uint32_t accusationTime) {}
};

class MessageListener {
public:
    virtual ~MessageListener() = default;
    virtual void OnQueryHistoryMessage(ChatCode errorcode, const std::string& targetId, int32_t remain,
                                       std::shared_ptr<MessageList> messages) {}
    // An own voice message has started sending (after stopAndSendAudioMessage).
    virtual void OnStartSendAudioMessage(uint64_t requestId, ChatCode errorcode, const std::string& text,
                                         const std::string& audioPath, int32_t audioTime) {}
    virtual void OnStopAudioSpeechStatus(ChatCode errorcode, uint64_t requestId, const std::string& downloadUrl,
                                         int32_t audioTime, int32_t audioSize, const std::string& localPath,
                                         const std::string& text) {}
    virtual void OnRecvMessage(std::shared_ptr<ChatMessage> message) {}
    virtual void OnRecvNewMessage(ChatType chatType, const std::string& targetId) {}
    virtual void OnTranslateTextComplete(ChatCode errorcode, uint32_t requestId, const std::string& text,
                                         const std::string& srcLanguage, const std::string& destLanguage) {}
    virtual void OnSendMessageStatus(uint64_t requestId, ChatCode errorcode, uint32_t sendTime, bool isForbidRoom,
                                     int32_t reasonType, uint64_t forbidEndTime) {}
    // The final outcome of an own voice message. sendTime is in whole seconds of the engine
    // clock; the ban fields are set when a speaking ban refused it.
    virtual void OnSendAudioMessageStatus(uint64_t requestId, ChatCode errorcode, const std::string& text,
                                          const std::string& audioPath, int32_t audioTime, uint32_t sendTime,
                                          bool isForbidRoom, int32_t reasonType, uint64_t forbidEndTime) {}
    virtual void OnQueryRoomHistoryMessageFromServer(ChatCode errorcode, const std::string& roomId, int32_t remain,
                                                     std::shared_ptr<MessageList> messages) {}
    virtual void OnGetRecognizeSpeechText(ChatCode errorcode, uint64_t requestId, const std::string& text) {}
    // The logged-in user's speaking bans.
    virtual void OnGetForbiddenSpeakInfo(ChatCode errorcode, std::shared_ptr<ForbiddenSpeakList> list) {}
    virtual void OnRecordVolumeChange(int32_t volume) {}
};

class ChatRoomListener {
public:
    virtual ~ChatRoomListener() = default;
    virtual void OnJoinRoom(ChatCode errorcode, const std::string& roomId) {}
    virtual void OnLeaveRoom(ChatCode errorcode, const std::string& roomId) {}
    virtual void OnUserJoinChatRoom(const std::string& roomId, const std::string& userId) {}
    virtual void OnUserLeaveChatRoom(const std::string& roomId, const std::string& userId) {}
    virtual void OnLeaveAllRooms(ChatCode errorcode) {}
    virtual void OnGetRoomMemberCount(ChatCode errorcode, const std::string& roomId, uint32_t count) {}
};

class AudioPlayListener {
public:
    virtual ~AudioPlayListener() = default;
    // Playback of path ended on its own (Success) or could not run (a failure code). A
    // playback ended by stopPlayAudio or by a new startPlayAudio reports nothing.
    virtual void OnPlayCompletion(ChatCode errorcode, const std::string& path) {}
    virtual void OnGetMicrophoneStatus(int32_t status) {}
};

class LocationListener {
public:
    virtual ~LocationListener() = default;
    virtual void OnUpdateLocation(ChatCode errorcode, double longitude, double latitude) {}
    virtual void OnGetNearbyObjects(ChatCode errorcode, std::shared_ptr<IdList> neighbours, uint32_t startDistance,
                                    uint32_t endDistance) {}
    virtual void OnGetDistance(ChatCode errorcode, const std::string& userId, uint32_t distance) {}
};

class DownloadListener {
public:
    virtual ~DownloadListener() = default;
    // The voice file of message was written to savePath (Success) or not (a failure code).
    // message is none when the request id named no voice message.
    virtual void OnDownload(ChatCode errorcode, std::shared_ptr<ChatMessage> message, const std::string& savePath) {}
    virtual void OnDownloadByUrl(ChatCode errorcode, const std::string& fromUrl, const std::string& savePath,
                                 int32_t audioTime) {}
};

}  // namespace moon::platform::chat
