// Shared pieces for chat tests: a fresh simulator on a virtual clock, a scratch directory,
// audio made by espeak-ng and sox, and a receiver that records every notification as a line.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/log.h"
#include "engine/player_loop.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "platform/chat/chat_control.h"
#include "platform/chat/chat_service.h"

namespace moon::platform::chat::testing {

namespace fs = std::filesystem;

// Runs a shell command; returns its standard output, or throws when it fails.
inline std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + command);
    // The output is read to its end before pclose, so a command that prints more than the pipe
    // holds can still finish. Appending by count keeps zero bytes.
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives the wait status and not the bare exit code, so a command that exits with 1
    // shows up as 256. A missing program is also caught here, since popen itself only starts the
    // shell.
    int rc = pclose(p);
    if (rc != 0) throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + command);
    return out;
}

// The stream buffer iterators copy bytes without skipping white space. A file that cannot be
// opened gives an empty vector and no exception.
inline std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Speaks phrase into a WAV at path, converted by sox to the given rate, channels and bits.
inline void speakWav(const std::string& phrase, const fs::path& path, int rate = 16000, int channels = 1,
                     int bits = 16) {
    // The espeak-ng output goes next to the target, for example base.wav.espeak.wav, and is
    // removed once sox has converted it.
    fs::path raw = path.string() + ".espeak.wav";
    // The phrase stands between single quotes in the command, so it must not contain one. 2>&1
    // sends the program's messages into the string that shell returns, which is ignored here, so
    // they stay out of the test output.
    shell(fmt::format("espeak-ng -w '{}' '{}' 2>&1", raw.string(), phrase));
    // sox applies the options in front of the output name to the output, so the rate, channels and
    // bits describe the result and not the input.
    shell(fmt::format("sox '{}' -r {} -c {} -b {} '{}' 2>&1", raw.string(), rate, channels, bits, path.string()));
    fs::remove(raw);
}

// The length in seconds that sox reports.
inline double soxSeconds(const fs::path& path) { return std::stod(shell("soxi -D '" + path.string() + "'")); }

inline std::string line(ChatCode c) { return codeName(c); }

// Records each notification as "Name(arg, arg, ...)" with the thread it came on.
class Recorder : public LoginListener,
                 public MessageListener,
                 public ChatRoomListener,
                 public AudioPlayListener,
                 public LocationListener,
                 public DownloadListener {
public:
    // add() appends to lines and threads together, so equal indices belong to the same
    // notification until a test clears only one of them. The pointers in messages keep received
    // messages alive after the notification returns.
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
    std::vector<std::shared_ptr<ChatMessage>> messages;

    void add(std::string l) {
        lines.push_back(std::move(l));
        threads.push_back(std::this_thread::get_id());
    }
    // Takes over all six receiver slots, so a Recorder registered later silences the earlier one.
    // With an owner, notifications stop once that object is destroyed.
    void registerAll(const engine::Object* owner = nullptr) {
        ChatService::setLoginListener(this, owner);
        ChatService::setMessageListener(this, owner);
        ChatService::setChatRoomListener(this, owner);
        ChatService::setAudioPlayListener(this, owner);
        ChatService::setLocationListener(this, owner);
        ChatService::setDownloadListener(this, owner);
    }

    void OnLogin(ChatCode c, const std::string& u) override { add(fmt::format("OnLogin({}, {})", codeName(c), u)); }
    void OnLogout() override { add("OnLogout()"); }
    void OnKickOff() override { add("OnKickOff()"); }
    void OnGetUserInfo(ChatCode c, const std::string& u, const std::string& j) override {
        add(fmt::format("OnGetUserInfo({}, {}, {})", codeName(c), u, j));
    }
    void OnQueryUserStatus(ChatCode c, const std::string& u, UserStatus s) override {
        add(fmt::format("OnQueryUserStatus({}, {}, {})", codeName(c), u, statusName(s)));
    }
    void OnStartSendAudioMessage(uint64_t id, ChatCode c, const std::string& t, const std::string& p,
                                 int32_t d) override {
        add(fmt::format("OnStartSendAudioMessage({}, {}, {}, {}, {})", id, codeName(c), t, p, d));
    }
    void OnSendAudioMessageStatus(uint64_t id, ChatCode c, const std::string& t, const std::string& p, int32_t d,
                                  uint32_t sendTime, bool forbid, int32_t reason, uint64_t end) override {
        add(fmt::format("OnSendAudioMessageStatus({}, {}, {}, {}, {}, {}, {}, {}, {})", id, codeName(c), t, p, d,
                        sendTime, forbid, reason, end));
    }
    void OnRecvMessage(std::shared_ptr<ChatMessage> m) override {
        // The message itself is kept as well, because the line shows only ids and the body type as
        // a number; tests read text, customData and duration from here.
        messages.push_back(m);
        add(fmt::format("OnRecvMessage({}, {}, {}, {})", m->requestId, int(m->bodyType), m->senderId, m->receiverId));
    }
    void OnGetForbiddenSpeakInfo(ChatCode c, std::shared_ptr<ForbiddenSpeakList> l) override {
        // A null list is written as 0 entries, the same as an empty one.
        add(fmt::format("OnGetForbiddenSpeakInfo({}, {})", codeName(c), l ? l->entries.size() : 0));
    }
    void OnJoinRoom(ChatCode c, const std::string& r) override { add(fmt::format("OnJoinRoom({}, {})", codeName(c), r)); }
    void OnLeaveRoom(ChatCode c, const std::string& r) override { add(fmt::format("OnLeaveRoom({}, {})", codeName(c), r)); }
    void OnPlayCompletion(ChatCode c, const std::string& p) override {
        add(fmt::format("OnPlayCompletion({}, {})", codeName(c), p));
    }
    void OnDownload(ChatCode c, std::shared_ptr<ChatMessage> m, const std::string& p) override {
        // A download that finds no message comes with a null pointer and is written with id 0,
        // which the service never gives to a message.
        add(fmt::format("OnDownload({}, {}, {})", codeName(c), m ? m->requestId : 0, p));
    }
};

