// Records the chat service hands to its receivers. The service shares them (shared_ptr); a
// receiver may keep one as long as it likes, and none changes after it was delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/chat/chat_codes.h"

namespace moon::platform::chat {

// A received message. Which fields are meaningful depends on bodyType:
//   Text    text
//   Custom  customData
//   Image   fileName (the image's name), fileSize, width, height
//   File    fileName, fileSize, extra
//   Voice   text (the recognised speech), extra (the sender's extra text), duration in whole
//           seconds; the recording itself stays with the service until downloaded
struct ChatMessage {
    uint64_t requestId = 0;  // unique per message; downloads name voice messages by it
    std::string senderId;
    std::string receiverId;  // the user id (private chat) or the room id (room chat)
    ChatType chatType = ChatType::Unknown;
    BodyType bodyType = BodyType::Unknown;
    uint32_t createTime = 0;  // whole seconds of the engine clock when the service got it
    std::string text;
    std::string extra;
    std::vector<uint8_t> customData;
    std::string fileName;
    uint64_t fileSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t duration = 0;
};

struct MessageList {
    std::vector<std::shared_ptr<ChatMessage>> messages;
};

struct IdList {
    std::vector<std::string> ids;
};

// One speaking ban of the logged-in user.
struct ForbiddenSpeakInfo {
    std::string channelId;    // the room (or channel) the ban applies to
    bool isForbidRoom = false;  // the whole room, not only voice
    int32_t reasonType = 0;   // the server's reason code
    uint64_t endTime = 0;     // when the ban ends, in seconds since 1970
};

struct ForbiddenSpeakList {
    std::vector<ForbiddenSpeakInfo> entries;
};

}  // namespace moon::platform::chat
