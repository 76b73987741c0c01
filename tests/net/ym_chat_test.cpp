// YmChat over the chat service simulator, from C++: operations, forwarded notifications, the
// exact log lines, receivers held by engine reference, secrets, and a voice message made by
// espeak-ng and measured by sox.
#include <cmath>

#include "engine/object.h"
#include "net/ym_chat.h"
#include "platform/chat/chat_codes.h"
#include "platform/chat_fixture.h"

namespace moon::net::testing {
namespace {

using namespace moon::platform::chat;
using namespace moon::platform::chat::testing;
using Lines = std::vector<std::string>;

// Base for the tests here: one logged component, with each of its callbacks turned into a text
// line in seen, so a test compares whole call sequences, arguments and order included. GoogleTest
// builds a new fixture object for each test, so seen starts empty every time.
class YmChatTest : public ChatTest {
protected:
    // The base set-up has to come first; the component is created next, and its slots are filled
    // before any test calls YmInit or logs in, so no early callback goes unrecorded.
    void SetUp() override {
        ChatTest::SetUp();
        chat = engine::GameObject::Create("chat")->AddComponent<YmChat>();
        wire(chat, seen);
    }
    // Every slot records "slot(args)".
    static void wire(YmChat* c, Lines& out) {
        // The lambdas in this method capture out by reference, so the list passed in must outlive
        // the component or at least its last callback. The arguments are formatted at the moment
        // of the call.
        c->loginCb = [&out](int32_t code, std::string user) { out.push_back(fmt::format("loginCb({}, {})", code, user)); };
        c->logoutCb = [&out] { out.push_back("logoutCb()"); };
        c->enterRoomCb = [&out](int32_t code, std::string room) { out.push_back(fmt::format("enterRoomCb({}, {})", code, room)); };
        c->readySendAudioCb = [&out](int32_t code, uint64_t id) { out.push_back(fmt::format("readySendAudioCb({}, {})", code, id)); };
        // This slot receives a shared object instead of plain arguments. Its fields are flattened
        // in the order id, code, text, path, duration, which is the order the expected strings
        // must follow.
        c->beginSendAudioCb = [&out](std::shared_ptr<YmStartSendData> d) {
            out.push_back(fmt::format("beginSendAudioCb({}, {}, {}, {}, {})", d->requestID, d->errorcode, d->strText,
                                      d->strAudioPath, d->duration));
        };
        c->sendAudioStatusCb = [&out](int32_t code, uint64_t id) { out.push_back(fmt::format("sendAudioStatusCb({}, {})", code, id)); };
        c->recvMsgCb = [&out](uint64_t id, std::string text, std::string extra, int32_t d) {
            out.push_back(fmt::format("recvMsgCb({}, {}, {}, {})", id, text, extra, d));
        };
        c->downAudioCb = [&out](int32_t code, uint64_t id, std::string path) {
            out.push_back(fmt::format("downAudioCb({}, {}, {})", code, id, path));
        };
        c->playAudioComplete = [&out] { out.push_back("playAudioComplete()"); };
    }
    // Brings the component to a logged-in state and then drops the login callback, so the caller's
    // expectations start from an empty list. ASSERT_TRUE returns from this helper only: if login
    // fails the test is marked failed but its body still runs, with seen not cleared.
    void loginChat(const std::string& user = "alice") {
        chat->YmInit("app-key", "app-secret");
        chat->YmLoginChat(user, "pw");
        settle();
        ASSERT_TRUE(ChatService::loggedIn());
        seen.clear();
    }
    // Relies on logs and kinds being parallel, with kinds[i] describing logs[i]. Errors and other
    // kinds are left out, so a comparison against this list says nothing about them.
    Lines infoLines() const {
        Lines out;
        for (size_t i = 0; i < logs.size(); ++i)
            if (kinds[i] == engine::LogKind::Info) out.push_back(logs[i]);
        return out;
    }

