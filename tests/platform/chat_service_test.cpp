// The chat service simulator on the virtual clock: scripted answers, the session, voice
// messages with real audio, peers, receivers held by engine reference, and the call log.
#include <cmath>

#include "engine/object.h"
#include "platform/chat_fixture.h"
#include "platform/chat/wav_info.h"

namespace moon::platform::chat::testing {
namespace {

using Lines = std::vector<std::string>;

class ServiceTest : public ChatTest {
protected:
    void SetUp() override {
        // The base SetUp resets the service, so the receiver has to be registered after it.
        ChatTest::SetUp();
        rec.registerAll();
    }
    Recorder rec;
};

TEST_F(ServiceTest, LoginAnswers) {
    // One scripted answer to login: what the call itself returns, and which notification follows
    // after how long. A refusal shows only in the return value, while a late failure returns
    // Success first and reports its code in OnLogin.
    struct Case {
        const char* name;
        Answer answer;
        ChatCode returned;
        double wait;  // seconds until the notification
        Lines seen;
        bool loggedIn;
    };
    const Case cases[] = {
        {"now", Answer::now(), ChatCode::Success, 0.05, {"OnLogin(Success, alice)"}, true},
        {"later", Answer::later(0.5), ChatCode::Success, 0.55, {"OnLogin(Success, alice)"}, true},
        {"refused 7", Answer::refused(ChatCode::AlreadyLogin), ChatCode::AlreadyLogin, 1, {}, false},
        {"failure later", Answer::later(0.3, ChatCode::LoginInvalid), ChatCode::Success, 0.35,
         {"OnLogin(LoginInvalid, alice)"}, false},
        {"never", Answer::never(), ChatCode::Success, 5, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Ends the session left by the previous row, which would otherwise answer AlreadyLogin,
        // and is followed by a new registration of the receiver.
        ChatControl::reset();
        rec.lines.clear();
        rec.registerAll();
        ASSERT_EQ(ChatService::init("key", "secret", 0), ChatCode::Success);
        // The script applies to the next login only. The login after the loop relies on that: it
        // follows the "never" row and is answered as usual.
        ChatControl::answerNext(Call::Login, k.answer);
        EXPECT_EQ(ChatService::login("alice", "pw", ""), k.returned);
        // Looks just before the due time and again just after it. For the 0.5 second answer
        // nothing may have come at 0.45, and the line must be there at 0.55. The "now" row has no
        // early moment to look at, so it skips this step.
        if (k.wait > 0.1) {
            advance(k.wait - 0.1);
            EXPECT_EQ(rec.lines, Lines{}) << "too early";
        }
        advance(0.1);
        EXPECT_EQ(rec.lines, k.seen);
        EXPECT_EQ(ChatService::loggedIn(), k.loggedIn);
    }
    // After a login that was never answered, a new one goes through: nothing is stuck.
    EXPECT_EQ(ChatService::login("alice", "pw", ""), ChatCode::Success);
    settle();
    EXPECT_EQ(rec.lines, Lines{"OnLogin(Success, alice)"});
    // Once logged in, a second login is refused in the return value. A login that is still waiting
    // for its answer does not block a new one.
    EXPECT_EQ(ChatService::login("alice", "pw", ""), ChatCode::AlreadyLogin);
}

TEST_F(ServiceTest, ANewerLoginOrALogoutMakesALateAnswerStale) {
    ChatService::init("key", "secret", 0);
    // Alice's failure is due at 1.0 second. Bob's login takes her place before that, so her answer
    // must neither be reported nor end his session.
    ChatControl::answerNext(Call::Login, Answer::later(1.0, ChatCode::LoginInvalid));
    ChatService::login("alice", "pw", "");
    ChatService::login("bob", "pw", "");
    settle();
    EXPECT_EQ(rec.lines, Lines{"OnLogin(Success, bob)"});
    // Goes past the moment when Alice's answer was due; the unchanged list shows it was discarded
    // and not merely late.
    advance(1.2);
    EXPECT_EQ(rec.lines, Lines{"OnLogin(Success, bob)"});
    EXPECT_EQ(ChatService::currentUser(), "bob");

    ChatControl::answerNext(Call::Logout, Answer::later(0.2));
    EXPECT_EQ(ChatService::logout(), ChatCode::Success);
    EXPECT_FALSE(ChatService::loggedIn());  // at once; the notification follows
    // The session ended with the first call, so a second logout is refused although OnLogout is
    // still to come.
    EXPECT_EQ(ChatService::logout(), ChatCode::NotLogin);
    advance(0.25);
    EXPECT_EQ(rec.lines, (Lines{"OnLogin(Success, bob)", "OnLogout()"}));
}

TEST_F(ServiceTest, CallsCheckTheirState) {
    // Before init every call checked here is refused, and after init joinChatRoom still needs a
    // login.
    EXPECT_EQ(ChatService::login("alice", "pw", ""), ChatCode::NotInit);
    EXPECT_EQ(ChatService::startRecordAudioMessage("r", ChatType::RoomChat).code, ChatCode::NotInit);
    ChatService::init("key", "secret", 0);
    EXPECT_EQ(ChatService::joinChatRoom("room"), ChatCode::NotLogin);
    EXPECT_EQ(ChatService::login("", "pw", ""), ChatCode::ParamInvalid);
    EXPECT_EQ(ChatService::stopAndSendAudioMessage("x"), ChatCode::NotRecording);
    EXPECT_EQ(ChatService::cancleAudioMessage(), ChatCode::NotRecording);
    EXPECT_EQ(ChatService::setVolume(1.5f), ChatCode::ParamInvalid);
    // NaN compares false with both bounds, so a check written as "below 0 or above 1" would let it
    // through. It has to be refused explicitly or by asking whether the value lies inside the
    // range.
    EXPECT_EQ(ChatService::setVolume(std::nanf("")), ChatCode::ParamInvalid);
    EXPECT_EQ(ChatService::setVolume(0.25f), ChatCode::Success);
    EXPECT_EQ(ChatService::volume(), 0.25f);
    loginAs("alice");
    EXPECT_EQ(ChatService::startRecordAudioMessage("r", ChatType::Unknown).code, ChatCode::ParamInvalid);
    EXPECT_EQ(ChatService::startRecordAudioMessage("", ChatType::RoomChat).code, ChatCode::ParamInvalid);
    EXPECT_EQ(ChatService::joinChatRoom(""), ChatCode::ParamInvalid);
    EXPECT_EQ(ChatService::downloadAudioFile(1, ""), ChatCode::ParamInvalid);
    // The refusal is returned from the call and produces no notification, so the list at the end
    // holds a single OnJoinRoom. The next join is answered normally.
    ChatControl::answerNext(Call::JoinRoom, Answer::refused(ChatCode::ServerError));
    EXPECT_EQ(ChatService::joinChatRoom("room"), ChatCode::ServerError);
    EXPECT_EQ(ChatService::joinChatRoom("room"), ChatCode::Success);
    // Leaving a room that was not joined is accepted by the call; the RoomNotJoined code arrives
    // later, in OnLeaveRoom.
    EXPECT_EQ(ChatService::leaveChatRoom("other"), ChatCode::Success);
    settle();
    EXPECT_TRUE(ChatService::inRoom("room"));
    EXPECT_EQ(rec.lines, (Lines{"OnLogin(Success, alice)", "OnJoinRoom(Success, room)", "OnLeaveRoom(RoomNotJoined, other)"}));
}

TEST_F(ServiceTest, CallLogKeepsSecretsAsLengths) {
    // Drops the entries that SetUp made by registering rec, so the log begins with the
    // registrations of other.
    ChatControl::clearCalls();
    Recorder other;
    other.registerAll();
    ChatService::init("K3y-Distinct", "S3cret-Distinct", 0);
    ChatService::login("alice", "Pa55-Distinct", "");
    ChatService::setVolume(0.5f);
    Lines calls = ChatControl::calls();
    // The key, secret and password appear only as lengths: "K3y-Distinct" is 12 characters,
    // "S3cret-Distinct" 15 and "Pa55-Distinct" 13. The user id is written out. A new argument that
    // holds a secret needs the same treatment.
    EXPECT_EQ(calls, (Lines{"setLoginListener()", "setMessageListener()", "setChatRoomListener()",
                            "setAudioPlayListener()", "setLocationListener()", "setDownloadListener()",
                            "init(appKeyLength=12, appSecretLength=15, serverZone=0)",
                            "login(userId=\"alice\", passwordLength=13, token=\"\")", "setVolume(volume=0.5)"}));
    settle();
    EXPECT_EQ(rec.lines, Lines{});  // replaced by the later registration
    EXPECT_EQ(other.lines, Lines{"OnLogin(Success, alice)"});
}

TEST_F(ServiceTest, AReceiverHeldByEngineReferenceStopsWithItsOwner) {
    auto* go = engine::GameObject::Create("owner");
    Recorder owned;
    // Takes the place of rec and ties the registration to the game object.
    owned.registerAll(go);
    loginAs("alice");
    EXPECT_EQ(owned.lines, Lines{"OnLogin(Success, alice)"});
    engine::Object::Destroy(go);
    ChatService::joinChatRoom("room");
    settle();
    EXPECT_EQ(owned.lines, Lines{"OnLogin(Success, alice)"});
    // Only the notification is lost with the owner. The join itself took effect, so the service's
    // state does not depend on somebody listening.
    EXPECT_TRUE(ChatService::inRoom("room"));
}

TEST_F(ServiceTest, ARaisingReceiverIsLoggedAndTheNextNotificationGoesOut) {
    // Only OnJoinRoom throws; the other notifications are still recorded, which shows whether
    // delivery goes on after an exception.
    struct Raising : Recorder {
        void OnJoinRoom(ChatCode, const std::string& room) override { throw std::runtime_error("receiver failed: " + room); }
    } raising;
    raising.registerAll();
    loginAs("alice");
    ChatService::joinChatRoom("a");
    ChatService::joinChatRoom("b");
    settle();
    // Sent after the two failed deliveries, so its line proves that the receiver stays registered
    // after throwing.
    ChatService::leaveChatRoom("a");
    settle();
    EXPECT_EQ(raising.lines, (Lines{"OnLogin(Success, alice)", "OnLeaveRoom(Success, a)"}));
    int failures = 0;
    // Counts entries that are errors, begin with the exception's text and carry the trace "chat
    // notification". Calling rfind with position 0 compares only at the start. The three vectors
    // are filled together, so one index serves them all.
    for (size_t i = 0; i < logs.size(); ++i)
        if (kinds[i] == engine::LogKind::Error && logs[i].rfind("receiver failed: ", 0) == 0 &&
            traces[i] == "chat notification")
            ++failures;
    EXPECT_EQ(failures, 2);
    // A notification whose receiver throws is taken off the queue and not tried again.
    EXPECT_EQ(ChatControl::pending(), 0u);
}

TEST_F(ServiceTest, PeerMessagesReachTheUserOrAJoinedRoomOnly) {
    ChatService::init("key", "secret", 0);
    // Nobody is logged in yet, so the message counts as dropped; it is not kept for Alice's login.
    ChatControl::peerSendText("bob", ChatType::PrivateChat, "alice", "too early");
    settle();
    EXPECT_EQ(ChatControl::dropped(), 1u);
    ChatService::login("alice", "pw", "");
    settle();
    ChatService::joinChatRoom("room");
    settle();
    rec.lines.clear();
    // Fixes the ids the expected lines contain. The two messages that get through are sent first,
    // so they are 100 and 101 whatever happens to the later two.
    ChatControl::setNextRequestId(100);
    ChatControl::peerSendText("bob", ChatType::PrivateChat, "alice", "hi");
    ChatControl::peerSendCustom("bob", ChatType::RoomChat, "room", {1, 2, 3});
    ChatControl::peerSendImage("bob", ChatType::RoomChat, "other-room", "a.png", 10, 2, 2);
    ChatControl::peerSendFile("bob", ChatType::PrivateChat, "carol", "f.bin", 5, "x");
    EXPECT_EQ(rec.lines, Lines{});  // nothing before a tick
    settle();
    EXPECT_EQ(rec.lines, (Lines{"OnRecvMessage(100, 1, bob, alice)", "OnRecvMessage(101, 2, bob, room)"}));
    ASSERT_EQ(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages[0]->text, "hi");
    EXPECT_EQ(rec.messages[1]->customData, (std::vector<uint8_t>{1, 2, 3}));
    // One from before the login, plus the image for a room that was not joined and the file
    // addressed to another user.
    EXPECT_EQ(ChatControl::dropped(), 3u);
}

TEST_F(ServiceTest, QueriesAnswerFromTheControlledData) {
    // The second entry has its flag false and is still counted: the answer hands over the whole
    // list, and the recorder writes its size, 2.
    ChatControl::setForbiddenSpeakInfo({{"room", true, 3, 1700000000}, {"world", false, 1, 1800000000}});
    ChatControl::setUserInfo("bob", R"({"nickname":"Bob"})");
    ChatControl::setUserStatus("bob", UserStatus::Hidden);
    loginAs("alice");
    rec.lines.clear();
    ChatService::getForbiddenSpeakInfo();
    ChatService::getUserInfo("bob");
    // An unknown user still gets an answer, with UserNotExist and an empty JSON object, so a
    // caller waiting for the notification is not left hanging. The status query does the same and
    // reports Offline.
    ChatService::getUserInfo("nobody");
    ChatService::queryUserStatus("bob");
    ChatService::queryUserStatus("nobody");
    settle();
    EXPECT_EQ(rec.lines, (Lines{"OnGetForbiddenSpeakInfo(Success, 2)", R"(OnGetUserInfo(Success, bob, {"nickname":"Bob"}))",
                                "OnGetUserInfo(UserNotExist, nobody, {})", "OnQueryUserStatus(Success, bob, Hidden)",
                                "OnQueryUserStatus(UserNotExist, nobody, Offline)"}));
}

// ---- voice --------------------------------------------------------------------------------

class VoiceTest : public ServiceTest {
protected:
    void SetUp() override {
        // Must run first, because it creates dir, where the recording is written.
        ServiceTest::SetUp();
        wav = dir / "input.wav";
        speakWav("the voice message test", wav);
        // Measured by sox, so the expected durations do not come from the service's own reading of
        // the WAV header.
        seconds = soxSeconds(wav);
    }
    fs::path wav;
    double seconds = 0;
};

TEST_F(VoiceTest, OwnVoiceMessageFromRecordingToStatus) {
    loginAs("alice");
    rec.lines.clear();
    ChatControl::setRecordingInput(wav.string());
    ChatControl::setRecognisedText("recognised");
    const uint64_t start = ~uint64_t(0) - 1;  // the top of the range: no truncation anywhere
    // The first recording gets 2^64-2 and the next 2^64-1. After that the counter passes zero and
    // goes on with 1, as the checks at the end show.
    ChatControl::setNextRequestId(start);
    AudioRequest r = ChatService::startRecordAudioMessage("room", ChatType::RoomChat);
    EXPECT_EQ(r.code, ChatCode::Success);
    EXPECT_EQ(r.requestId, start);
    // The refused call uses up no id, since the next accepted recording below gets start + 1.
    EXPECT_EQ(ChatService::startRecordAudioMessage("room", ChatType::RoomChat).code, ChatCode::IsRecording);
    // Delays only the final status. OnStartSendAudioMessage comes with the first frames, so the
    // two stages can be checked apart.
    ChatControl::answerNext(Call::StopAndSend, Answer::later(0.5));
    EXPECT_EQ(ChatService::stopAndSendAudioMessage("extra"), ChatCode::Success);
    EXPECT_FALSE(ChatService::recording());
    // Messages carry whole seconds rounded up, so 1.2 seconds of audio is reported as 2.
    const int duration = int(std::ceil(seconds));
    settle();
    ASSERT_EQ(rec.lines, (Lines{fmt::format("OnStartSendAudioMessage({}, Success, recognised, {}, {})", start,
                                            wav.string(), duration)}));
    advance(0.5);
    ASSERT_EQ(rec.lines.size(), 2u);
    // The send time is the engine clock cut to whole seconds. The last three values describe a
    // ban, and here there is none: false, reason 0, end 0.
    EXPECT_EQ(rec.lines[1], fmt::format("OnSendAudioMessageStatus({}, Success, recognised, {}, {}, {}, false, 0, 0)",
                                        start, wav.string(), duration, uint32_t(engine::Time::realtimeSinceStartup())));

    // Cancel sends nothing. Past the top the ids wrap, skipping 0, which names no message.
    EXPECT_EQ(ChatService::startRecordAudioMessage("room", ChatType::RoomChat).requestId, start + 1);
    EXPECT_EQ(ChatService::cancleAudioMessage(), ChatCode::Success);
    EXPECT_EQ(ChatService::startRecordAudioMessage("room", ChatType::RoomChat).requestId, 1u);
    EXPECT_EQ(ChatService::cancleAudioMessage(), ChatCode::Success);
    settle();
    EXPECT_EQ(rec.lines.size(), 2u);
}

TEST_F(VoiceTest, RecordingInputFailuresEndTheRecording) {
    loginAs("alice");
    fs::create_directories(dir / "a-directory");
    std::ofstream(dir / "text.wav") << "not a wav";
    struct Case {
        std::string input;
        ChatCode code;
    };
    // Each input fails for its own reason: none set, a path that does not exist, a directory, and
    // a file without a WAV header.
    const Case cases[] = {
        {"", ChatCode::RecordFailed},
        {(dir / "missing.wav").string(), ChatCode::FileNotExist},
        {(dir / "a-directory").string(), ChatCode::FileReadFailed},
        {(dir / "text.wav").string(), ChatCode::AudioFormatError},
    };
    rec.lines.clear();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.input);
        ChatControl::setRecordingInput(k.input);
        // Starting succeeds even with an unusable input; the file is judged only when the
        // recording is stopped. The assert also proves that the previous row's failure ended its
        // recording, since otherwise this would return IsRecording.
        ASSERT_EQ(ChatService::startRecordAudioMessage("bob", ChatType::PrivateChat).code, ChatCode::Success);
        EXPECT_EQ(ChatService::stopAndSendAudioMessage(""), k.code);
        EXPECT_FALSE(ChatService::recording());
    }
    settle();
    // The code was already returned by the call, so neither the start nor the status notification
    // goes out.
    EXPECT_EQ(rec.lines, Lines{});
}

TEST_F(VoiceTest, ABanOnTheReceiverRefusesTheVoiceMessage) {
    loginAs("alice");
    ChatControl::setRecordingInput(wav.string());
    // The entry names the receiver, a ban in force, reason 4 and the end time. The last three come
    // back unchanged at the end of the status line.
    ChatControl::setForbiddenSpeakInfo({{"room", true, 4, 1700000000}});
    uint64_t id = ChatService::startRecordAudioMessage("room", ChatType::RoomChat).requestId;
    ChatService::stopAndSendAudioMessage("");
    settle();
    // The login, the start of sending and the status. A ban does not stop the start notification;
    // it shows only in the status, whose recognised text is empty because none was set.
    ASSERT_EQ(rec.lines.size(), 3u);
    EXPECT_EQ(rec.lines[2], fmt::format("OnSendAudioMessageStatus({}, Forbidden, , {}, {}, {}, true, 4, 1700000000)", id,
                                        wav.string(), int(std::ceil(seconds)), uint32_t(engine::Time::realtimeSinceStartup())));
}

TEST_F(VoiceTest, ReceivedVoiceDownloadsUnchangedAndPlaysForItsDuration) {
    loginAs("alice");
    rec.lines.clear();
    uint64_t id = ChatControl::peerSendVoice("bob", ChatType::PrivateChat, "alice", wav.string(), "spoken", "meta");
    settle();
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0]->bodyType, BodyType::Voice);
    EXPECT_EQ(rec.messages[0]->duration, int(std::ceil(seconds)));
    EXPECT_EQ(rec.messages[0]->extra, "meta");

    // The folders deep/er do not exist yet, so the download has to create them.
    fs::path saved = dir / "deep/er/saved.wav";
    EXPECT_EQ(ChatService::downloadAudioFile(id, saved.string()), ChatCode::Success);
    // No message has this id, so the notification carries no message, which the recorder writes as
    // 0.
    ChatService::downloadAudioFile(id + 1000, (dir / "x.wav").string());
    std::ofstream(dir / "file") << "a file where a directory should be";
    // "file" is a plain file, so no directory can be created under that name. The message itself
    // was found, which is why this failure still carries its id.
    ChatService::downloadAudioFile(id, (dir / "file/sub/saved.wav").string());
    settle();
    EXPECT_EQ(rec.lines, (Lines{fmt::format("OnRecvMessage({}, 5, bob, alice)", id),
                                fmt::format("OnDownload(Success, {}, {})", id, saved.string()),
                                fmt::format("OnDownload(MessageNotFound, 0, {})", (dir / "x.wav").string()),
                                fmt::format("OnDownload(FileWriteFailed, {}, {})", id, (dir / "file/sub/saved.wav").string())}));
    EXPECT_EQ(readBytes(saved), readBytes(wav));
    // A download that finds no message must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(dir / "x.wav"));

    rec.lines.clear();
    ChatService::startPlayAudio(saved.string());
    EXPECT_TRUE(ChatService::playing());
    // Playback lasts for the exact length and not the rounded-up duration of the message. Nothing
    // may be reported 0.05 seconds before the end, and the next 0.1 seconds carry the clock past
    // it.
    advance(seconds - 0.05);
    EXPECT_EQ(rec.lines, Lines{});
    advance(0.1);
    EXPECT_EQ(rec.lines, Lines{"OnPlayCompletion(Success, " + saved.string() + ")"});
    EXPECT_FALSE(ChatService::playing());

    // Stopped or replaced playback reports nothing; unreadable files report their code.
    rec.lines.clear();
    ChatService::startPlayAudio(saved.string());
    ChatService::stopPlayAudio();
    // Two starts with a stop between them lead to one completion line, which belongs to this
    // second start.
    ChatService::startPlayAudio(saved.string());
    advance(seconds + 0.1);
    // A missing path, a directory and a text file each report their own code through
    // OnPlayCompletion, and none of them leaves the player marked as playing.
    for (const fs::path& p : {dir / "missing.wav", dir, dir / "file"}) {
        ChatService::startPlayAudio(p.string());
        settle();
        EXPECT_FALSE(ChatService::playing());
    }
    EXPECT_EQ(rec.lines, (Lines{"OnPlayCompletion(Success, " + saved.string() + ")",
                                "OnPlayCompletion(FileNotExist, " + (dir / "missing.wav").string() + ")",
                                "OnPlayCompletion(FileReadFailed, " + dir.string() + ")",
                                "OnPlayCompletion(AudioFormatError, " + (dir / "file").string() + ")"}));
}

