// Callback identity across declared types of one signature, and the rows' stand-ins through the
// full registry: engine events, engine callbacks, the input field, the web view, the skeleton.
#include <fstream>

#include "boot_fixture.h"
#include "engine/device.h"
#include "engine/device_notices.h"
#include "engine/profiler.h"
#include "engine/quality_settings.h"
#include "engine/player_prefs.h"

namespace {

// Boots the full client for each test. The assertion on the main state is fatal, so a failed boot
// skips the test body and no script runs without a state.
class RegistryRowsTest : public BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        boot();
        ASSERT_NE(moon::boot::ScriptClient::mainState(), nullptr);
    }
};

// Two callback types with the same parameters are still different types. For each case the wrapper
// of the expected type and a bare function are accepted, while a wrapper of the other type is
// refused with an error naming both.
TEST_F(RegistryRowsTest, EachDeclaredTypeRefusesAnotherOfTheSameSignature) {
    struct Case {
        std::string setup;  // leaves `put(cb)` taking a callback of the expected type
        std::string expected, given;
    };
    // The cases cover the ways a callback gets in: an event's AddListener, a static property, a
    // property of an object or component, and a function argument. In the last one,
    // AudioClip.Create takes the position callback as its seventh argument, after a nil reader.
    const std::vector<Case> cases = {
        {"local e = Engine.Events.EngineEvent.New() put = function(cb) e:AddListener(cb) end", "Engine.Action",
         "System.Action"},
        {"local e = Engine.Events.EngineEvent_string.New() put = function(cb) e:AddListener(cb) end",
         "Engine.Action_string", "System.Action_string"},
        {"local e = Engine.Events.EngineEvent_int.New() put = function(cb) e:AddListener(cb) end", "Engine.Action_int",
         "System.Action_int"},
        {"put = function(cb) Engine.Application.lowMemory = cb end", "Engine.Application.LowMemoryCallback",
         "Engine.Action"},
        {"local f = Engine.Font.New('f') put = function(cb) f.textureRebuildCallback = cb end",
         "Engine.Font.TextureRebuiltCallback", "Engine.Application.LowMemoryCallback"},
        {"put = function(cb) Engine.AudioClip.Create('c', 4, 1, 100, false, nil, cb) end",
         "Engine.AudioClip.SetPositionCallback", "System.Action_int"},
        {"local w = Engine.GameObject.New('w'):AddComponent(WebPanel) put = function(cb) w.OnPageStarted = cb end",
         "WebPanel.PageStartedCallback", "System.Action_string"},
        {"local w = Engine.GameObject.New('w'):AddComponent(WebPanel) put = function(cb) w.OnPageErrorReceived = cb end",
         "WebPanel.PageErrorCallback", "WebPanel.PageFinishedCallback"},
        {"local w = Engine.GameObject.New('w'):AddComponent(WebPanel) put = function(cb) w.OnKeyCodeReceived = cb end",
         "WebPanel.KeyCodeReceivedCallback", "System.Action_int_int"},
        {"local w = Engine.GameObject.New('w'):AddComponent(WebPanel) put = function(cb) w.OnMessageReceived = cb end",
         "WebPanel.MessageReceivedCallback", "System.Action_WebPanelMessage"},
        {"local g = Engine.GameObject.New('g'):AddComponent(Skeletal.SkeletonGraphic) put = function(cb) g.UpdateBones = cb end",
         "Skeletal.SkeletonGraphic.UpdateBonesDelegate", "Skeletal.SkeletonGraphic.MeshGeneratedDelegate"},
    };
    // Setup and checks are joined into one chunk, so the locals that put closes over, such as e or
    // w, stay in reach. The first two pcalls must succeed before the third one's refusal says
    // anything about types.
    for (const auto& c : cases) {
        std::string chunk = c.setup + " local f = function() end "
                            "local ok1 = pcall(put, " + c.expected + "(f)) "
                            "local ok2 = pcall(put, f) "
                            "local ok3, err = pcall(put, " + c.given + "(f)) "
                            "return tostring(ok1) .. tostring(ok2) .. tostring(ok3) .. ' ' .. tostring(err)";
        // The comparison is exact, so the message must also come without a script position in
        // front. For the first case it reads: Engine.Action expected, got System.Action.
        EXPECT_EQ(eval(chunk), "truetruefalse " + c.expected + " expected, got " + c.given) << c.expected;
    }
}

// Listeners run in the order they were added, and a bare function can be removed by passing the
// same function again. Traced: '1' reaches a and b; after a is removed, '2' reaches b alone; then
// the list is b, the raising function and a, so '3' gives b3 and a3 and the count is 3.
TEST_F(RegistryRowsTest, EngineEventsCallListenersInOrderAndRemoveByFunction) {
    EXPECT_EQ(eval("local e, got = Engine.Events.EngineEvent_string.New(), {} "
                   "local a = function(s) got[#got + 1] = 'a' .. s end "
                   "local b = function(s) got[#got + 1] = 'b' .. s end "
                   "e:AddListener(a) e:AddListener(Engine.Action_string(b)) e:Invoke('1') "
                   "e:RemoveListener(a) e:Invoke('2') "
                   "e:AddListener(function() error('boom') end) e:AddListener(a) e:Invoke('3') "
                   "return table.concat(got, ',') .. ' ' .. e.listenerCount"),
              "a1,b1,b2,b3,a3 3");
    EXPECT_TRUE(logged("boom"));  // the raising listener was logged, the next one still ran
}

