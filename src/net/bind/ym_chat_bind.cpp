// YmChat as scripts see it: a component with its operations, the 35 notification handlers
// (callable like the operations) and nine callback slots; and its two plain records.
#include "net/bind/ym_chat_bind.h"

#include "net/ym_chat.h"
#include "net/ym_custom_message.h"
#include "net/ym_start_send_data.h"
#include "vellum/registry.h"

namespace moon::net {

// Publishes the chat bridge to scripts by giving the registry a script name and a C++ member
// address for each entry. Each of the three functions describes its classes in one chained
// expression and keeps no state of its own; whatever is registered ends up in the Registry passed
// in. Operations and notification handlers go in as functions, while callback slots and record
// fields go in as variables. YmChat gets no constructor entry here, unlike the two records, which
// scripts create through "New". The quoted names are what scripts use, so their spelling,
// "YmCancleAudioMessage" included, is part of the script interface.
void bindYmChat(vellum::Registry& r) {
    using C = YmChat;
    r.defineClass<C>("YmChat")
        .function("YmInit", &C::YmInit)
        .function("YmLoginChat", &C::YmLoginChat)
        .function("YmEnterRoom", &C::YmEnterRoom)
        .function("YmReadySendAudioMsg", &C::YmReadySendAudioMsg)
        .function("YmCancleAudioMessage", &C::YmCancleAudioMessage)
        .function("YmBeginSendAudioMsg", &C::YmBeginSendAudioMsg)
        .function("YmDownloadAudioFile", &C::YmDownloadAudioFile)
        .function("YmStartPlayAudio", &C::YmStartPlayAudio)
        .function("YmStopPlayAudio", &C::YmStopPlayAudio)
        .function("YmSetVolume", &C::YmSetVolume)
        .function("YmLogout", &C::YmLogout)
        .function("OnLogin", &C::OnLogin)
        .function("OnLogout", &C::OnLogout)
        .function("OnQueryHistoryMessage", &C::OnQueryHistoryMessage)
        .function("OnStartSendAudioMessage", &C::OnStartSendAudioMessage)
        .function("OnStopAudioSpeechStatus", &C::OnStopAudioSpeechStatus)
        .function("OnRecvMessage", &C::OnRecvMessage)
        .function("OnRecvNewMessage", &C::OnRecvNewMessage)
        .function("OnTranslateTextComplete", &C::OnTranslateTextComplete)
        .function("OnDownload", &C::OnDownload)
        .function("OnDownloadByUrl", &C::OnDownloadByUrl)
        .function("OnGetForbiddenSpeakInfo", &C::OnGetForbiddenSpeakInfo)
        .function("OnJoinRoom", &C::OnJoinRoom)
        .function("OnLeaveRoom", &C::OnLeaveRoom)
        .function("OnUserJoinChatRoom", &C::OnUserJoinChatRoom)
        .function("OnUserLeaveChatRoom", &C::OnUserLeaveChatRoom)
        .function("OnAccusationResultNotify", &C::OnAccusationResultNotify)
        .function("OnPlayCompletion", &C::OnPlayCompletion)
        .function("OnGetMicrophoneStatus", &C::OnGetMicrophoneStatus)
        .function("OnGetContact", &C::OnGetContact)
        .function("OnGetUserInfo", &C::OnGetUserInfo)
        .function("OnQueryUserStatus", &C::OnQueryUserStatus)
        .function("OnUpdateLocation", &C::OnUpdateLocation)
        .function("OnGetNearbyObjects", &C::OnGetNearbyObjects)
        .function("OnKickOff", &C::OnKickOff)
        .function("OnSendMessageStatus", &C::OnSendMessageStatus)
        .function("OnSendAudioMessageStatus", &C::OnSendAudioMessageStatus)
        .function("OnQueryRoomHistoryMessageFromServer", &C::OnQueryRoomHistoryMessageFromServer)
        .function("OnGetRecognizeSpeechText", &C::OnGetRecognizeSpeechText)
        .function("OnBlockUser", &C::OnBlockUser)
        .function("OnUnBlockAllUser", &C::OnUnBlockAllUser)
        .function("OnGetBlockUsers", &C::OnGetBlockUsers)
        .function("OnRecordVolumeChange", &C::OnRecordVolumeChange)
        .function("OnLeaveAllRooms", &C::OnLeaveAllRooms)
        .function("OnGetRoomMemberCount", &C::OnGetRoomMemberCount)
        .function("OnGetDistance", &C::OnGetDistance)
        .variable("loginCb", &C::loginCb)
        .variable("logoutCb", &C::logoutCb)
        .variable("enterRoomCb", &C::enterRoomCb)
        .variable("readySendAudioCb", &C::readySendAudioCb)
        .variable("beginSendAudioCb", &C::beginSendAudioCb)
        .variable("sendAudioStatusCb", &C::sendAudioStatusCb)
        .variable("recvMsgCb", &C::recvMsgCb)
        .variable("downAudioCb", &C::downAudioCb)
        .variable("playAudioComplete", &C::playAudioComplete);
}

// Registers a record of data only: a constructor and five fields, with no functions.
void bindYmStartSendData(vellum::Registry& r) {
    using D = YmStartSendData;
    // The compiler checks that each member exists, but not that the string beside it matches. A
    // renamed member fails to build, whereas a changed string builds and shows up only in the
    // scripts that use the old name.
    r.defineClass<D>("YmStartSendData")
        .constructor("New")
        .variable("requestID", &D::requestID)
        .variable("errorcode", &D::errorcode)
        .variable("strText", &D::strText)
        .variable("strAudioPath", &D::strAudioPath)
        .variable("duration", &D::duration);
}

// Registers two classes: the message itself, with its fields and its Write, getBytes and Read
// functions, and the type of its bw field. Keep the two together, since bw is exposed as a
// variable and its value needs a class of its own on the script side.
void bindYmCustomMessage(vellum::Registry& r) {
    using M = YmCustomMessage;
    // When a field is added to YmCustomMessage, it becomes visible to scripts only through a
    // further variable entry in this chain.
    r.defineClass<M>("YmCustomMessage")
        .constructor("New")
        .function("Write", &M::Write)
        .function("getBytes", &M::getBytes)
        .function("Read", &M::Read)
        .variable("chatChannel", &M::chatChannel)
        .variable("accountId", &M::accountId)
        .variable("sendName", &M::sendName)
        .variable("vipLv", &M::vipLv)
        .variable("guildName", &M::guildName)
        .variable("teamId", &M::teamId)
        .variable("errorState", &M::errorState)
        .variable("bw", &M::bw);
    // bw's value: opaque, with no members and no constructor.
    r.defineClass<YmCustomMessageWriter>("YmCustomMessage.Writer");
}

}  // namespace moon::net