TEST_F(VoiceTest, OnlyTheLatestVoiceMessagesStayDownloadable) {
    loginAs("alice");
    // One shared, unchanging buffer serves every message below, so filling the cache does not read
    // the file again each time.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(readBytes(wav));
    std::vector<uint64_t> ids;
    // The <= sends one message more than the cache holds, so exactly the oldest must fall out. The
    // first id is then unknown, while the second, now the oldest one kept, can still be
    // downloaded.
    for (size_t i = 0; i <= ChatService::kVoiceCache; ++i)
        ids.push_back(ChatControl::peerSendVoice("bob", ChatType::PrivateChat, "alice", bytes, "", ""));
    settle();
    rec.lines.clear();
    ChatService::downloadAudioFile(ids.front(), (dir / "first.wav").string());
    ChatService::downloadAudioFile(ids[1], (dir / "second.wav").string());
    settle();
    EXPECT_EQ(rec.lines, (Lines{"OnDownload(MessageNotFound, 0, " + (dir / "first.wav").string() + ")",
                                fmt::format("OnDownload(Success, {}, {})", ids[1], (dir / "second.wav").string())}));
}

// ---- WAV headers --------------------------------------------------------------------------

TEST_F(ChatTest, WavLengthsMatchSox) {
    struct Case {
        int rate, channels, bits;
    };
    fs::path base = dir / "base.wav";
    speakWav("one two three", base);
    // The rows vary the rate, the channels and the sample size from 8 to 32 bits, because the
    // length in seconds depends on all three.
    for (Case k : {Case{8000, 1, 8}, Case{16000, 1, 16}, Case{44100, 2, 16}, Case{48000, 2, 24}, Case{22050, 1, 32}}) {
        SCOPED_TRACE(fmt::format("{} Hz, {} ch, {} bit", k.rate, k.channels, k.bits));
        fs::path p = dir / fmt::format("{}-{}-{}.wav", k.rate, k.channels, k.bits);
        shell(fmt::format("sox '{}' -r {} -c {} -b {} '{}' 2>&1", base.string(), k.rate, k.channels, k.bits, p.string()));
        auto info = readWavInfo(readBytes(p));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->sampleRate, uint32_t(k.rate));
        EXPECT_EQ(info->channels, k.channels);
        // soxi prints a rounded decimal number, so the lengths are compared with a small
        // tolerance.
        EXPECT_NEAR(info->seconds(), soxSeconds(p), 1e-6);
        EXPECT_EQ(info->wholeSeconds(), int(std::ceil(soxSeconds(p))));
    }
    // A float file made by sox, and one cut short: the data chunk counts the bytes present.
    fs::path f = dir / "float.wav";
    shell(fmt::format("sox '{}' -e floating-point -b 32 '{}' 2>&1", base.string(), f.string()));
    auto fl = readWavInfo(readBytes(f));
    ASSERT_TRUE(fl);
    // 3 is the WAV format code for floating-point samples; plain integer PCM has 1.
    EXPECT_EQ(fl->format, 3);
    std::vector<uint8_t> bytes = readBytes(base);
    auto full = readWavInfo(bytes);
    // The header still states the full size, but half of the bytes are gone. The reader must count
    // what is there, or the duration of a damaged file would be too long.
    bytes.resize(bytes.size() / 2);
    auto cut = readWavInfo(bytes);
    ASSERT_TRUE(full && cut);
    EXPECT_LT(cut->dataBytes, full->dataBytes);
    // 44 is the header in front of the samples: 12 bytes of RIFF and WAVE, 24 of the fmt chunk and
    // 8 of the data chunk's name and size.
    EXPECT_EQ(cut->dataBytes, bytes.size() - 44);
}