TEST_F(RegistryRowsTest, EngineCallbacksFromTheirSources) {
    // LOW is a global closure over the local n, which lets a later chunk read the count after this
    // one has ended. Requesting the advertising identifier answers false here, though a callback
    // was given.
    EXPECT_EQ(eval("local n = 0 Engine.Application.lowMemory = function() n = n + 1 end "
                   "LOW = function() return n end "
                   "return tostring(Engine.Application.RequestAdvertisingIdentifierAsync(function() end))"),
              "false");
    // The notice is raised from C++, as a device would do it, and reaches the function the script
    // assigned. The next chunk clears the callback before it reads the count.
    moon::engine::DeviceNotices::raiseLowMemory();
    EXPECT_EQ(eval("Engine.Application.lowMemory = nil return LOW()"), "1");
    // A rebuild happens only when a request brings in new characters. 'ab' adds two, 'ba' adds
    // none and is silent, and the last request adds a third, whose code point is 0x4E2D. Each
    // rebuild calls the font's own callback first and then the static one, which gets the font.
    // The static callback is cleared at the end because it belongs to no single font.
    EXPECT_EQ(eval("local seen = {} local f = Engine.Font.New('face') "
                   "f.textureRebuildCallback = function() seen[#seen + 1] = 'own' end "
                   "Engine.Font.textureRebuilt = function(font) seen[#seen + 1] = font.name end "
                   "f:RequestCharactersInTexture('ab') f:RequestCharactersInTexture('ba') f:RequestCharactersInTexture('中') "
                   "Engine.Font.textureRebuilt = nil "
                   "return table.concat(seen, ',') .. ' ' .. f.characterCount .. tostring(f:HasCharacter(0x4E2D))"),
              "own,face,own,face 3true");
    // Creating the clip calls the position callback once, with 0. The reader fills a zero-based
    // array, hence the loop up to Length - 1. The clip reports 3 samples and 2 channels, as passed
    // in.
    EXPECT_EQ(eval("local seeks = {} "
                   "local clip = Engine.AudioClip.Create('tone', 3, 2, 8000, false, "
                   "  function(data) for i = 0, data.Length - 1 do data[i] = i / 8 end end, "
                   "  function(pos) seeks[#seeks + 1] = pos end) "
                   "return table.concat(seeks, ',') .. ' ' .. clip.samples .. ' ' .. clip.channels"),
              "0 3 2");
}

// The validator gets one character code at a time and returns 0 to drop it; 48 to 57 are the
// digits. '1a2b3' leaves 123, and of '456' only the 4 fits under the limit of 4. The change event
// fires once per Append, not per character, so the count is 2.
TEST_F(RegistryRowsTest, InputFieldValidatesEachCharacter) {
    EXPECT_EQ(eval("local f = Engine.GameObject.New('in'):AddComponent(Engine.UI.InputField) f.characterLimit = 4 "
                   "local changes = 0 f.onValueChanged:AddListener(function() changes = changes + 1 end) "
                   "f.onValidateInput = function(text, pos, ch) if ch >= 48 and ch <= 57 then return ch end return 0 end "
                   "f:Append('1a2b3') f:Append('456') "
                   "return f.text .. ' ' .. changes"),
              "1234 2");
}

// Load only queues its events: the list is still empty when the loading chunk ends, and one frame
// delivers them all in the order of the loads.
TEST_F(RegistryRowsTest, WebPanelEventsArriveAtTheNextUpdate) {
    write(root + "/page.html", "<p>hi</p>");
    EXPECT_EQ(eval("local w = Engine.GameObject.New('web'):AddComponent(WebPanel) WEB = w EV = {} "
                   "w.OnPageStarted = function(url) EV[#EV + 1] = 'start' end "
                   "w.OnPageFinished = function(code, url) EV[#EV + 1] = 'done' .. code end "
                   "w.OnPageErrorReceived = function(code, text) EV[#EV + 1] = 'error:' .. text end "
                   "w.OnMessageReceived = function(m) EV[#EV + 1] = m.path .. '?' .. m:Arg('k') end "
                   "w:AddUrlScheme('game') "
                   "w:Load('file://" + root + "/page.html') w:Load('file://" + root + "/none.html') "
                   "w:Load('game://buy?k=a%20b') "
                   "return #EV"),
              "0");
    // A page that loads gives start and done with code 200, a missing file gives start and then an
    // error. An address with the registered game scheme becomes a message and has no start event;
    // its argument arrives decoded, a%20b as 'a b'.
    frame();
    EXPECT_EQ(eval("return table.concat(EV, ',')"),
              "start,done200,start,error:file not found: " + root + "/none.html,buy?a b");
    // One step back shows page.html again, although two more loads followed it, so those two do
    // not both count as steps. The url answers at once, without another frame.
    EXPECT_EQ(eval("EV = {} WEB:GoBack() return tostring(WEB.url:match('page.html') ~= nil)"), "true");
}

