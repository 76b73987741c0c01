// Script registration of SocketManager, and the adapter that makes the script table given to
// setup the service's message table.
#include "net/bind/socket_manager_bind.h"

#include "net/socket_manager.h"
#include "vellum/refs.h"
#include "vellum/registry.h"

namespace moon::net {
namespace {

// The script table given to setup as the service's message table; the reference is released
// when setup replaces the table.
class ScriptMessageTable final : public MessageTable {
public:
    explicit ScriptMessageTable(vellum::ScriptTableRef table) : table_(std::move(table)) {}
    void store(std::span<const uint8_t> message) override { table_.SetBytes(message); }

private:
    vellum::ScriptTableRef table_;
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
        .variable("onConnect", &S::callbacks().onConnect)
        .variable("onDisconnect", &S::callbacks().onDisconnect)
        .variable("onRecv", &S::callbacks().onRecv);
}

}  // namespace moon::net