TEST(WavInfo, RefusesWhatIsNotAWav) {
    auto bytesOf = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // The length is given explicitly because the text contains zero bytes; without it the string
    // would end at the first one. The same goes for the chunks below.
    std::string riff = std::string("RIFF\0\0\0\0WAVE", 12);
    // An 8-byte chunk header and 16 bytes of content, little-endian: format 1, one channel, 0x1F40
    // = 8000 samples a second, 0x3E80 = 16000 bytes a second, 2 bytes per frame and 16 bits.
    std::string fmt16 = std::string("fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 24);
    std::string data = std::string("data\x04\0\0\0\0\0\0\0", 12);
    // The three pieces together are accepted, so the refusals below come from what each row
    // changes and not from the pieces themselves.
    EXPECT_TRUE(readWavInfo(bytesOf(riff + fmt16 + data)));
    // The rows cut off, reorder or alter those pieces. The junk chunk states a size of 0xFFFFFFFF;
    // added to a 32-bit position it would wrap to a small number, so the size has to be compared
    // with the bytes that remain.
    const std::string bad[] = {
        "",
        "RIFF",
        riff,                                       // no chunks
        riff + data,                                // data before fmt
        riff + fmt16.substr(0, 20),                 // fmt cut short
        "RIFX" + riff.substr(4) + fmt16 + data,     // not little-endian RIFF
        riff + std::string("fmt \x10\0\0\0\x02\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 24) + data,  // ADPCM
        riff + std::string("fmt \x10\0\0\0\x01\0\x00\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 24) + data,  // 0 channels
        riff + std::string("junk\xff\xff\xff\xff", 8) + fmt16 + data,  // a chunk claiming more than is there
    };
    // A failure prints the length of the input, because the rows contain zero bytes and would not
    // print as readable text.
    for (const auto& b : bad) EXPECT_FALSE(readWavInfo(bytesOf(b))) << b.size();
}

}  // namespace
}  // namespace moon::platform::chat::testing
