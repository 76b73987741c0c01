// The chat bridge from LuaJIT: YmCustomMessage Write + Read round trips of a typical record;
// voice-message notifications through YmChat to a script callback, against the binding layer's
// host-to-script callback with the same arguments; and the whole road from a peer through the
// simulator's queue and timer, against the binding layer's one-integer callback.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/bind/engine_bind.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/player_loop.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "net/bind/ym_chat_bind.h"
#include "net/ym_chat.h"
#include "platform/chat/chat_control.h"
#include "platform/chat/chat_service.h"
#include "vellum/registry.h"
#include "vellum/state.h"

namespace vellum = moon::vellum;
namespace chat = moon::platform::chat;

namespace {

constexpr int kLoop = 1000;

std::unique_ptr<vellum::ScriptState> makeState() {
    moon::engine::Log::setConsole(false);
    auto s = std::make_unique<vellum::ScriptState>();
    auto& r = s->registry();
    moon::engine::bindEngineObjects(r);
    moon::net::bindYmChat(r);
    moon::net::bindYmStartSendData(r);
    moon::net::bindYmCustomMessage(r);
    r.defineCallback<void(int)>("System.Action_int");
    r.defineCallback<void(uint64_t, std::string, std::string, int)>("System.Action_ulong_string_string_int");
    return s;
}

int compile(lua_State* L, const char* src) {
    if (luaL_loadstring(L, src) != 0) return LUA_NOREF;
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void BM_CustomMessageRoundTrip(benchmark::State& st) {
    auto s = makeState();
    s->DoString(R"(
        out = YmCustomMessage.New()
        out.chatChannel, out.vipLv = 2, 7
        out.accountId, out.sendName = "1000234567", "\229\133\137\230\152\142\231\142\169\229\174\182"
        out.guildName, out.teamId = "Knights of the Round Table", "team-42"
        back = YmCustomMessage.New()
    )", "bench");
    lua_State* L = s->L();
    int chunk = compile(L, "local out, back = out, back for i = 1, 1000 do back:Read(out:Write()) end");
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            st.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    s->DoString("assert(not back.errorState and back.teamId == 'team-42')", "check");
    st.counters["round_trips_per_second"] =
        benchmark::Counter(double(st.iterations()) * kLoop, benchmark::Counter::kIsRate);
}

// A one-second 8 kHz 16-bit mono WAV of silence.
std::vector<uint8_t> silentWav(uint32_t dataBytes) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    u32(36 + dataBytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    w.resize(w.size() + dataBytes);
    return w;
}

// A chat component whose recvMsgCb is a script function, on a fresh engine world.
struct ChatScript {
    std::unique_ptr<vellum::ScriptState> state = makeState();
    moon::net::YmChat* ym = moon::engine::GameObject::Create("chat")->AddComponent<moon::net::YmChat>();
    ChatScript() {
        state->Push(ym);
        lua_setglobal(state->L(), "chat");
        state->DoString("total = 0; chat.recvMsgCb = function(id, text, extra, duration) total = total + duration end",
                        "bench");
    }
};

std::shared_ptr<chat::ChatMessage> voiceMessage() {
    auto msg = std::make_shared<chat::ChatMessage>();
    msg->requestId = 123456789;
    msg->bodyType = chat::BodyType::Voice;
    msg->text = "recognised";
    msg->extra = "extra";
    msg->duration = 3;
    return msg;
}

// A voice-message notification as the chat service delivers it (its receiver call), through
// YmChat to the script's recvMsgCb(id, text, extra, duration).
void BM_Notification(benchmark::State& st) {
    moon::engine::PlayerLoop::shutdown();
    {
        ChatScript s;
        auto msg = voiceMessage();
        chat::MessageListener* receiver = s.ym;
        for (auto _ : st) {
            for (int i = 0; i < kLoop; ++i) receiver->OnRecvMessage(msg);
        }
        st.SetItemsProcessed(st.iterations() * kLoop);
    }
    moon::engine::PlayerLoop::shutdown();
}

// The binding layer's host-to-script callback with the same four arguments, called directly.
void BM_Notification_Baseline(benchmark::State& st) {
    auto s = makeState();
    s->DoString("total = 0; function onRecv(id, text, extra, duration) total = total + duration end", "bench");
    lua_State* L = s->L();
    lua_getglobal(L, "onRecv");
    auto cb = s->To<std::function<void(uint64_t, std::string, std::string, int)>>(-1);
    lua_pop(L, 1);
    auto msg = voiceMessage();
    for (auto _ : st) {
        for (int i = 0; i < kLoop; ++i) cb(msg->requestId, msg->text, msg->extra, msg->duration);
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}

// The whole road on the simulator: a peer's voice message queued (any thread may queue), one
// tick of the service's timer, YmChat, the script. Against the binding layer's benchmark
// callback of one integer (as vellum_bench's BM_Callback).
void BM_NotificationFromPeer(benchmark::State& st) {
    auto clock = std::make_shared<moon::engine::VirtualClock>();
    moon::engine::PlayerLoop::shutdown();
    moon::engine::PlayerLoop::reset(clock);
    chat::ChatControl::reset();
    {
        ChatScript s;
        auto tick = [&] {
            clock->advance(chat::ChatService::kDeliveryInterval);
            moon::engine::PlayerLoop::runFrame();
        };
        s.ym->YmInit("key", "secret");
        s.ym->YmLoginChat("alice", "pw");
        for (int i = 0; i < 3; ++i) tick();
        if (!chat::ChatService::loggedIn()) st.SkipWithError("not logged in");
        auto wav = std::make_shared<const std::vector<uint8_t>>(silentWav(16000));
        for (auto _ : st) {
            for (int i = 0; i < kLoop; ++i)
                chat::ChatControl::peerSendVoice("bob", chat::ChatType::PrivateChat, "alice", wav, "recognised", "extra");
            tick();
        }
        if (chat::ChatControl::pending() != 0) st.SkipWithError("notifications left over");
        st.SetItemsProcessed(st.iterations() * kLoop);
    }
    chat::ChatControl::reset();
    moon::engine::PlayerLoop::shutdown();
}

void BM_NotificationFromPeer_Baseline(benchmark::State& st) {
    auto s = makeState();
    s->DoString("total = 0; function onRecv(n) total = total + n end", "bench");
    lua_State* L = s->L();
    lua_getglobal(L, "onRecv");
    auto cb = s->To<std::function<void(int)>>(-1);
    lua_pop(L, 1);
    for (auto _ : st) {
        for (int i = 0; i < kLoop; ++i) cb(i);
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}

BENCHMARK(BM_CustomMessageRoundTrip);
BENCHMARK(BM_Notification);
BENCHMARK(BM_Notification_Baseline);
BENCHMARK(BM_NotificationFromPeer);
BENCHMARK(BM_NotificationFromPeer_Baseline);

}  // namespace

BENCHMARK_MAIN();