// UpdateBones runs before world positions are worked out, so a script can still move a bone in the
// same step. The root starts at x = 1 and the callback puts it at 5; the arm, 2 above its parent,
// then ends at 5,2 instead of 1,2. The mesh callback follows and already sees the vertex count.
TEST_F(RegistryRowsTest, SkeletonCallbacksRunEachStep) {
    EXPECT_EQ(eval("local d = Skeletal.SkeletonData.New() d:AddBone('root', -1, {x = 1, y = 0}) "
                   "d:AddBone('arm', 0, {x = 0, y = 2}) "
                   "local g = Engine.GameObject.New('sk'):AddComponent(Skeletal.SkeletonGraphic) g.skeletonData = d "
                   "local seen = {} "
                   "g.UpdateBones = function(s) seen[#seen + 1] = 'bones' s:SetBoneLocal('root', {x = 5, y = 0}) end "
                   "g.OnMeshGenerated = function(s) seen[#seen + 1] = 'mesh' .. s.vertexCount end "
                   "g:Step(0.5) local p = g:BoneWorld('arm') "
                   "return table.concat(seen, ',') .. ' ' .. p.x .. ',' .. p.y .. ' ' .. g.time"),
              "bones,mesh2 5,2 0.5");
    // A parent must already be in the skeleton, and -1 marks a bone without one. The data is empty
    // here, so index 3 is refused and the error names the bone.
    EXPECT_EQ(eval("local d = Skeletal.SkeletonData.New() return select(2, pcall(d.AddBone, d, 'x', 3, {x = 0, y = 0}))"),
              "bone x: parent 3 is not an earlier bone");
}

// Values are forced into range before they are compared with the old ones, so a listener hears
// about real changes and not about assignments. Controls that are not interactable ignore presses.
TEST_F(RegistryRowsTest, UiControlsKeepTheirRangesAndAnnounceChanges) {
    struct Case {
        std::string chunk, want;
    };
    // Traced: the slider turns 9 into 5, and 4.6 rounds to 5 again, so one change is announced.
    // Five scrollbar steps stop at quarters: 0.3 gives 0.25. Dropdown value 7 falls to the last
    // option, c. The integer field keeps a minus only at the start. In the row, padding 10 places
    // the first child; the next are at 10 + 20 + 5 = 35 and 35 + 40 + 5 = 80, the preferred width
    // 40 replacing 20. Text is measured in characters, not bytes: three at 5 make 15, two lines of
    // 10 make 20.
    const std::vector<Case> cases = {
        {"local t = NEW(Engine.UI.Toggle) local got = {} t.onValueChanged:AddListener(function(on) got[#got + 1] = tostring(on) end) "
         "t:Press() t.isOn = true t:Press() t.interactable = false t:Press() return table.concat(got, ',')",
         "true,false"},
        {"local s = NEW(Engine.UI.Slider) s.minValue = 1 s.maxValue = 5 s.wholeNumbers = true local n = 0 "
         "s.onValueChanged:AddListener(function() n = n + 1 end) s.value = 9 s.value = 4.6 s.value = 5 "
         "return s.value .. ' ' .. s.normalizedValue .. ' ' .. n",
         "5 1 1"},
        {"local b = NEW(Engine.UI.Scrollbar) b.numberOfSteps = 5 b.value = 0.3 local v1 = b.value b.value = -2 "
         "return v1 .. ' ' .. b.value", "0.25 0"},
        {"local d = NEW(Engine.UI.Dropdown) d:AddOptions({'a', 'b', 'c'}) d.value = 7 local c = d.captionText "
         "d:ClearOptions() return c .. ' ' .. d.value .. ' ' .. d.optionCount", "c 0 0"},
        {"local f = NEW(Engine.UI.InputField) f.contentType = Engine.UI.InputField.ContentType.IntegerNumber "
         "f:Append('-1a2-3') return f.text", "-123"},
        {"local b = NEW(Engine.UI.Button) local n = 0 b.onClick:AddListener(function() n = n + 1 end) "
         "b:Press() b:Press() b.interactable = false b:Press() "
         "local ok, e = pcall(function() b.onClick:AddListener(System.Action(print)) end) return n .. ' ' .. e",
         "2 Engine.Action expected, got System.Action"},
        {"local s = NEW(Engine.UI.CanvasScaler) s.referenceResolution = {x = 960, y = 540} s.matchWidthOrHeight = 0.5 "
         "return s.scaleFactor", "2"},
        {"local root = Engine.GameObject.New('row') local rt = root:AddComponent(Engine.RectTransform) "
         "local g = root:AddComponent(Engine.UI.HorizontalLayoutGroup) g.spacing = 5 g.paddingLeft = 10 "
         "local xs = {} for i = 1, 3 do local c = Engine.GameObject.New('c' .. i) c:SetParent(root) "
         "local r = c:AddComponent(Engine.RectTransform) local rect = r.rect rect.width = 20 r.rect = rect "
         "if i == 2 then c:AddComponent(Engine.UI.LayoutElement).preferredWidth = 40 end xs[i] = r end "
         "local n = g:SetLayout() local out = {} for i = 1, 3 do out[i] = xs[i].rect.x .. ':' .. xs[i].rect.width end "
         "return n .. ' ' .. table.concat(out, ',')", "3 10:20,35:40,80:20"},
        {"local t = NEW(Engine.UI.Text) t.fontSize = 10 t.text = 'ab\\n中文字' return t.preferredWidth .. 'x' .. t.preferredHeight",
         "15x20"},
    };
    // NEW is a global because the cases run as separate chunks. It puts the control on a fresh
    // object, so no case sees another's state.
    eval("NEW = function(cls) return Engine.GameObject.New('ui'):AddComponent(cls) end return ''");
    for (const auto& c : cases) EXPECT_EQ(eval(c.chunk), c.want) << c.chunk;
}

