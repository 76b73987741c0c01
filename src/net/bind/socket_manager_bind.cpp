// Script registration of SocketManager, and the adapter that makes the script table given to
// setup the service's message table.
#include "net/bind/socket_manager_bind.h"

#include "net/socket_manager.h"
#include "vellum/call.h"
#include "vellum/refs.h"
#include "vellum/registry.h"

namespace moon::net {
namespace {

// Writes each message into the script table by raw integer keys on the running script thread,
// leaving the stack as found. The reference is released when setup replaces the table.
class ScriptMessageTable final : public MessageTable, private vellum::ScriptTableRef {
public:
    explicit ScriptMessageTable(vellum::ScriptTableRef table) : ScriptTableRef(std::move(table)) {}

    void store(std::span<const uint8_t> message) override {
        vellum::detail::Context& c = vellum::detail::liveContext(cell_ ? cell_->core : nullptr);
        lua_State* L = c.current ? c.current : c.L;
        vellum::detail::TopGuard guard(L);
        push(L);
        for (size_t i = 0; i < message.size(); ++i) {
            lua_pushinteger(L, message[i]);
            lua_rawseti(L, -2, int(i + 1));
        }
    }
};

void setup(vellum::ScriptTableRef recv) {
    SocketManager::setup(recv ? std::make_shared<ScriptMessageTable>(std::move(recv)) : nullptr);
}

}  // namespace

void bindSocketManager(vellum::Registry& r) {
    using S = SocketManager;
    r.defineClass<S>("SocketManager")
        .constructor("New")
        .function("getBufSend", &S::getBufSend)
        .function("threadRun", &S::threadRun)
        .function("init", &S::init)
        .function("setup", &setup)
        .function("destroy", &S::destroy)
        .function("connect", &S::connect)
        .function("close", &S::close)
        .function("send", &S::send)
        .function("update", &S::update)
        .variable("onConnect", &S::onConnect)
        .variable("onDisconnect", &S::onDisconnect)
        .variable("onRecv", &S::onRecv);
}

}  // namespace moon::net
