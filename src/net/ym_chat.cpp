// The chat bridge: one service call per operation; notifications forwarded, logged or ignored.
#include "net/ym_chat.h"

#include <string>

#include "engine/log.h"
#include "platform/chat/chat_service.h"

namespace moon::net {

using chat::ChatCode;
using chat::ChatService;

namespace {
// The two service numbers the bridge acts on.
constexpr ChatCode kAlreadyLoggedIn = ChatCode(7);
constexpr chat::BodyType kVoiceMessage = chat::BodyType(5);
// Ties the two literals to the service's enumerators, so a renumbering there stops the build
// instead of quietly breaking the login shortcut and the voice filter.
static_assert(kAlreadyLoggedIn == ChatCode::AlreadyLogin && kVoiceMessage == chat::BodyType::Voice);
}  // namespace

// All six listeners are registered before init, so a notification raised from init onwards finds
// its receiver.
void YmChat::YmInit(const std::string& appKey, const std::string& strSecrect) {
    ChatService::setLoginListener(this, this);
    ChatService::setMessageListener(this, this);
    ChatService::setChatRoomListener(this, this);
    ChatService::setAudioPlayListener(this, this);
    ChatService::setLocationListener(this, this);
    ChatService::setDownloadListener(this, this);
    ChatService::init(appKey, strSecrect, 0);
}

// Only the already-logged-in answer is acted on; any other returned code is dropped here, and
// scripts then depend on the OnLogin notification. The shortcut goes through OnLogin too, so
// loginCb may run before this returns and has to be set beforehand.
void YmChat::YmLoginChat(const std::string& account, const std::string& password) {
    if (ChatService::login(account, password, "") == kAlreadyLoggedIn) OnLogin(ChatCode::Success, account);
}

void YmChat::YmEnterRoom(const std::string& roomId) { ChatService::joinChatRoom(roomId); }

// The callback is the only way out for the code and the request id, as nothing is returned.
// chatType is cast without a range check, so the number reaches the service as given.
void YmChat::YmReadySendAudioMsg(const std::string& recvId, int32_t chatType) {
    chat::AudioRequest r = ChatService::startRecordAudioMessage(recvId, chat::ChatType(chatType));
    if (readySendAudioCb) readySendAudioCb(int32_t(r.code), r.requestId);
}

void YmChat::YmCancleAudioMessage() { ChatService::cancleAudioMessage(); }

// The returned code answers this call only. The codes given to beginSendAudioCb and
// sendAudioStatusCb come separately, through the notifications.
int32_t YmChat::YmBeginSendAudioMsg(const std::string& param) {
    return int32_t(ChatService::stopAndSendAudioMessage(param));
}

// As with sending, this is the answer to the request; the code for the download itself reaches
// scripts through OnDownload and downAudioCb.
int32_t YmChat::YmDownloadAudioFile(uint64_t iRequestID, const std::string& strSavePath) {
    return int32_t(ChatService::downloadAudioFile(iRequestID, strSavePath));
}

void YmChat::YmStartPlayAudio(const std::string& audioPath) { ChatService::startPlayAudio(audioPath); }
void YmChat::YmStopPlayAudio() { ChatService::stopPlayAudio(); }
void YmChat::YmSetVolume(float volume) { ChatService::setVolume(volume); }
void YmChat::YmLogout() { ChatService::logout(); }

// Reached from the service and from YmLoginChat, so a script can't tell a fresh login from an
// existing one: both arrive as code 0.
void YmChat::OnLogin(ChatCode errorcode, const std::string& userId) {
    if (loginCb) loginCb(int32_t(errorcode), userId);
}

void YmChat::OnLogout() {
    if (logoutCb) logoutCb();
}

void YmChat::OnStartSendAudioMessage(uint64_t requestId, ChatCode errorcode, const std::string& text,
                                     const std::string& audioPath, int32_t audioTime) {
    // Checked first so that no record is allocated when nobody listens.
    if (!beginSendAudioCb) return;
    auto data = std::make_shared<YmStartSendData>();
    data->requestID = requestId;
    data->errorcode = int32_t(errorcode);
    data->strText = text;
    data->strAudioPath = audioPath;
    data->duration = audioTime;
    // The bridge gives up its reference here; the record lives as long as the script holds on to
    // it.
    beginSendAudioCb(std::move(data));
}

// The notification has the id first, the callback has the code first. Text, path, times and the
// speaking-ban details are not passed on.
void YmChat::OnSendAudioMessageStatus(uint64_t requestId, ChatCode errorcode, const std::string&, const std::string&,
                                      int32_t, uint32_t, bool, int32_t, uint64_t) {
    if (sendAudioStatusCb) sendAudioStatusCb(int32_t(errorcode), requestId);
}

void YmChat::OnRecvMessage(std::shared_ptr<chat::ChatMessage> message) {
    // A message of another body type, such as plain text, is dropped without a log line.
    if (!message || message->bodyType != kVoiceMessage) return;
    if (recvMsgCb) recvMsgCb(message->requestId, message->text, message->extra, message->duration);
}

// Without a message the callback still runs, with request id 0, so the error code and path are not
// lost. Scripts should not take that 0 for the id of a request they made.
void YmChat::OnDownload(ChatCode errorcode, std::shared_ptr<chat::ChatMessage> message, const std::string& savePath) {
    if (downAudioCb) downAudioCb(int32_t(errorcode), message ? message->requestId : 0, savePath);
}

void YmChat::OnJoinRoom(ChatCode errorcode, const std::string& roomId) {
    if (enterRoomCb) enterRoomCb(int32_t(errorcode), roomId);
}

void YmChat::OnPlayCompletion(ChatCode errorcode, const std::string&) {
    engine::logInfo("play audio done errorcode:" + chat::codeName(errorcode));
}

// A null list logs nothing, not even the code. Otherwise one summary line is followed by one line
// per entry: two entries give three lines, an empty list gives just the summary with 0.
void YmChat::OnGetForbiddenSpeakInfo(ChatCode errorcode, std::shared_ptr<chat::ForbiddenSpeakList> list) {
    if (!list) return;
    engine::logInfo("OnGetForbiddenSpeakInfo:" + chat::codeName(errorcode) + "," + std::to_string(list->entries.size()));
    for (const chat::ForbiddenSpeakInfo& e : list->entries) {
        // The flag is spelled out because std::to_string would print a bool as 1 or 0.
        engine::logInfo("jinyan:" + e.channelId + "," + (e.isForbidRoom ? "True" : "False") + "," +
                        std::to_string(e.reasonType) + "," + std::to_string(e.endTime));
    }
}

// The user id is left out of the log line, so the user can be told only from what userInfo
// contains.
void YmChat::OnGetUserInfo(ChatCode code, const std::string&, const std::string& userInfo) {
    engine::logInfo("OnGetUserInfo code:" + chat::codeName(code) + " userInfo: " + userInfo);
}

// Ends in the log; no callback slot receives the status.
void YmChat::OnQueryUserStatus(ChatCode code, const std::string& userId, chat::UserStatus status) {
    engine::logInfo("OnQueryUserStatus code:" + chat::codeName(code) + " userID: " + userId +
                    " status:" + chat::statusName(status));
}

}  // namespace moon::net