// Number cases, traced: colour 0.5 becomes 128, while 2 and -1 are held to 255 and 0. New bounds
// start at the origin, so taking in (2, 1, -1) gives size 2, 1, 1, and a point on the border
// counts as inside. The matrix scales before it moves: 1 * 2 + 1 = 3, then 4 and 5. RangeInt(5, 5)
// has nothing to choose from and answers 5.
TEST_F(RegistryRowsTest, EngineValuesAndHelpers) {
    struct Case {
        std::string chunk, want;
    };
    // Object cases, traced: a second curve key at time 2 is refused with -1 and the old value 10
    // stays; outside its keys the curve holds the end values. The trigger is gone after Play and
    // Step, and 0.5 of a 2 second state is 0.25. A clip of 100 samples at rate 100 lasts 1 second,
    // so it still plays at 0.5 and has ended at 1.1. Layers 5 and 4 give 32 + 16 = 48, and the
    // unknown name adds nothing. A render texture of width 0 cannot be created until the width is
    // set.
    const std::vector<Case> cases = {
        {"local c = Engine.Vector3.Cross({x = 1, y = 0, z = 0}, {x = 0, y = 1, z = 0}) "
         "return c.z .. ' ' .. Engine.Vector3.Distance({x = 0, y = 0, z = 0}, {x = 3, y = 4, z = 0})", "1 5"},
        {"local v = Engine.Quaternion.Euler(0, 90, 0):Rotate({x = 1, y = 0, z = 0}) "
         "return string.format('%.3f %.3f %.3f', v.x, v.y, v.z)", "0.000 0.000 -1.000"},
        {"local k = Engine.Color32.FromColor({r = 0.5, g = 2, b = -1, a = 1}) "
         "local l = Engine.Color.Lerp(Engine.Color.black, Engine.Color.white, 0.5) "
         "return k.r .. ',' .. k.g .. ',' .. k.b .. ',' .. k.a .. ' ' .. l.g", "128,255,0,255 0.5"},
        {"local b = Engine.Bounds.New() b:Encapsulate({x = 2, y = 1, z = -1}) local s = b.size "
         "return s.x .. s.y .. s.z .. tostring(b:Contains({x = 1, y = 1, z = 0})) .. tostring(b:Contains({x = 3, y = 0, z = 0}))",
         "211truefalse"},
        {"local m = Engine.Matrix4x4.TRS({x = 1, y = 2, z = 3}, Engine.Quaternion.identity, {x = 2, y = 2, z = 2}) "
         "local p = m:MultiplyPoint({x = 1, y = 1, z = 1}) return p.x .. ',' .. p.y .. ',' .. p.z .. ' ' .. "
         "select(2, pcall(m.Get, m, 4, 0))", "3,4,5 index out of range (0..3)"},
        {"return Engine.Mathf.Repeat(7, 3) .. ' ' .. Engine.Mathf.PingPong(4, 3) .. ' ' .. Engine.Mathf.InverseLerp(2, 4, 3) "
         ".. ' ' .. tostring(Engine.Mathf.Approximately(0.1 + 0.2, 0.3))", "1 2 0.5 true"},
        {"Engine.Random.InitState(7) local a = {Engine.Random.RangeInt(0, 1000), Engine.Random.value} "
         "Engine.Random.InitState(7) local b = {Engine.Random.RangeInt(0, 1000), Engine.Random.value} "
         "return tostring(a[1] == b[1] and a[2] == b[2]) .. ' ' .. Engine.Random.RangeInt(5, 5)", "true 5"},
        {"local c = Engine.AnimationCurve.New() c:AddKey(0, 0) c:AddKey(2, 10) local dup = c:AddKey(2, 3) "
         "return c:Evaluate(1) .. ' ' .. c:Evaluate(-1) .. ' ' .. c:Evaluate(5) .. ' ' .. dup", "5 0 10 -1"},
        {"local a = Engine.GameObject.New('an'):AddComponent(Engine.Animator) a:AddState('run', 2) a:SetTrigger('go') "
         "local before = a:IsTriggerSet('go') a:Play('run') a:Step(0.5) local s = a:GetCurrentAnimatorStateInfo() "
         "return tostring(before) .. tostring(a:IsTriggerSet('go')) .. ' ' .. s.normalizedTime .. tostring(s:IsName('run'))",
         "truefalse 0.25true"},
        {"local clip = Engine.AudioClip.Create('beep', 100, 1, 100, false, nil, nil) "
         "local src = Engine.GameObject.New('au'):AddComponent(Engine.AudioSource) src.clip = clip src.volume = 3 src:Play() "
         "src:Step(0.5) local mid = src.isPlaying src:Step(0.6) return tostring(mid) .. tostring(src.isPlaying) .. src.volume",
         "truefalse1"},
        {"local f = Engine.WWWForm.New() f:AddField('name', 'a b&c') f:AddField('x', '中') local d = f.data "
         "local t = {} for i = 0, d.Length - 1 do t[#t + 1] = string.char(d[i]) end return table.concat(t)",
         "name=a+b%26c&x=%E4%B8%AD"},
        {"return Engine.LayerMask.GetMask({'UI', 'Water', 'nothing'}) .. ' ' .. Engine.LayerMask.NameToLayer('UI') .. "
         "Engine.LayerMask.LayerToName(3) .. '|'", "48 5|"},
        {"local t = Engine.RenderTexture.New(0, 64, 24) local bad = t:Create() t.width = 64 "
         "return tostring(bad) .. tostring(t:Create()) .. tostring(t.created)", "falsetruetrue"},
        {"local clip = Engine.AnimationClip.Create('wave', 30) local c = Engine.AnimationCurve.New() c:AddKey(0, 0) c:AddKey(1, 1) "
         "clip:SetCurve('', 'x', c) local a = Engine.GameObject.New('la'):AddComponent(Engine.Animation) a:AddClip(clip) "
         "local ok = a:Play('wave') a:Step(0.5) local mid = a.isPlaying a:Step(0.6) "
         "return tostring(ok) .. tostring(a:Play('none')) .. tostring(mid) .. tostring(a.isPlaying) .. clip.length",
         "truefalsetruefalse1"},
    };
    // All cases share one script state; they keep their values in locals, so nothing but the
    // random sequence is left behind. The chunk itself is the failure message.
    for (const auto& c : cases) EXPECT_EQ(eval(c.chunk), c.want) << c.chunk;
}

