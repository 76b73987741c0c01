// Names of the chat service's numbers.
#include "platform/chat/chat_codes.h"

namespace moon::platform::chat {

// Gives chat codes and user statuses readable names for logs. A listed value returns from inside
// its switch; any other falls out of it to the decimal text. The switches have no default, so a
// compiler that warns about unhandled enumerators can point out a new one that lacks its case.
std::string codeName(ChatCode code) {
    switch (code) {
        case ChatCode::Success: return "Success";
        case ChatCode::NotInit: return "NotInit";
        case ChatCode::NotLogin: return "NotLogin";
        case ChatCode::ParamInvalid: return "ParamInvalid";
        case ChatCode::TimeOut: return "TimeOut";
        case ChatCode::StatusError: return "StatusError";
        case ChatCode::NetError: return "NetError";
        case ChatCode::AlreadyLogin: return "AlreadyLogin";
        case ChatCode::ServerError: return "ServerError";
        case ChatCode::LoginInvalid: return "LoginInvalid";
        case ChatCode::UserNotExist: return "UserNotExist";
        case ChatCode::RoomNotJoined: return "RoomNotJoined";
        case ChatCode::Forbidden: return "Forbidden";
        case ChatCode::IsRecording: return "IsRecording";
        case ChatCode::NotRecording: return "NotRecording";
        case ChatCode::RecordFailed: return "RecordFailed";
        case ChatCode::FileNotExist: return "FileNotExist";
        case ChatCode::FileReadFailed: return "FileReadFailed";
        case ChatCode::FileWriteFailed: return "FileWriteFailed";
        case ChatCode::AudioFormatError: return "AudioFormatError";
        case ChatCode::MessageNotFound: return "MessageNotFound";
        case ChatCode::PlayFailed: return "PlayFailed";
    }
    // ChatCode has int32_t as its fixed underlying type, so any such number may be cast to it: 99
    // prints as "99" and -1 as "-1".
    return std::to_string(static_cast<int32_t>(code));
}

std::string statusName(UserStatus status) {
    switch (status) {
        case UserStatus::Online: return "Online";
        case UserStatus::Offline: return "Offline";
        case UserStatus::Hidden: return "Hidden";
    }
    // The listed statuses end at 2, so a status of 3 prints as "3".
    return std::to_string(static_cast<int32_t>(status));
}

}  // namespace moon::platform::chat
