-- The chat bridge as game scripts use it, through the host's registry: YmChat attached to an
-- object with script callbacks, YmStartSendData and YmCustomMessage records. ChatSim (the
-- test runner's module) plays the server and the peers.
local T = {}

local PRIVATE, ROOM = 1, 2

-- One delivery tick of the chat service, and a little more.
local function settle() Test.frames(3, 0.02) end
local function advance(seconds) Test.frames(math.ceil(seconds / 0.01), 0.01) end

local function bytesOf(arr)
    local t = {}
    for i = 0, arr.Length - 1 do t[#t + 1] = string.format("%02X", arr[i]) end
    return table.concat(t, " ")
end

local function record(channel, account, name, vip, guild, team)
    local m = YmCustomMessage.New()
    m.chatChannel, m.accountId, m.sendName, m.vipLv, m.guildName, m.teamId = channel, account, name, vip, guild, team
    return m
end

-- A chat component whose every slot appends "slot(args)" to the returned list.
local function newChat(name)
    local seen = {}
    local go = Engine.GameObject.New(name or "chat")
    local chat = go:AddComponent(YmChat)
    local function put(s) seen[#seen + 1] = s end
    chat.loginCb = function(code, user) put("login(" .. code .. "," .. user .. ")") end
    chat.logoutCb = function() put("logout()") end
    chat.enterRoomCb = function(code, room) put("enterRoom(" .. code .. "," .. room .. ")") end
    chat.readySendAudioCb = function(code, id) put("ready(" .. code .. "," .. tostring(id) .. ")") end
    chat.beginSendAudioCb = function(d)
        put("begin(" .. tostring(d.requestID) .. "," .. d.errorcode .. "," .. d.strText .. "," .. d.strAudioPath .. "," .. d.duration .. ")")
    end
    chat.sendAudioStatusCb = function(code, id) put("status(" .. code .. "," .. tostring(id) .. ")") end
    chat.recvMsgCb = function(id, text, extra, duration)
        put("recv(" .. tostring(id) .. "," .. text .. "," .. extra .. "," .. duration .. ")")
    end
    chat.downAudioCb = function(code, id, path) put("down(" .. code .. "," .. tostring(id) .. "," .. path .. ")") end
    return chat, seen, go
end

local function loggedIn(chat, seen)
    chat:YmInit("app-key", "app-secret")
    chat:YmLoginChat("alice", "pw")
    settle()
    assert(seen[#seen] == "login(0,alice)", seen[#seen])
    for i = #seen, 1, -1 do seen[i] = nil end
end

local function eq(a, b, what)
    if a ~= b then error((what or "value") .. ": expected " .. tostring(b) .. ", got " .. tostring(a), 2) end
end

function T.test_registry_shape()
    ChatSim.reset()
    local chat, _, go = newChat()
    assert(go:GetComponent(YmChat) == chat)
    assert(YmChat.New == nil)
    local d = YmStartSendData.New()
    eq(tostring(d.requestID), "0")
    d.requestID = System.UInt64.Parse("18446744073709551615")
    d.errorcode, d.strText, d.strAudioPath, d.duration = -3, "t", "p", 9
    eq(tostring(d.requestID), "18446744073709551615")
    eq(d.errorcode .. d.strText .. d.strAudioPath .. d.duration, "-3tp9")
    local m = YmCustomMessage.New()
    assert(m.accountId == nil and m.sendName == nil and m.guildName == nil and m.teamId == nil)
    assert(m.errorState == false and m.bw == nil and m.chatChannel == 0 and m.vipLv == 0)
    local ok, err = pcall(YmCustomMessage.New, 1)
    eq(err, "invalid arguments to ctor method: YmCustomMessage.New")
    ok, err = pcall(function() chat:YmEnterRoom() end)
    eq(err, "no overload for method takes '1' arguments")

    -- The nine slots take functions, creators' callbacks and nil.
    local got
    chat.beginSendAudioCb = System.Action_YmStartSendData(function(self, data) got = self.tag .. data.strText end, { tag = "self:" })
    chat:OnStartSendAudioMessage(System.UInt64.New(5), 0, "text", "path", 2)
    eq(got, "self:text")
    local f = function() end
    chat.playAudioComplete = f
    assert(chat.playAudioComplete == System.Action(f))
    chat.loginCb = nil
    assert(chat.loginCb == nil)
    chat:OnLogin(0, "nobody")  -- an unset slot is skipped
end

function T.test_record_bytes()
    local m = record(1, "a", "", 0, "", "")
    eq(m:Write(), "AQFhAAAAAA==")
    eq(bytesOf(m:getBytes()), "01 01 61 00 00 00 00")
    eq(bytesOf(m:getBytes()), "01 01 61 00 00 00 00")
    assert(m.bw ~= nil)
    local cases = { { 127, "7F" }, { 128, "80 01" }, { 200, "C8 01" }, { 16383, "FF 7F" }, { 16384, "80 80 01" } }
    for _, c in ipairs(cases) do
        local r = record(0, string.rep("x", c[1]), "", 0, "", "")
        r:Write()
        local b = bytesOf(r:getBytes())
        eq(b:sub(4, 3 + #c[2]), c[2], "prefix of " .. c[1])
    end
    local u = record(0, "\228\184\173", "", 0, "", "")  -- one 3-byte character
    u:Write()
    eq(bytesOf(u:getBytes()), "00 03 E4 B8 AD 00 00 00 00")
    -- A number assigned to a text is its text.
    local n = record(2, 42, "", 1, "", "")
    eq(bytesOf((function() n:Write() return n:getBytes() end)()), "02 02 34 32 00 01 00 00")
end

function T.test_write_needs_every_text_and_getBytes_a_writer()
    local m = YmCustomMessage.New()
    local ok, err = pcall(m.getBytes, m)
    assert(not ok and err:find("bw is nil"), err)
    for _, field in ipairs({ "accountId", "sendName", "guildName", "teamId" }) do
        local r = record(1, "a", "b", 2, "c", "d")
        r[field] = nil
        ok, err = pcall(r.Write, r)
        assert(not ok and err:find(field, 1, true), err)
        assert(r.bw == nil)
    end
    -- bw travels: another record's writer reads back that record's bytes; nil clears it.
    local a, b = record(1, "a", "", 0, "", ""), YmCustomMessage.New()
    a:Write()
    b.bw = a.bw
    eq(bytesOf(b:getBytes()), "01 01 61 00 00 00 00")
    b.bw = nil
    ok = pcall(b.getBytes, b)
    assert(not ok)
end

function T.test_read_outcomes()
    local src = record(3, "account", "\231\142\169\229\174\182", 17, "guild", "team")
    local text = src:Write()
    local m = YmCustomMessage.New()
    m:Read(text)
    assert(not m.errorState)
    eq(m.chatChannel .. m.accountId .. m.sendName .. m.vipLv .. m.guildName .. m.teamId,
        "3account\231\142\169\229\174\18217guildteam")

    local old = record(9, "old-a", "old-n", 8, "old-g", "old-t")
    old:Read("AQFh")
    assert(old.errorState)
    eq(old.chatChannel, 1)
    eq(old.accountId, "a")
    eq(old.sendName .. old.vipLv .. old.guildName .. old.teamId, "old-n8old-gold-t")
    old:Read(text)  -- a good Read leaves errorState set
    assert(old.errorState)
    eq(old.teamId, "team")

    for _, bad in ipairs({ "AQFh AAAAAA==", "AQFhAAAAAA", "-_FhAAAAAA==", "AQFhAAAA\nAA==", "***" }) do
        local r = record(9, "keep", "keep", 9, "keep", "keep")
        local ok, err = pcall(r.Read, r, bad)
        assert(not ok and err:find("Base64"), err)
        assert(not r.errorState and r.accountId == "keep" and r.chatChannel == 9)
    end
    -- A bad length prefix, and a length past the end: errorState, fields before kept.
    local p = record(9, "keep", "keep", 9, "keep", "keep")
    p:Read("BYCAgICAAQ==")  -- 05, then a fifth prefix byte with bit 7 set
    assert(p.errorState and p.chatChannel == 5 and p.accountId == "keep")
    local q = record(9, "keep", "keep", 9, "keep", "keep")
    q:Read("BwVhYg==")  -- 07 05 'a' 'b': five bytes promised, two there
    assert(q.errorState and q.chatChannel == 7 and q.accountId == "keep")
    -- Ill-formed UTF-8 reads as U+FFFD.
    local u = YmCustomMessage.New()
    u:Read("AAH/AAAAAA==")  -- 00 01 FF ...
    eq(u.accountId, "\239\191\189")
end

function T.test_login_outcomes()
    local cases = {
        { "refused", 7, 0, { "login(0,alice)" }, { "login(0,alice)" } },
        { "later", 0, 0.4, {}, { "login(0,alice)" } },
        { "later", 9, 0.2, {}, { "login(9,alice)" } },
        { "never", 0, 0, {}, {} },
    }
    for i, c in ipairs(cases) do
        ChatSim.reset()
        local chat, seen = newChat("chat" .. i)
        chat:YmInit("key", "secret")
        ChatSim.answerNext("Login", c[1], c[2], c[3])
        chat:YmLoginChat("alice", "pw")
        eq(table.concat(seen, ";"), table.concat(c[4], ";"), "before return, case " .. i)
        advance(c[3] + 0.1)
        eq(table.concat(seen, ";"), table.concat(c[5], ";"), "after, case " .. i)
    end
    local calls = ChatSim.calls()
    eq(calls[6], "init(appKeyLength=3, appSecretLength=6, serverZone=0)")
    eq(calls[7], 'login(userId="alice", passwordLength=2, token="")')
end

function T.test_room_logout_and_log_lines()
    ChatSim.reset()
    local chat, seen = newChat()
    loggedIn(chat, seen)
    chat:YmEnterRoom("room-1")
    settle()
    ChatSim.ban("room-1", true, 3, 1700000000)
    ChatSim.setUserInfo("bob", '{"nickname":"Bob"}')
    ChatSim.setUserStatus("bob", 2)
    Test.clearLogs()
    ChatSim.getForbiddenSpeakInfo()
    ChatSim.getUserInfo("bob")
    ChatSim.queryUserStatus("bob")
    settle()
    chat:OnPlayCompletion(21, "x")
    chat:OnPlayCompletion(404, "x")
    chat:OnGetForbiddenSpeakInfo(0, nil)
    local logs = Test.logs()
    local got = {}
    for i = 0, logs.Length - 1 do got[#got + 1] = logs[i] end
    eq(table.concat(got, "|"), table.concat({
        "OnGetForbiddenSpeakInfo:Success,1", "jinyan:room-1,True,3,1700000000",
        'OnGetUserInfo code:Success userInfo: {"nickname":"Bob"}',
        "OnQueryUserStatus code:Success userID: bob status:Hidden",
        "play audio done errorcode:PlayFailed", "play audio done errorcode:404",
    }, "|"))
    chat:YmLogout()
    settle()
    eq(table.concat(seen, ";"), "enterRoom(0,room-1);logout()")
end

function T.test_handlers_called_from_scripts()
    ChatSim.reset()
    local chat, seen = newChat()
    chat:OnLogin(0, "x")
    chat:OnJoinRoom(12, "r")
    chat:OnRecvMessage(nil)
    chat:OnDownload(20, nil, "p")
    chat:OnSendAudioMessageStatus(System.UInt64.Parse("18446744073709551615"), 6, "t", "p", 1, 0, false, 0, System.UInt64.New(0))
    chat:OnLogout()
    chat:OnKickOff()
    chat:OnGetDistance(0, "bob", 3)
    eq(table.concat(seen, ";"), "login(0,x);enterRoom(12,r);down(20,0,p);status(6,18446744073709551615);logout()")
    local ok, err = pcall(chat.OnRecvMessage, chat, "not a message")
    assert(not ok and err:find("expected"), err)
end

function T.test_voice_round_trip()
    ChatSim.reset()
    local chat, seen = newChat()
    loggedIn(chat, seen)
    local wav = ChatSim.dir .. "/phrase.wav"
    ChatSim.speak("hello from a peer", wav)
    local seconds = ChatSim.soxSeconds(wav)
    local id = ChatSim.peerVoice("bob", PRIVATE, "alice", wav, "spoken", "meta")
    ChatSim.peerText("bob", PRIVATE, "alice", "text")
    ChatSim.peerCustom("bob", PRIVATE, "alice", "\1\2")
    ChatSim.peerImage("bob", PRIVATE, "alice", "p.png")
    ChatSim.peerFile("bob", PRIVATE, "alice", "f.bin")
    settle()
    eq(table.concat(seen, ";"), "recv(" .. tostring(id) .. ",spoken,meta," .. math.ceil(seconds) .. ")")
    local saved = ChatSim.dir .. "/voice/saved.wav"
    eq(chat:YmDownloadAudioFile(id, saved), 0)
    settle()
    eq(seen[2], "down(0," .. tostring(id) .. "," .. saved .. ")")
    assert(ChatSim.readFile(saved) == ChatSim.readFile(wav))
    Test.clearLogs()
    chat:YmStartPlayAudio(saved)
    advance(seconds - 0.05)
    assert(not Test.logged("play audio done errorcode:Success"))
    advance(0.1)
    assert(Test.logged("play audio done errorcode:Success"))
end

function T.test_own_voice_message()
    ChatSim.reset()
    local chat, seen = newChat()
    loggedIn(chat, seen)
    local wav = ChatSim.dir .. "/mine.wav"
    ChatSim.speak("my own message", wav)
    ChatSim.setRecordingInput(wav)
    ChatSim.setRecognisedText("words")
    local id = System.UInt64.Parse("18446744073709551614")
    ChatSim.setNextRequestId(id)
    chat:YmReadySendAudioMsg("room-1", ROOM)
    eq(seen[1], "ready(0,18446744073709551614)")
    eq(chat:YmBeginSendAudioMsg("extra"), 0)
    settle()
    local d = math.ceil(ChatSim.soxSeconds(wav))
    eq(seen[2], "begin(18446744073709551614,0,words," .. wav .. "," .. d .. ")")
    eq(seen[3], "status(0,18446744073709551614)")
    chat:YmReadySendAudioMsg("room-1", ROOM)
    eq(seen[4], "ready(0,18446744073709551615)")
    chat:YmCancleAudioMessage()
    eq(chat:YmBeginSendAudioMsg("x"), 14)
    settle()
    eq(#seen, 4)
end

function T.test_a_raising_callback_is_logged_and_delivery_goes_on()
    ChatSim.reset()
    local chat, seen = newChat()
    loggedIn(chat, seen)
    chat.enterRoomCb = function(code, room)
        seen[#seen + 1] = room
        if room == "bad" then error("broken room handler") end
    end
    Test.clearLogs()
    chat:YmEnterRoom("bad")
    chat:YmEnterRoom("good")
    settle()
    eq(table.concat(seen, ";"), "bad;good")
    local errors, traces = Test.errors(), ChatSim.errorTraces()
    assert(errors.Length == 1 and traces.Length == 1, errors.Length)
    assert(errors[0]:find("broken room handler", 1, true), errors[0])
    assert(traces[0]:find("stack traceback", 1, true) and traces[0]:find("ym_chat_test.lua", 1, true), traces[0])
end

function T.test_destroyed_chat_receives_nothing()
    ChatSim.reset()
    local chat, seen, go = newChat()
    loggedIn(chat, seen)
    local wav = ChatSim.dir .. "/v.wav"
    ChatSim.speak("gone", wav)
    chat:YmEnterRoom("room-1")
    Engine.Object.Destroy(go)
    assert(Vellum.IsNull(chat))
    assert(ChatSim.peerVoice("bob", PRIVATE, "alice", wav, "", "") ~= System.UInt64.New(0))
    settle()
    eq(#seen, 0)
end

return T