// Stored values must outlive the memory they were set in. The first reset keeps values of earlier
// tests out, and the last one keeps these from later tests. The string has a space, a line break
// and a percent sign because the file's format must carry all three.
TEST_F(RegistryRowsTest, PlayerPrefsSurviveSaveAndReload) {
    moon::engine::PlayerPrefs::reset();
    EXPECT_EQ(eval("Engine.PlayerPrefs.SetInt('level', 7) Engine.PlayerPrefs.SetString('name', 'a b\\n%') "
                   "Engine.PlayerPrefs.SetFloat('vol', 0.5) return tostring(Engine.PlayerPrefs.Save())"),
              "true");
    moon::engine::PlayerPrefs::reset();  // as after a restart: read back from the file
    // 'name' holds a string, so reading it as an integer gives the caller's default, -1, and does
    // not raise.
    EXPECT_EQ(eval("local P = Engine.PlayerPrefs return P.GetInt('level') .. '|' .. P.GetString('name') .. '|' .. "
                   "P.GetFloat('vol') .. '|' .. P.GetInt('name', -1) .. '|' .. tostring(P.HasKey('none'))"),
              "7|a b\n%|0.5|-1|false");
    moon::engine::PlayerPrefs::reset();
}

// Three kinds of wait objects are handed to coroutine.waitfor one after the other; STEPS records
// when each has let the coroutine go on. The load names a resource that does not exist, and its
// request must still finish, or the coroutine would hang.
TEST_F(RegistryRowsTest, EngineWaitObjectsResumeTheirCoroutine) {
    eval("STEPS = {} coroutine.start(function() "
         "coroutine.waitfor(Engine.WaitForEndOfFrame.New()) STEPS[#STEPS + 1] = 'frame' "
         "coroutine.waitfor(Engine.WaitForSeconds.New(0.1)) STEPS[#STEPS + 1] = 'seconds' "
         "coroutine.waitfor(Engine.Resources.LoadAsync('none')) STEPS[#STEPS + 1] = 'request' end) return ''");
    // Starting the coroutine runs it up to the first wait, so nothing is recorded yet.
    EXPECT_EQ(eval("return table.concat(STEPS, ',')"), "");
    // Twelve frames of 1/60 make 0.2 seconds: enough for the frame wait, the 0.1 second wait and
    // some frames for the request.
    for (int i = 0; i < 12; ++i) frame(1.0 / 60);
    EXPECT_EQ(eval("return table.concat(STEPS, ',')"), "frame,seconds,request");
}

