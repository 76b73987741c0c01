-- Native platform bridges and the bundle loader through the real registry (no Java VM needed):
-- HostToIOS lines and answers, the synthetic click, LoadAsset through the reflective lookup.
local T = {}
local Kind = Engine.EventSystems.EventTriggerType

local function eq(actual, expected, what)
    if actual ~= expected then
        error((what or "value") .. ": expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
    end
end

function T.testHostToIOSLinesAndAnswersOnEveryCall()
    for _ = 1, 2 do
        eq(HostToIOS.getIDFA(), "", "getIDFA")
        eq(HostToIOS.isPhoneX(), false, "isPhoneX")
    end
    assert(Test.logged("call getIDFA"), "getIDFA line")
    assert(Test.logged("call isPhoneX"), "isPhoneX line")
    eq(HostToIOS.CallStatic("open", "{}"), nil)
    assert(Test.logged("CallStatic methodName=open jsonStr={}"), "CallStatic line")
    HostToIOS.CallStatic(nil, nil)
    assert(Test.logged("CallStatic methodName= jsonStr="), "nil is empty text")
    assert(HostToIOS.New() ~= nil, "plain class")
    local ok, err = pcall(HostToIOS.CallStatic, "open")
    assert(not ok and tostring(err):find("no overload for method takes '1' arguments", 1, true), err)
end

function T.testClickRunsEachHandlerOnTheObjectOnceAndNotTheParents()
    Engine.GameObject.New("EventSystem"):AddComponent(Engine.EventSystems.EventSystem)
    local parent = Engine.GameObject.New("parent")
    local child = Engine.GameObject.New("child")
    child:SetParent(parent)
    local runs = {}
    local data
    Eventer.add(parent:AddComponent(Engine.UI.Graphic), Kind.PointerClick, function() table.insert(runs, "parent") end)
    local g = child:AddComponent(Engine.UI.Graphic)
    Eventer.add(g, Kind.PointerClick, function(d)
        table.insert(runs, "first")
        data = d
    end)
    Eventer.add(g, Kind.PointerClick, function() table.insert(runs, "second") end)
    Eventer.add(g, Kind.PointerDown, function() table.insert(runs, "down") end)
    CommonInterface.PointerClickHandler(child)
    eq(table.concat(runs, ","), "first,second", "handlers of the object itself")
    assert(data ~= nil, "event data handed over")
    -- A parent handler stays silent, an object without handlers does nothing.
    runs = {}
    CommonInterface.PointerClickHandler(Engine.GameObject.New("bare"))
    local onlyParent = Engine.GameObject.New("inner")
    onlyParent:SetParent(parent)
    CommonInterface.PointerClickHandler(onlyParent)
    eq(#runs, 0, "nothing ran")
    -- Nil and destroyed objects: nothing happens.
    CommonInterface.PointerClickHandler(nil)
    Engine.Object.Destroy(child)
    CommonInterface.PointerClickHandler(child)
    eq(#runs, 0, "nothing ran after destroy")
    eq(Test.errors().Length, 0, "no error")
end

function T.testClickWithoutAnEventSystem()
    local go = Engine.GameObject.New("button")
    local runs = 0
    Eventer.add(go:AddComponent(Engine.UI.Graphic), Kind.PointerClick, function() runs = runs + 1 end)
    CommonInterface.PointerClickHandler(go)
    eq(runs, 1)
end

function T.testClickHandlerThatRaisesIsLoggedNotRaised()
    local go = Engine.GameObject.New("button")
    Eventer.add(go:AddComponent(Engine.UI.Graphic), Kind.PointerClick, function() error("click failed") end)
    local ok = pcall(CommonInterface.PointerClickHandler, go)
    eq(ok, true, "the click call itself does not fail")
    local errors = Test.errors()
    eq(errors.Length, 1, "one error line")
    assert(errors[0]:find("click failed", 1, true), errors[0])
    local other = Engine.GameObject.New("other")
    local runs = 0
    Eventer.add(other:AddComponent(Engine.UI.Graphic), Kind.PointerClick, function() runs = runs + 1 end)
    CommonInterface.PointerClickHandler(other)
    eq(runs, 1, "later clicks still work")
end

function T.testLoadAssetThroughTheReflectiveLookup()
    local LoadAsset = Vellum.GetType("LoadAsset")
    assert(LoadAsset, "reachable by name")
    eq(rawget(_G, "LoadAsset"), nil, "not in the script tree")
    local path = Engine.Application.persistentDataPath .. "/main.ab"
    local f = assert(io.open(path, "wb"))
    -- the file-system container signature (eight bytes, zero-terminated), then a little data
    f:write("\85\110\105\116\121\70\83\0\0\0\0\8fixture")
    f:close()
    local loader = LoadAsset.New("file://" .. path)
    eq(loader.m_iCountRetry, 5)
    local asset = loader:StarLoad()
    assert(asset ~= nil, "main asset")
    eq(asset.name, "main")
    eq(loader.m_iCountRetry, 5, "first attempt")
    eq(loader.m_www, nil, "fetch released")
    local missing = LoadAsset.New("file://" .. path .. ".none")
    eq(missing:StarLoad(), nil)
    eq(missing.m_iCountRetry, 0)
    local got = missing:LoadWWW()
    eq(got.Length, 1)
    eq(got[0], nil)
    assert(missing.m_www ~= nil, "the attempt's fetch is kept")
    missing:DeInit()
    eq(missing.m_www, nil)
end

return T
