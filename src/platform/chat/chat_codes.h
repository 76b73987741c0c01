// The chat service's numbers: error codes, user statuses, chat types and message body types.
// Every value has a name; notifications and results carry the numbers, and logs print the
// names (codeName, statusName). A number outside an enumeration prints as its decimal text,
// since callers may pass any number through.
#pragma once

#include <cstdint>
#include <string>

namespace moon::platform::chat {

// Results of calls and codes carried by notifications.
enum class ChatCode : int32_t {
    Success = 0,
    NotInit = 1,           // init has not been called
    NotLogin = 2,          // the call needs a logged-in user
    ParamInvalid = 3,      // an empty id, an unknown chat type, a bad volume
    TimeOut = 4,           // the server did not answer in time
    StatusError = 5,       // the call does not fit the current state
    NetError = 6,          // the server cannot be reached
    AlreadyLogin = 7,      // login while logged in (or while a login is pending)
    ServerError = 8,       // the server refused the request
    LoginInvalid = 9,      // user id, password or token refused
    UserNotExist = 10,     // no such user
    RoomNotJoined = 11,    // the user is not in that room
    Forbidden = 12,        // the user is banned from speaking there
    IsRecording = 13,      // a recording is already running
    NotRecording = 14,     // no recording to stop or cancel
    RecordFailed = 15,     // the recording input cannot be read as audio
    FileNotExist = 16,     // a file to read does not exist
    FileReadFailed = 17,   // a file exists but cannot be read
    FileWriteFailed = 18,  // a file or its directory cannot be written or made
    AudioFormatError = 19, // a file is not a PCM WAV recording
    MessageNotFound = 20,  // no voice message with that request id
    PlayFailed = 21,       // playback could not start
};

// A user's presence, as answered by queryUserStatus.
enum class UserStatus : int32_t {
    Online = 0,
    Offline = 1,
    Hidden = 2,  // online but shown as offline
};

// Whom a message goes to.
enum class ChatType : int32_t {
    Unknown = 0,
    PrivateChat = 1,  // to one user
    RoomChat = 2,     // to a chat room
};

// What a message holds.
enum class BodyType : int32_t {
    Unknown = 0,
    Text = 1,
    Custom = 2,  // application bytes
    Image = 3,
    File = 4,
    Voice = 5,
};

// "Success", "AlreadyLogin", ...; the decimal number for any other value.
std::string codeName(ChatCode code);
std::string statusName(UserStatus status);

}  // namespace moon::platform::chat
