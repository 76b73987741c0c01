-- The Java side through the real registry, on the real VM: GetAndroidJavaActivity's cases,
-- Util.installAPK from a script, and Java exceptions as script errors.
local T = {}

local function eq(actual, expected, what)
    if actual ~= expected then
        error((what or "value") .. ": expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
    end
end

local function fails(holds, f, ...)
    local ok, err = pcall(f, ...)
    assert(not ok, "no failure; expected " .. table.concat(holds, ", "))
    for _, part in ipairs(holds) do
        assert(tostring(err):find(part, 1, true), "'" .. part .. "' not in: " .. tostring(err))
    end
end

function T.testGetAndroidJavaActivityCases()
    local probe = Engine.JavaClass.New("org.moonhost.test.Probe")
    local obj = CommonInterface.GetAndroidJavaActivity(probe, "instance")
    assert(obj ~= nil, "field present")
    eq(obj:GetClass().name, "org.moonhost.test.Probe")
    eq(obj:Call("add", 3), 3, "a method on the handle")
    -- Every read is a handle of its own with a class handle of its own; a handle keeps its class.
    local again = CommonInterface.GetAndroidJavaActivity(probe, "instance")
    assert(not rawequal(again, obj) and again ~= obj, "a new handle per read")
    assert(rawequal(obj:GetClass(), obj:GetClass()), "a handle keeps its class")
    assert(again:GetClass() ~= obj:GetClass(), "a class handle per object")
    eq(again:GetClass().name, "org.moonhost.test.Probe")
    eq(again:Call("add", 4), 7, "the same Java object behind both handles")
    eq(CommonInterface.GetAndroidJavaActivity(probe, "nothing"), nil, "field holding null")
    fails({"field 'missing'", "java.lang.NoSuchFieldException: missing"}, CommonInterface.GetAndroidJavaActivity, probe, "missing")
    fails({"field 'number'", "is not an object"}, CommonInterface.GetAndroidJavaActivity, probe, "number")
    fails({"no Java class", "'currentActivity'"}, CommonInterface.GetAndroidJavaActivity, nil, "currentActivity")
    fails({"field 'inst'", "bad Java field name"}, CommonInterface.GetAndroidJavaActivity, probe, "inst\0ance")
    fails({"field ''"}, CommonInterface.GetAndroidJavaActivity, probe, nil)
    -- Nothing is cached: a field that changes is read again.
    probe:SetStatic("nothing", obj)
    assert(CommonInterface.GetAndroidJavaActivity(probe, "nothing") ~= nil, "read again")
    probe:SetStatic("nothing", nil)
    eq(CommonInterface.GetAndroidJavaActivity(probe, "nothing"), nil, "and again")
end

function T.testInstallApkFromAScript()
    local player = Engine.JavaClass.New("org.moonhost.engine.PlayerActivity")
    local activity = Engine.JavaObject.New("android.app.Activity")
    player:SetStatic("currentActivity", activity)
    local current = CommonInterface.GetAndroidJavaActivity(player, "currentActivity")
    eq(current:Call("startedCount"), 0)
    eq(Util.installAPK("/data/update/client.apk", false), "")
    assert(Test.logged("Install New Apk Ok"), "info line")
    local intent = current:Call("lastStarted")
    eq(intent:Call("getFlags"), 0x10000000)
    eq(tostring(intent:Call("getData")), "file:///data/update/client.apk")
    current:Call("failStarts", "no installer")
    local text = Util.installAPK("/data/update/client.apk", true)
    assert(text:find("^Error Install APK:android.content.ActivityNotFoundException: no installer %-%- "), text)
    assert(text:sub(-#"  bRetry=True") == "  bRetry=True", text)
    assert(Test.logged(text), "error line")
    player:SetStatic("currentActivity", nil)
    text = Util.installAPK(nil, false)
    assert(text:find("currentActivity) is null", 1, true) and text:sub(-#"  bRetry=False") == "  bRetry=False", text)
end

function T.testJavaExceptionsAreScriptErrors()
    local probe = Engine.JavaClass.New("org.moonhost.test.Probe")
    for i = 1, 50 do
        fails({"java.lang.IllegalStateException: boom " .. i, "at org.moonhost.test.Probe.fail("},
            probe.CallStatic, probe, "fail", "boom " .. i)
    end
    eq(probe:CallStatic("echo", "still fine"), "still fine")
    fails({"java.lang.NoClassDefFoundError"}, Engine.JavaClass.New, "no.such.Klass")
    fails({"a null argument has no Java type"}, probe.CallStatic, probe, "echo", nil)
    local file = Engine.JavaObject.New("java.io.File", "/tmp/\240\159\152\128")
    eq(file:Call("getPath"), "/tmp/\240\159\152\128", "4-byte character")
    eq(tostring(file), "/tmp/\240\159\152\128", "tostring is toString()")
end

return T