// Entries registered on first use are not there before the first read and come once.
TEST_F(RegistryRowsTest, RenderersRegisterOnTheirFirstRead) {
    // The context is held by reference, so the later size checks see classes added after this
    // line.
    auto& c = moon::boot::ScriptClient::mainState()->context();
    auto classes = c.classes.size();
    // rawget is needed here: an ordinary read of Engine.SpriteRenderer would itself register the
    // entry.
    EXPECT_EQ(eval("return tostring(rawget(Engine, 'SpriteRenderer'))"), "nil");
    EXPECT_EQ(eval("local r = Engine.GameObject.New('sr'):AddComponent(Engine.SpriteRenderer) r.flipX = true "
                   "return tostring(r.flipX) .. tostring(r.isVisible) .. tostring(Engine.Renderer ~= nil)"),
              "truetruetrue");
    // One read brought in the whole group, Engine.Renderer included. Reading MeshRenderer
    // afterwards finds it there and adds nothing.
    EXPECT_EQ(c.classes.size(), classes + 4);  // the four renderer classes, once
    eval("return tostring(Engine.MeshRenderer)");
    EXPECT_EQ(c.classes.size(), classes + 4);
}

TEST_F(RegistryRowsTest, CapsuleAndMeshCollidersAnswerRaysAndSpheres) {
    EXPECT_EQ(eval("local go = Engine.GameObject.New('cap') go.position = {x = 0, y = 0, z = 5} "
                   "local c = go:AddComponent(Engine.CapsuleCollider) c.radius = 0.5 c.height = 3 c.direction = 1 "
                   // The segment runs from y = -1 to 1 (height 3 less the two radii).
                   "local side = Engine.Physics.Raycast({x = 0, y = 0.8, z = 0}, {x = 0, y = 0, z = 1}) "
                   "local miss = Engine.Physics.Raycast({x = 0.6, y = 0, z = 0}, {x = 0, y = 0, z = 1}) "
                   "local top = Engine.Physics.Raycast({x = 0, y = 10, z = 5}, {x = 0, y = -1, z = 0}) "
                   "local near = #Engine.Physics.OverlapSphere({x = 0, y = 1.7, z = 5}, 0.3) "
                   "local far = #Engine.Physics.OverlapSphere({x = 0, y = 1.9, z = 5}, 0.3) "
                   "return string.format('%.2f %s %.2f %d %d', side.distance, tostring(miss), top.distance, near, far)"),
              "4.50 nil 8.50 1 0");
    // Without a mesh the collider is not hit. The mesh then gets two vertices and no triangles,
    // and the ray still hits at z = 0, the near side of the box those vertices span. The object
    // sits at x = 10, clear of the capsule above.
    EXPECT_EQ(eval("local go = Engine.GameObject.New('mesh') go.position = {x = 10, y = 0, z = 0} "
                   "local k = go:AddComponent(Engine.MeshCollider) "
                   "local none = Engine.Physics.Raycast({x = 10, y = 0, z = -5}, {x = 0, y = 0, z = 1}) "
                   "local m = Engine.Mesh.New() m.vertices = {{x = -1, y = -1, z = 0}, {x = 1, y = 1, z = 2}} k.sharedMesh = m "
                   "local hit = Engine.Physics.Raycast({x = 10, y = 0, z = -5}, {x = 0, y = 0, z = 1}) "
                   "return tostring(none) .. ' ' .. string.format('%.2f', hit.distance)"),
              "nil 5.00");
}