// Runs the service on a virtual clock that moves only through frame(), so a test decides exactly
// when notifications come. The loop, the scenes, the log and the service are shared by the whole
// process, hence the clearing on both ends of a test.
class ChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::PlayerLoop::shutdown();
        engine::SceneManager::clearScenes();
        clock = std::make_shared<engine::VirtualClock>();
        engine::PlayerLoop::reset(clock);
        engine::Log::setConsole(false);
        // Each log entry goes into three vectors at the same index. The views are copied into
        // strings, and the lambda holds this, so TearDown must remove the listener before the
        // fixture goes away.
        listener = engine::Log::addListener([this](std::string_view text, std::string_view trace, engine::LogKind kind) {
            logs.emplace_back(text);
            kinds.push_back(kind);
            traces.emplace_back(trace);
        });
        ChatControl::reset();
        char tmpl[] = "/tmp/moon-chat-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        ChatControl::reset();
        engine::PlayerLoop::shutdown();
        // Removed after the loop has shut down, so anything logged during the shutdown is still
        // captured.
        engine::Log::removeListener(listener);
        fs::remove_all(dir);
    }
    void frame(double dt = 1.0 / 60) {
        // The clock moves before the frame runs, so work due within this step is seen by this
        // frame and not the next.
        clock->advance(dt);
        engine::PlayerLoop::runFrame();
    }
    // Enough frames for every notification due by now (two delivery intervals).
    void settle() {
        for (int i = 0; i < 3; ++i) frame(ChatService::kDeliveryInterval);
    }
    // Frames covering `seconds` of the engine clock.
    void advance(double seconds) {
        // The small margin absorbs rounding in the repeated sum, which could otherwise add a
        // frame. Time that is no multiple of 0.01 rounds up: 0.55 runs 55 frames, 0.555 runs 56.
        for (double t = 0; t < seconds - 1e-9; t += 0.01) frame(0.01);
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on. The settle() delivers
    // OnLogin, so a recorder already holds that line on return; tests either expect it or clear
    // it. Calling init again after an earlier init is allowed.
    void loginAs(const std::string& user) {
        ASSERT_EQ(ChatService::init("app-key", "app-secret", 0), ChatCode::Success);
        ASSERT_EQ(ChatService::login(user, "pw", ""), ChatCode::Success);
        settle();
        ASSERT_TRUE(ChatService::loggedIn());
    }

    // Shared with the player loop, so advancing it here moves the time the engine sees.
    std::shared_ptr<engine::VirtualClock> clock;
    int listener = 0;
    std::vector<std::string> logs, traces;
    std::vector<engine::LogKind> kinds;
    fs::path dir;
};

}  // namespace moon::platform::chat::testing
