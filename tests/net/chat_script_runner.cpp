// Lua tests of the chat bridge through the host's real registry, with the chat service
// simulator under a small test module, ChatSim, for what the server and the peers do:
//   ChatSim.reset()                               a fresh service (and a scratch directory)
//   ChatSim.dir                                   that directory
//   ChatSim.answerNext(call, kind, code, delay)   call: "Login", "Logout", "JoinRoom",
//                                                 "StartRecord", "StopAndSend", "Download",
//                                                 "Play"; kind: "now", "later", "refused", "never"
//   ChatSim.setNextRequestId(id)  setRecordingInput(path)  setRecognisedText(text)
//   ChatSim.peerText / peerCustom / peerImage / peerFile (from, chatType, to, ...)
//   ChatSim.peerVoice(from, chatType, to, wavPath, text, extra) -> request id
//   ChatSim.speak(phrase, path)                   espeak-ng and sox make a 16 kHz mono WAV
//   ChatSim.soxSeconds(path)                      its length as sox measures it
//   ChatSim.calls()                               the service's call log
//   ChatSim.getUserInfo(user) / queryUserStatus(user) / getForbiddenSpeakInfo()
//   ChatSim.setUserInfo(user, json) / setUserStatus(user, n) / ban(channel, room, reason, end)
//   ChatSim.readFile(path)                        a file's bytes as a string
//   ChatSim.errorTraces()                         the traces of the error lines since reset
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "boot/registry/host_registry.h"
#include "engine/log.h"
#include "platform/chat/chat_control.h"
#include "platform/chat/chat_service.h"
#include "platform/chat_fixture.h"
#include "runner/script_test_runner.h"
#include "vellum/registry.h"
#include "vellum/state.h"

namespace {

namespace chat = moon::platform::chat;
namespace fs = std::filesystem;

std::string gDir;
std::vector<std::string> gErrorTraces;
int gListener = -1;

chat::Call callNamed(const std::string& name) {
    static const std::map<std::string, chat::Call> calls = {
        {"Login", chat::Call::Login},     {"Logout", chat::Call::Logout},         {"JoinRoom", chat::Call::JoinRoom},
        {"StartRecord", chat::Call::StartRecord}, {"StopAndSend", chat::Call::StopAndSend},
        {"Download", chat::Call::Download}, {"Play", chat::Call::Play},
    };
    auto it = calls.find(name);
    if (it == calls.end()) throw std::invalid_argument("no such call: " + name);
    return it->second;
}

chat::Answer answerOf(const std::string& kind, int code, double delay) {
    if (kind == "now") return chat::Answer::now(chat::ChatCode(code));
    if (kind == "later") return chat::Answer::later(delay, chat::ChatCode(code));
    if (kind == "refused") return chat::Answer::refused(chat::ChatCode(code));
    if (kind == "never") return chat::Answer::never();
    throw std::invalid_argument("no such answer: " + kind);
}

void reset() {
    chat::ChatControl::reset();
    gErrorTraces.clear();
    if (!gDir.empty()) fs::remove_all(gDir);
    char tmpl[] = "/tmp/moon-chat-lua-XXXXXX";
    gDir = mkdtemp(tmpl);
}

void setup(moon::vellum::ScriptState& s) {
    auto& r = s.registry();
    moon::boot::registerHostClasses(r);
    using chat::ChatControl;
    using chat::ChatType;
    reset();
    if (gListener < 0) {
        gListener = moon::engine::Log::addListener([](std::string_view, std::string_view trace, moon::engine::LogKind kind) {
            if (kind == moon::engine::LogKind::Error) gErrorTraces.emplace_back(trace);
        });
    }
    r.defineModule("ChatSim")
        .function("reset", &reset)
        .staticProperty("dir", [] { return gDir; })
        .function("answerNext",
                  [](const std::string& call, const std::string& kind, std::optional<int> code, std::optional<double> delay) {
                      ChatControl::answerNext(callNamed(call), answerOf(kind, code.value_or(0), delay.value_or(0)));
                  })
        .function("setNextRequestId", [](uint64_t id) { ChatControl::setNextRequestId(id); })
        .function("setRecordingInput", [](const std::string& p) { ChatControl::setRecordingInput(p); })
        .function("setRecognisedText", [](const std::string& t) { ChatControl::setRecognisedText(t); })
        .function("peerText", [](const std::string& f, int t, const std::string& to, const std::string& text) {
            return ChatControl::peerSendText(f, ChatType(t), to, text);
        })
        .function("peerCustom", [](const std::string& f, int t, const std::string& to, const std::string& data) {
            return ChatControl::peerSendCustom(f, ChatType(t), to, std::vector<uint8_t>(data.begin(), data.end()));
        })
        .function("peerImage", [](const std::string& f, int t, const std::string& to, const std::string& name) {
            return ChatControl::peerSendImage(f, ChatType(t), to, name, 100, 8, 8);
        })
        .function("peerFile", [](const std::string& f, int t, const std::string& to, const std::string& name) {
            return ChatControl::peerSendFile(f, ChatType(t), to, name, 100, "");
        })
        .function("peerVoice", [](const std::string& f, int t, const std::string& to, const std::string& path,
                                  const std::string& text, const std::string& extra) {
            return ChatControl::peerSendVoice(f, ChatType(t), to, path, text, extra);
        })
        .function("speak", [](const std::string& phrase, const std::string& path) { chat::testing::speakWav(phrase, path); })
        .function("soxSeconds", [](const std::string& path) { return chat::testing::soxSeconds(path); })
        .function("calls", [] { return ChatControl::calls(); })
        .function("getUserInfo", [](const std::string& u) { return int(chat::ChatService::getUserInfo(u)); })
        .function("queryUserStatus", [](const std::string& u) { return int(chat::ChatService::queryUserStatus(u)); })
        .function("getForbiddenSpeakInfo", [] { return int(chat::ChatService::getForbiddenSpeakInfo()); })
        .function("setUserInfo", [](const std::string& u, const std::string& j) { ChatControl::setUserInfo(u, j); })
        .function("setUserStatus", [](const std::string& u, int s) { ChatControl::setUserStatus(u, chat::UserStatus(s)); })
        .function("ban", [](const std::string& channel, bool room, int reason, double end) {
            ChatControl::setForbiddenSpeakInfo({{channel, room, reason, uint64_t(end)}});
        })
        .function("errorTraces", [] { return gErrorTraces; })
        .function("readFile", [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
}

}  // namespace

int main(int argc, char** argv) {
    int rc = moon::vellum::testing::runScriptTestsMain(argc, argv, &setup);
    chat::ChatControl::reset();
    if (!gDir.empty()) fs::remove_all(gDir);
    return rc;
}