// The hierarchy through Transform matches the game object's own members, in both directions.
TEST_F(RegistryRowsTest, TransformParentAndChildrenRoundTrip) {
    // Adding a Transform to b returns the one it already has. SetParent keeps world positions: b
    // at 12 under a root at 10 with scale 2 has local x 1. Once the root is at 20, b is at 20 + 1
    // * 2 = 22 and c at 22 - 6 * 2 = 10. childCount counts direct children only. Clearing the
    // parent leaves b at 22, and both Transform and game object then report no parent.
    EXPECT_EQ(eval("local T = Engine.Transform "
                   "local a, b, c = Engine.GameObject.New('a'), Engine.GameObject.New('b'), Engine.GameObject.New('c') "
                   "local ta, tb, tc = a:GetComponent(T), b:AddComponent(T), c:GetComponent(T) "
                   "local same = tostring(tb == b:GetComponent(T)) .. tostring(ta.gameObject == a) "
                   "ta.position = {x = 10, y = 0, z = 0} ta.localScale = {x = 2, y = 2, z = 2} "
                   "tb.position = {x = 12, y = 0, z = 0} "
                   "tb:SetParent(ta) c:SetParent(b) "
                   "local p = tb.localPosition "
                   // Moving the root moves the whole branch (c sits at -6 under b's scale of 2).
                   "ta.position = {x = 20, y = 0, z = 0} "
                   "local path = ta:Find('b/c') "
                   "local shape = string.format('%d %s %s %s %.1f %.1f %.1f', ta.childCount, tostring(ta:GetChild(0) == tb), "
                   "  tostring(path == tc), tostring(tc.root == ta), p.x, tb.position.x, tc.position.x) "
                   "local out = select(2, pcall(ta.GetChild, ta, 1)) "
                   "tb.parent = nil "
                   "return same .. ' ' .. shape .. ' | ' .. out .. ' | ' .. ta.childCount .. ' ' .. tostring(tb.parent) "
                   "  .. ' ' .. tostring(b.parent) .. string.format(' %.1f', tb.position.x) .. ' ' .. tostring(ta:Find('b'))"),
              "truetrue 1 true true true 1.0 22.0 10.0 | Transform child out of bounds | 0 nil nil 22.0 nil");
    // Every object and component reaches its one transform.
    EXPECT_EQ(eval("local go = Engine.GameObject.New('held') local cam = go:AddComponent(Engine.Camera) "
                   "go.transform.position = {x = 3, y = 4, z = 5} "
                   "return tostring(go.transform == go:GetComponent(Engine.Transform)) .. tostring(cam.transform == go.transform) "
                   "  .. ' ' .. go.position.y .. ' ' .. tostring(go.transform.transform == go.transform)"),
              "truetrue 4 true");
    // Directions turn with the object; Translate moves along its own axes unless told World.
    EXPECT_EQ(eval("local t = Engine.GameObject.New('turned'):GetComponent(Engine.Transform) "
                   "t.eulerAngles = {x = 0, y = 90, z = 0} "
                   "t:Translate({x = 0, y = 0, z = 1}) local own = t.position "
                   "t:Translate({x = 0, y = 0, z = 1}, Engine.Space.World) "
                   "return string.format('%.1f %.1f %.1f %.1f', own.x, own.z, t.position.z, t.forward.x)"),
              "1.0 0.0 1.0 1.0");
    // A transform goes only with its object.
    EXPECT_EQ(eval("local go = Engine.GameObject.New('kept') local t = go:GetComponent(Engine.Transform) "
                   "Engine.Object.Destroy(t) return tostring(go:GetComponent(Engine.Transform) == t)"),
              "true");
    // The refusal is a logged line and not a raised error, so the script above runs on to its
    // return.
    EXPECT_TRUE(logged("Cannot destroy the Transform of 'kept'"));
}

// Components defined before their engine base (the host's come first) end up under it.
TEST_F(RegistryRowsTest, ComponentsReachTheirEngineBases) {
    // Eventer.add is given a transform, yet the trigger and the Eventer both end up on its object.
    // Asking for Engine.Behaviour finds a component by its base class. Switching the LuaBehaviour
    // off shows in isActiveAndEnabled, which it gets from that base, while the Eventer beside it
    // stays active.
    EXPECT_EQ(eval("local go = Engine.GameObject.New('ev') "
                   "Eventer.add(go:GetComponent(Engine.Transform), Engine.EventSystems.EventTriggerType.PointerDown, function() end) "
                   "local t = go:GetComponent(Engine.EventSystems.EventTrigger) "
                   "local b = go:AddComponent(LuaBehaviour) b.enabled = false "
                   "return tostring(t.triggerCount) .. ' ' .. tostring(go:GetComponent(Engine.Behaviour) ~= nil) .. ' ' "
                   "  .. tostring(b.isActiveAndEnabled) .. ' ' .. tostring(go:GetComponent(Eventer).isActiveAndEnabled)"),
              "1 true false true");
    // A rect transform is a transform; a camera a behaviour.
    EXPECT_EQ(eval("local go = Engine.GameObject.New('ui') local r = go:AddComponent(Engine.RectTransform) "
                   "r.localPosition = {x = 3, y = 0, z = 0} local cam = go:AddComponent(Engine.Camera) cam.enabled = false "
                   "return tostring(go:GetComponent(Engine.Transform) == r) .. ' ' .. go.localPosition.x .. ' ' "
                   "  .. tostring(cam.isActiveAndEnabled)"),
              "true 3 false");
}

// An entry built by a script answers its kind once added to a trigger; its event is shared.
TEST_F(RegistryRowsTest, ScriptBuiltTriggerEntriesDeliverTheirKind) {
    // The listener is added to e before the entry joins the trigger, and it is called through
    // GetTrigger(0). Removing it through e silences the trigger too: the second Invoke adds
    // nothing and the count is 0. If the trigger held a copy of the event, the list would show two
    // deliveries. Kind 17 is refused on assignment, just past the last valid one.
    EXPECT_EQ(eval("local ES = Engine.EventSystems "
                   "local t = Engine.GameObject.New('t'):AddComponent(ES.EventTrigger) "
                   "local e = ES.EventTrigger.Entry.New() e.eventID = ES.EventTriggerType.Move "
                   "local seen = {} local f = function(d) seen[#seen + 1] = string.format('%.1f/%d', d.moveVector.x, d.moveDir) end "
                   "e.callback:AddListener(f) t:AddTrigger(e) "
                   "local d = ES.AxisEventData.New() d.moveVector = {x = -1, y = 0} d.moveDir = 0 "
                   "t:GetTrigger(0).callback:Invoke(d) "
                   "local removed = e.callback:RemoveListener(f) "
                   "t:GetTrigger(0).callback:Invoke(d) "
                   "local bad = select(2, pcall(function() e.eventID = 17 end)) "
                   "return table.concat(seen, ',') .. ' ' .. tostring(removed) .. ' ' .. e.callback.listenerCount .. ' ' .. bad"),
              "-1.0/0 true 0 event kind 17 out of range 0..16");
}