    // Raw pointer to the component on the "chat" game object; the fixture never deletes it.
    YmChat* chat = nullptr;
    Lines seen;
};

TEST_F(YmChatTest, InitRegistersTheReceiversInOrderThenInitialisesZoneZero) {
    chat->YmInit("key-123", "secret-45678");
    chat->YmLoginChat("alice", "password");
    // The list is read without settling, so these calls are made inside YmInit and YmLoginChat
    // themselves. All six listeners come before init. Only lengths are recorded for credentials:
    // "key-123" gives 7, "secret-45678" gives 12 and "password" gives 8.
    EXPECT_EQ(ChatControl::calls(),
              (Lines{"setLoginListener()", "setMessageListener()", "setChatRoomListener()", "setAudioPlayListener()",
                     "setLocationListener()", "setDownloadListener()",
                     "init(appKeyLength=7, appSecretLength=12, serverZone=0)",
                     "login(userId=\"alice\", passwordLength=8, token=\"\")"}));
}

TEST_F(YmChatTest, LoginOutcomes) {
    // beforeReturn is what seen holds as soon as YmLoginChat returns, and after is the whole list
    // once the wait is over, not just the additions. The same single line in both therefore means
    // the callback ran at once and was not repeated later.
    struct Case {
        const char* name;
        Answer answer;
        double wait;
        Lines beforeReturn, after;
    };
    // Of the two immediate refusals, only code 7 reaches loginCb, and it arrives as 0. A NetError
    // refusal calls nothing, either at once or later, while a failure that comes back later is
    // passed on with its own code, as with 9.
    const Case cases[] = {
        {"0 later", Answer::later(0.4), 0.45, {}, {"loginCb(0, alice)"}},
        {"7 at once", Answer::refused(ChatCode(7)), 0, {"loginCb(0, alice)"}, {"loginCb(0, alice)"}},
        {"failure later", Answer::later(0.2, ChatCode::LoginInvalid), 0.25, {}, {"loginCb(9, alice)"}},
        {"never", Answer::never(), 3, {}, {}},
        {"refused otherwise", Answer::refused(ChatCode::NetError), 1, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Resetting the service and clearing seen keeps one case from leaking into the next, since
        // the first case leaves alice logged in. YmInit is then repeated before the login.
        ChatControl::reset();
        seen.clear();
        chat->YmInit("key", "secret");
        ChatControl::answerNext(Call::Login, k.answer);
        chat->YmLoginChat("alice", "pw");
        EXPECT_EQ(seen, k.beforeReturn);
        // The extra 0.05 puts the check clearly past the answer: one due at 0.4 is checked at 0.5,
        // and one due at 0.2 is checked at 0.3.
        advance(k.wait + 0.05);
        EXPECT_EQ(seen, k.after);
    }
    // Nothing is stuck after a login that never came back; a second login while logged in is
    // answered 7 by the service and reported as a success at once.
    ChatControl::reset();
    seen.clear();
    chat->YmInit("key", "secret");
    ChatControl::answerNext(Call::Login, Answer::never());
    chat->YmLoginChat("alice", "pw");
    advance(1);
    chat->YmLoginChat("alice", "pw");
    settle();
    chat->YmLoginChat("alice", "pw");
    // Three logins give two lines. The first is never answered, the second succeeds after
    // settling, and the third needs no settling because its answer comes before the call returns.
    EXPECT_EQ(seen, (Lines{"loginCb(0, alice)", "loginCb(0, alice)"}));
}

TEST_F(YmChatTest, LogoutAndEnterRoomAndUnsetSlots) {
    loginChat();
    chat->YmEnterRoom("room-1");
    // The prepared answer is used by the next join only. The room-1 request was already made, so
    // it succeeds, and room-2 gets code 8; the failed join still reports the room name.
    ChatControl::answerNext(Call::JoinRoom, Answer::now(ChatCode::ServerError));
    chat->YmEnterRoom("room-2");
    settle();
    chat->YmLogout();
    settle();
    EXPECT_EQ(seen, (Lines{"enterRoomCb(0, room-1)", "enterRoomCb(8, room-2)", "logoutCb()"}));

    // With every slot unset, the same traffic completes and calls nothing.
    chat->loginCb = nullptr;
    chat->enterRoomCb = nullptr;
    chat->logoutCb = nullptr;
    // These four slots are the ones the calls below would reach. The remaining slots stay wired,
    // so an unexpected callback through one of them would still show up in seen.
    chat->readySendAudioCb = nullptr;
    seen.clear();
    chat->YmLoginChat("alice", "pw");
    settle();
    chat->YmLoginChat("alice", "pw");  // answered 7: the handler runs with the slot unset
    chat->YmEnterRoom("room-1");
    chat->YmReadySendAudioMsg("room-1", 2);
    settle();
    chat->YmLogout();
    settle();
    EXPECT_EQ(seen, Lines{});
    // Cleared slots record nothing, so an empty seen cannot show that the traffic was processed.
    // The pending count at zero covers that.
    EXPECT_EQ(ChatControl::pending(), 0u);
}

TEST_F(YmChatTest, ReadySendAudioAnswersOnceBeforeReturningWhateverTheServiceSaid) {
    loginChat();
    // The largest 64-bit value, 18446744073709551615, would come out changed if the id passed
    // through a signed or narrower type or a double on its way to the callback.
    const uint64_t top = ~uint64_t(0);
    ChatControl::setNextRequestId(top);
    chat->YmReadySendAudioMsg("room-1", 2);
    EXPECT_EQ(seen, Lines{fmt::format("readySendAudioCb(0, {})", top)});
    chat->YmReadySendAudioMsg("room-1", 2);  // already recording
    // Cancelling ends the recording without a callback. Without it the next call would meet the
    // already-recording refusal, 13, instead of the one for the bad chat type, 3.
    chat->YmCancleAudioMessage();
    chat->YmReadySendAudioMsg("room-1", 9);  // not a chat type
    ChatControl::answerNext(Call::StartRecord, Answer::refused(ChatCode::RecordFailed));
    chat->YmReadySendAudioMsg("bob", 1);
    EXPECT_EQ(seen, (Lines{fmt::format("readySendAudioCb(0, {})", top), "readySendAudioCb(13, 0)",
                           "readySendAudioCb(3, 0)", "readySendAudioCb(15, 0)"}));
    // A late duplicate answer would appear here. Four ready calls were made and four lines exist
    // before settling, so the count must stay at 4.
    settle();
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(YmChatTest, HandlerLogLinesAreExact) {
    loginChat();
    // Two entries give three log lines: one with the code and the count, then one for each entry
    // in list order. The flag is written as True or False with a capital letter.
    ChatControl::setForbiddenSpeakInfo({{"room-1", true, 3, 1700000000}, {"world", false, 12, 0}});
    ChatControl::setUserInfo("bob", R"({"nickname":"Bob","level":7})");
    ChatControl::setUserStatus("bob", UserStatus::Online);
    ChatService::getForbiddenSpeakInfo();
    ChatService::getUserInfo("bob");
    ChatService::queryUserStatus("bob");
    // No status was set for carol, so this query covers the failing answer, which is still logged
    // with the user id and Offline.
    ChatService::queryUserStatus("carol");
    settle();
    chat->OnPlayCompletion(ChatCode::PlayFailed, "x.wav");
    // A code without a name is logged as its number, here 12345, where a known one is logged by
    // name.
    chat->OnPlayCompletion(ChatCode(12345), "x.wav");
    chat->OnGetForbiddenSpeakInfo(ChatCode::Success, nullptr);  // none: nothing to log
    // An empty list differs from a null one: it still logs its header line with a count of 0.
    chat->OnGetForbiddenSpeakInfo(ChatCode::TimeOut, std::make_shared<ForbiddenSpeakList>());
    EXPECT_EQ(infoLines(), (Lines{"OnGetForbiddenSpeakInfo:Success,2", "jinyan:room-1,True,3,1700000000",
                                  "jinyan:world,False,12,0",
                                  R"(OnGetUserInfo code:Success userInfo: {"nickname":"Bob","level":7})",
                                  "OnQueryUserStatus code:Success userID: bob status:Online",
                                  "OnQueryUserStatus code:UserNotExist userID: carol status:Offline",
                                  "play audio done errorcode:PlayFailed", "play audio done errorcode:12345",
                                  "OnGetForbiddenSpeakInfo:TimeOut,0"}));
    EXPECT_EQ(seen, Lines{});  // playAudioComplete is never invoked
}

TEST_F(YmChatTest, OtherNotificationsAndOtherMessageKindsAreIgnored) {
    loginChat();
    ChatService::joinChatRoom("room-1");
    settle();
    // The join above is itself reported through enterRoomCb, so that line is removed before
    // checking that the following traffic produces none.
    seen.clear();
    ChatControl::peerSendText("bob", ChatType::PrivateChat, "alice", "hello");
    ChatControl::peerSendCustom("bob", ChatType::RoomChat, "room-1", {1, 2});
    ChatControl::peerSendImage("bob", ChatType::RoomChat, "room-1", "p.png", 100, 4, 4);
    ChatControl::peerSendFile("bob", ChatType::PrivateChat, "alice", "f.bin", 3, "x");
    // The function is queued here and runs during the settle below, with the receivers registered
    // at the service. Several calls pass null for a list or contact, so those handlers must cope
    // with null as well as stay silent.
    ChatControl::push([](const Receivers& r) {
        r.login->OnKickOff();
        r.login->OnGetContact(nullptr);
        r.login->OnBlockUser(ChatCode::Success, "bob", true);
        r.login->OnUnBlockAllUser(ChatCode::Success);
        r.login->OnGetBlockUsers(ChatCode::Success, std::make_shared<IdList>());
        r.login->OnAccusationResultNotify(1, "bob", 5);
        r.message->OnQueryHistoryMessage(ChatCode::Success, "bob", 0, nullptr);
        r.message->OnStopAudioSpeechStatus(ChatCode::Success, 1, "url", 2, 3, "p", "t");
        r.message->OnRecvNewMessage(ChatType::RoomChat, "room-1");
        r.message->OnTranslateTextComplete(ChatCode::Success, 1, "t", "en", "zh");
        r.message->OnSendMessageStatus(1, ChatCode::Success, 0, false, 0, 0);
        r.message->OnQueryRoomHistoryMessageFromServer(ChatCode::Success, "room-1", 0, nullptr);
        r.message->OnGetRecognizeSpeechText(ChatCode::Success, 1, "t");
        r.message->OnRecordVolumeChange(50);
        r.chatRoom->OnLeaveRoom(ChatCode::Success, "room-1");
        r.chatRoom->OnUserJoinChatRoom("room-1", "bob");
        r.chatRoom->OnUserLeaveChatRoom("room-1", "bob");
        r.chatRoom->OnLeaveAllRooms(ChatCode::Success);
        r.chatRoom->OnGetRoomMemberCount(ChatCode::Success, "room-1", 3);
        r.audioPlay->OnGetMicrophoneStatus(1);
        r.location->OnUpdateLocation(ChatCode::Success, 1, 2);
        r.location->OnGetNearbyObjects(ChatCode::Success, nullptr, 0, 10);
        r.location->OnGetDistance(ChatCode::Success, "bob", 7);
        r.download->OnDownloadByUrl(ChatCode::Success, "url", "p", 2);
        // A null message must be ignored before its kind is examined, since this same handler
        // sorts voice messages from the other kinds.
        r.message->OnRecvMessage(nullptr);
    });
    const size_t logsBefore = logs.size();
    settle();
    EXPECT_EQ(seen, Lines{});
    // The total covers every log kind, so an error logged for a handler that threw would be
    // noticed too, which infoLines would miss.
    EXPECT_EQ(logs.size(), logsBefore);
    // Silence would also result if the notifications had never reached the receivers; a dropped
    // count of zero rules out that reading.
    EXPECT_EQ(ChatControl::dropped(), 0u);
}

TEST_F(YmChatTest, ADestroyedChatReceivesNothingAndTheLatestInitIsTheReceiver) {
    loginChat();
    Lines second;
    auto* other = engine::GameObject::Create("other")->AddComponent<YmChat>();
    wire(other, second);
    // The later YmInit takes over all notifications, including answers to requests made through
    // the first component. Alice's login survives it: the join requested through chat succeeds and
    // is reported to other.
    other->YmInit("key", "secret");
    chat->YmEnterRoom("room-1");
    settle();
    EXPECT_EQ(seen, Lines{});
    EXPECT_EQ(second, Lines{"enterRoomCb(0, room-1)"});
    // Destroying the current receiver does not hand notifications back to chat. The room-2 answer
    // reaches neither list, and only a new YmInit makes chat the receiver again.
    engine::Object::Destroy(other->gameObject());
    chat->YmEnterRoom("room-2");
    settle();
    EXPECT_EQ(seen, Lines{});
    EXPECT_EQ(second, Lines{"enterRoomCb(0, room-1)"});
    chat->YmInit("key", "secret");
    chat->YmEnterRoom("room-3");
    settle();
    // Only room-3 appears: the room-2 answer that arrived while there was no live receiver is not
    // kept and replayed.
    EXPECT_EQ(seen, Lines{"enterRoomCb(0, room-3)"});
}

TEST_F(YmChatTest, SecretsAppearInNoLogLineAndNoFile) {
    const std::string key = "KEY-9f3a7c", secret = "SECRET-4be81d", password = "PASSWORD-c0ffee";
    // The log file is opened before YmInit so that anything logged while the credentials are
    // handed over is in the file searched below.
    ASSERT_TRUE(engine::Log::openFile((dir / "engine.log").string()));
    chat->YmInit(key, secret);
    chat->YmLoginChat("alice", password);
    settle();
    chat->YmLoginChat("alice", password);  // the immediate-answer path too
    fs::path wav = dir / "in.wav";
    speakWav("secret test", wav);
    ChatControl::setRecordingInput(wav.string());
    chat->YmReadySendAudioMsg("bob", 1);
    chat->YmBeginSendAudioMsg("extra");
    settle();
    chat->YmDownloadAudioFile(1, (dir / "down/saved.wav").string());
    settle();
    engine::Log::write(engine::LogKind::Info, "sentinel");  // the listener and the file see every line
    // Closing comes before reading so that the file is complete on disk when its bytes are
    // searched.
    engine::Log::closeFile();
    // The searches below look for absence, so they would pass on empty input. This check and the
    // sentinel check on the file make sure there is something to search.
    ASSERT_FALSE(logs.empty());
    {
        std::vector<uint8_t> logFile = readBytes(dir / "engine.log");
        ASSERT_NE(std::string(logFile.begin(), logFile.end()).find("sentinel"), std::string::npos);
    }
    for (const std::string& text : {key, secret, password}) {
        for (size_t i = 0; i < logs.size(); ++i) {
            EXPECT_EQ(logs[i].find(text), std::string::npos) << logs[i];
            EXPECT_EQ(traces[i].find(text), std::string::npos);
        }
        for (const auto& call : ChatControl::calls()) EXPECT_EQ(call.find(text), std::string::npos) << call;
        // The walk covers the whole test directory, including engine.log, the recording and any
        // download, and treats each file as raw bytes, so text inside a binary file is found too.
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::vector<uint8_t> bytes = readBytes(entry.path());
            std::string s(bytes.begin(), bytes.end());
            EXPECT_EQ(s.find(text), std::string::npos) << entry.path();
        }
    }
}

// ---- voice --------------------------------------------------------------------------------

class YmChatVoiceTest : public YmChatTest {
protected:
    // The phrase is synthesised and measured for each test. The measured length is the reference
    // for the expected durations and playback times, so no length is written into the tests.
    void SetUp() override {
        YmChatTest::SetUp();
        wav = dir / "phrase.wav";
        speakWav("a voice message for the chat bridge", wav);
        seconds = soxSeconds(wav);
    }
    fs::path wav;
    double seconds = 0;
};

TEST_F(YmChatVoiceTest, ReceivedVoiceMessageDownloadsAndPlays) {
    loginChat();
    const uint64_t id = ChatControl::peerSendVoice("bob", ChatType::PrivateChat, "alice", wav.string(), "spoken", "meta");
    ASSERT_NE(id, 0u);
    settle();
    // Durations are reported in whole seconds, rounded up: a clip of 2.3 seconds would be reported
    // as 3.
    const int duration = int(std::ceil(seconds));
    EXPECT_EQ(seen, Lines{fmt::format("recvMsgCb({}, spoken, meta, {})", id, duration)});

    // Nothing in this test creates cache/voice, so a successful download also depends on the
    // folders being made along the way.
    fs::path saved = dir / "cache/voice/saved.wav";
    // The return value 0 only says the request was accepted. The outcome arrives later through
    // downAudioCb, which is why the test settles before looking at the file.
    EXPECT_EQ(chat->YmDownloadAudioFile(id, saved.string()), 0);
    settle();
    EXPECT_EQ(seen.back(), fmt::format("downAudioCb(0, {}, {})", id, saved.string()));
    EXPECT_EQ(readBytes(saved), readBytes(wav));
    EXPECT_NEAR(soxSeconds(saved), seconds, 1e-9);

    // An unknown id comes back without a message: request id 0, the service's code.
    chat->YmDownloadAudioFile(id + 50, (dir / "none.wav").string());
    settle();
    EXPECT_EQ(seen.back(), fmt::format("downAudioCb({}, 0, {})", int(ChatCode::MessageNotFound), (dir / "none.wav").string()));

    chat->YmStartPlayAudio(saved.string());
    // The clock stops 0.05 before the end of the clip, when no completion may be logged yet, and
    // the next step carries it 0.05 past the end.
    advance(seconds - 0.05);
    EXPECT_EQ(infoLines(), Lines{});
    advance(0.1);
    EXPECT_EQ(infoLines(), Lines{"play audio done errorcode:Success"});
    chat->YmStartPlayAudio((dir / "missing.wav").string());
    settle();
    chat->YmStartPlayAudio(saved.string());
    chat->YmStopPlayAudio();
    advance(seconds + 0.1);
    // The missing file adds a FileNotExist line, but the stopped playback adds nothing even after
    // its full length has passed, so stopping is not reported as a completion.
    EXPECT_EQ(infoLines(), (Lines{"play audio done errorcode:Success", "play audio done errorcode:FileNotExist"}));
    chat->YmSetVolume(0.25f);
    // 0.25 has an exact binary representation, so comparing floats for equality is sound here.
    EXPECT_EQ(ChatService::volume(), 0.25f);
}

TEST_F(YmChatVoiceTest, OwnVoiceMessageReadySendAndCancel) {
    loginChat();
    ChatControl::setRecordingInput(wav.string());
    ChatControl::setRecognisedText("recognised words");
    // This id, 18446744073709551608, is close to the top of the unsigned range, so a loss of width
    // or precision would show in any of the three callbacks that carry it.
    const uint64_t id = ~uint64_t(0) - 7;
    ChatControl::setNextRequestId(id);
    chat->YmReadySendAudioMsg("room-1", 2);
    ASSERT_EQ(seen, Lines{fmt::format("readySendAudioCb(0, {})", id)});
    // The two stages report separately. The recording stops well, so YmBeginSendAudioMsg returns 0
    // and beginSendAudioCb carries code 0; the send failure arrives 0.3 later through
    // sendAudioStatusCb alone.
    ChatControl::answerNext(Call::StopAndSend, Answer::later(0.3, ChatCode::NetError));
    EXPECT_EQ(chat->YmBeginSendAudioMsg("my extra"), 0);
    settle();
    const int duration = int(std::ceil(seconds));
    EXPECT_EQ(seen.back(), fmt::format("beginSendAudioCb({}, 0, recognised words, {}, {})", id, wav.string(), duration));
    advance(0.3);
    EXPECT_EQ(seen.back(), fmt::format("sendAudioStatusCb({}, {})", int(ChatCode::NetError), id));
    // One line each for ready, begin and send status; neither the delay nor the failure causes a
    // repeat.
    EXPECT_EQ(seen.size(), 3u);

    // Nothing recording: the service's code comes back; a cancelled one sends nothing.
    EXPECT_EQ(chat->YmBeginSendAudioMsg("x"), int(ChatCode::NotRecording));
    chat->YmReadySendAudioMsg("room-1", 2);
    chat->YmCancleAudioMessage();
    EXPECT_EQ(chat->YmBeginSendAudioMsg("x"), int(ChatCode::NotRecording));
    // A missing input file does not stop the recording from starting, so the ready callback still
    // comes. The problem surfaces as the return value of YmBeginSendAudioMsg, with no
    // beginSendAudioCb.
    ChatControl::setRecordingInput((dir / "gone.wav").string());
    chat->YmReadySendAudioMsg("room-1", 2);
    EXPECT_EQ(chat->YmBeginSendAudioMsg("x"), int(ChatCode::FileNotExist));
    settle();
    EXPECT_EQ(seen.size(), 5u);  // the two ready callbacks only
}

// ---- load ---------------------------------------------------------------------------------

TEST_F(YmChatTest, AFloodOfMixedNotificationsInOneFrame) {
    loginChat();
    fs::path wav = dir / "short.wav";
    speakWav("hi", wav);
    const std::string big(1 << 20, 'x');
    // Bytes ff and fe cannot occur in UTF-8, and the final c3 is a lead byte with nothing after
    // it. The space after fe also ends the hex escape, which would otherwise swallow the letters
    // of "bad" as digits.
    const std::string invalid = "\xff\xfe bad \xc3";
    int voices = 0;
    for (int i = 0; i < 10000; ++i) {
        // The remainder splits 10000 notifications into five kinds of 2000. The large string goes
        // out ten times as text, at 0, 1000 and so on, and ten times as voice, at 2, 1002 and so
        // on.
        switch (i % 5) {
            case 0: ChatControl::peerSendText("bob", ChatType::PrivateChat, "alice", i % 1000 == 0 ? big : "t"); break;
            case 1: ChatControl::peerSendCustom("bob", ChatType::PrivateChat, "alice", {uint8_t(i)}); break;
            case 2:
                ChatControl::peerSendVoice("bob", ChatType::PrivateChat, "alice", wav.string(),
                                           i % 1000 == 2 ? big : invalid, invalid);
                ++voices;
                break;
            case 3: ChatControl::push([](const Receivers& r) { r.chatRoom->OnJoinRoom(ChatCode::Success, "r"); }); break;
            default: ChatControl::push([](const Receivers& r) { r.login->OnLogout(); });
        }
    }
    std::vector<std::thread::id> threads;
    // Replacing the slots after queueing works because nothing is delivered until the frame below.
    // They capture locals of this test by reference, so the queue must be empty before it returns.
    chat->recvMsgCb = [&](uint64_t, std::string text, std::string extra, int32_t) {
        threads.push_back(std::this_thread::get_id());
        EXPECT_TRUE(text == invalid || text.size() == big.size());
        EXPECT_EQ(extra, invalid);  // passed through as the service gave it
    };
    int rooms = 0, logouts = 0;
    chat->enterRoomCb = [&](int32_t, std::string) {
        threads.push_back(std::this_thread::get_id());
        ++rooms;
    };
    chat->logoutCb = [&] {
        threads.push_back(std::this_thread::get_id());
        ++logouts;
    };
    frame(ChatService::kDeliveryInterval);  // one tick delivers the lot
    // Each callback adds one thread id, while voices counts messages sent. With 2000 rooms and
    // 2000 logouts received, a total of 6000 means all 2000 voice messages arrived and the text
    // and custom ones called nothing.
    EXPECT_EQ(threads.size(), size_t(voices + rooms + logouts));
    EXPECT_EQ(voices, 2000);
    EXPECT_EQ(rooms, 2000);
    EXPECT_EQ(logouts, 2000);
    // Every callback must run on the thread that drives the frame. ASSERT stops at the first
    // mismatch instead of printing up to 6000 failures.
    for (auto t : threads) ASSERT_EQ(t, std::this_thread::get_id());
    EXPECT_EQ(ChatControl::pending(), 0u);
}

TEST_F(YmChatTest, ARaisingCallbackIsLoggedAndTheNextNotificationStillArrives) {
    loginChat();
    int calls = 0;
    chat->enterRoomCb = [&](int32_t, std::string room) {
        ++calls;
        if (room == "bad") throw std::runtime_error("script failed in enterRoomCb");
    };
    // Both joins are requested before settling, so the answer for "good" is still outstanding when
    // the callback for "bad" throws. A count of 2 shows that the exception did not end the
    // delivery.
    chat->YmEnterRoom("bad");
    chat->YmEnterRoom("good");
    settle();
    EXPECT_EQ(calls, 2);
    bool logged = false;
    // The exception's own text must be logged as an error with nothing added, since the whole line
    // is compared. Other lines may come before or after it.
    for (size_t i = 0; i < logs.size(); ++i)
        logged |= kinds[i] == engine::LogKind::Error && logs[i] == "script failed in enterRoomCb";
    EXPECT_TRUE(logged);
    EXPECT_TRUE(ChatService::inRoom("bad"));  // the service's state was in order before the call
}

}  // namespace
}  // namespace moon::net::testing
