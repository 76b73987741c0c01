// Script registration of the chat bridge: YmChat, YmStartSendData, YmCustomMessage.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::net {
void bindYmChat(vellum::Registry& r);
void bindYmStartSendData(vellum::Registry& r);
void bindYmCustomMessage(vellum::Registry& r);
}  // namespace moon::net