// The log's message event gets every line with its kind; one that raises is logged once and
// stays subscribed, and its own error line does not come back to it.
TEST_F(RegistryRowsTest, LogCallbackReceivesLinesAndARaisingOneIsContained) {
    // Kinds arrive as numbers: 2 for a warning, 0 for an error, 3 for a plain line. The text comes
    // without its kind, and the lines keep the order in which they were logged.
    EXPECT_EQ(eval("SEEN = {} Engine.Application.logMessageReceived = Engine.Application.LogCallback("
                   "  function(text, trace, kind) SEEN[#SEEN + 1] = kind .. ':' .. text end) "
                   "Engine.Debug.LogWarning('careful') Engine.Debug.LogError('broken') Engine.Debug.Log('fine') "
                   "return table.concat(SEEN, '|')"),
              "2:careful|0:broken|3:fine");
    // Assigning replaces the previous callback, so SEEN no longer grows. Two lines make two calls
    // although the first call raised, and after nil the third line reaches nobody.
    EXPECT_EQ(eval("CALLS = 0 Engine.Application.logMessageReceived = function() CALLS = CALLS + 1 error('listener fails') end "
                   "Engine.Debug.Log('one') Engine.Debug.Log('two') local calls = CALLS "
                   "Engine.Application.logMessageReceived = nil Engine.Debug.Log('three') "
                   "return calls .. ' ' .. CALLS"),
              "2 2");
    // Counts the error lines left by the two raising calls. One line per call gives 2; more would
    // mean that an error line had been sent back into the callback.
    int failures = 0;
    for (const auto& l : errors) failures += l.find("listener fails") != std::string::npos;
    EXPECT_EQ(failures, 2);
}

// The device's values under a test profile, in the engine's names and numbering.
TEST_F(RegistryRowsTest, DeviceQueriesReadTheDevice) {
    // Starts from the real device's values and replaces a few, so the fields not named here stay
    // plausible.
    moon::engine::DeviceInfo d = moon::engine::Device::system();
    d.deviceModel = "Probe Phone";
    d.processorCount = 8;
    d.graphicsDeviceType = moon::engine::GraphicsDeviceType::Vulkan;
    d.graphicsShaderLevel = 30;
    d.batteryLevel = 0.5f;
    // Kept in bytes; the script divides by 1048576 again and reads 3.
    d.monoUsedSize = 3 * 1048576;
    moon::engine::Device::setProfile(d);
    // The graphics device comes out as the engine's own number, 21 for Vulkan, and not as a name.
    EXPECT_EQ(eval("local S = Engine.SystemInfo return string.format('%s %d %d %.1f %d %d', S.deviceModel, "
                   "S.processorCount, S.graphicsDeviceType, S.batteryLevel, Engine.Graphics.activeTier, "
                   "Engine.Profiling.Profiler.GetMonoUsedSizeLong() / 1048576)"),
              "Probe Phone 8 21 0.5 0 3");
    // Dropping the profile brings the real device back; left in place, it would reach the tests
    // that follow.
    moon::engine::Device::setProfile(std::nullopt);
    // Quality levels set their values; vSyncCount paces the loop.
    EXPECT_EQ(eval("local Q = Engine.QualitySettings local high = Q.GetQualityLevel() Q.SetQualityLevel(0) "
                   "local low = Q.masterTextureLimit .. Q.antiAliasing Q.antiAliasing = 5 Q.vSyncCount = 2 "
                   "return Q.names[high] .. ' ' .. low .. ' ' .. Q.antiAliasing .. ' ' .. "
                   "select(2, pcall(Q.SetQualityLevel, 6))"),
              "High 10 4 quality level 6 out of range 0..5");
    // Depends on the vSyncCount of 2 that the script above has just set: a wish for 100 frames is
    // held to 60 / 2 = 30.
    EXPECT_EQ(moon::engine::QualitySettings::pacedFrameRate(100), 30);
}

// Script samples are slices of the trace, nested as opened.
TEST_F(RegistryRowsTest, ProfilerSamplesBecomeTraceSlices) {
    // Recording has to be running before the samples open. The chunk closes both in reverse order,
    // and one EndSample too many raises an error the script can catch.
    moon::engine::Profiler::start();
    EXPECT_EQ(eval("local P = Engine.Profiling.Profiler P.BeginSample('load level') P.BeginSample('parse map') "
                   "P.EndSample() P.EndSample() return select(2, pcall(P.EndSample))"),
              "Profiler.EndSample without a matching BeginSample");
    moon::engine::Profiler::stop();
    const std::string trace = root + "/trace.json";
    // Fatal on failure, as the checks below read this file back.
    ASSERT_TRUE(moon::engine::Profiler::write(trace));
    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The names are looked for with their quotes, as whole JSON strings. These two checks prove
    // that the slices are present, not how they nest.
    EXPECT_NE(text.find("\"load level\""), std::string::npos);
    EXPECT_NE(text.find("\"parse map\""), std::string::npos);
}

}  // namespace
