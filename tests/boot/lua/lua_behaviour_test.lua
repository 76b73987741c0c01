-- LuaBehaviour through the real runtime: bind, the callbacks and their order, settings.
local T = {}

local function eq(actual, expected, what)
    if actual ~= expected then
        error((what or "value") .. ": expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
    end
end

local EVENTS = { "onStart", "onEnable", "onDisable", "onUpdate", "onLateUpdate", "onFixedUpdate", "onDestroy" }

-- A bind that records every event of every object it binds into log.
local function recordingBind(log)
    return function(lb)
        table.insert(log, "bind")
        local self = { tag = lb.luaPath }
        lb.component = self
        for _, ev in ipairs(EVENTS) do
            lb[ev] = function(t)
                assert(t == self, ev .. " got another table")
                table.insert(log, ev)
            end
        end
    end
end

function T.testBindRunsInsideAddComponentBeforeOnEnableThenTheLoopOrder()
    local log = {}
    bind = recordingBind(log)
    local go = Engine.GameObject.New("a")
    go:AddComponent(LuaBehaviour)
    table.insert(log, "returned")
    eq(table.concat(log, ","), "bind,onEnable,returned")
    for i = #log, 1, -1 do log[i] = nil end
    Test.frame(0.02) -- one physics step
    Test.frame(0.02)
    eq(table.concat(log, ","), "onStart,onFixedUpdate,onUpdate,onLateUpdate,onFixedUpdate,onUpdate,onLateUpdate")
    for i = #log, 1, -1 do log[i] = nil end
    go:SetActive(false)
    Test.frame(0.02) -- nothing while inactive
    go:SetActive(true)
    Engine.Object.Destroy(go)
    eq(table.concat(log, ","), "onDisable,onEnable,onDisable,onDestroy")
end

function T.testOnlyOnUpdateGetsExactlyOneCallPerFrame()
    local calls = 0
    function bind(lb)
        lb.onUpdate = function() calls = calls + 1 end
    end
    local go = Engine.GameObject.New("a")
    go:AddComponent(LuaBehaviour)
    -- Frames that owe no physics step, one, and several.
    for _, dt in ipairs({ 0.001, 0.02, 0.07, 1 / 60 }) do Test.frame(dt) end
    eq(calls, 4)
    go:SetActive(false)
    go:SetActive(true)
    Engine.Object.Destroy(go)
    Test.frame()
    eq(calls, 4)
    eq(#Test.errors(), 0, "errors")
end

function T.testNilClearsAndALaterAssignmentAppliesAtTheNextEvent()
    local log = {}
    local lb
    function bind(b)
        lb = b
        b.onUpdate = function() table.insert(log, "first") end
    end
    Engine.GameObject.New("a"):AddComponent(LuaBehaviour)
    Test.frame(0.001)
    lb.onUpdate = nil
    Test.frame(0.001)
    eq(table.concat(log, ","), "first")
    -- Set from another callback of the same frame: runs in that frame's Update.
    lb.onFixedUpdate = function() lb.onUpdate = function() table.insert(log, "second") end end
    Test.frame(0.02)
    lb.onFixedUpdate = nil
    -- Replaced while it runs: the new one runs from the next frame on.
    lb.onUpdate = function()
        table.insert(log, "third")
        lb.onUpdate = function() table.insert(log, "fourth") end
    end
    Test.frame(0.001)
    Test.frame(0.001)
    eq(table.concat(log, ","), "first,second,third,fourth")
end

function T.testOnValueChangedIsNeverCalled()
    local called = false
    function bind(lb)
        lb.onValueChanged = function() called = true end
        lb.component = {}
    end
    local go = Engine.GameObject.New("a")
    local lb = go:AddComponent(LuaBehaviour)
    assert(lb.onValueChanged ~= nil, "stored")
    Test.frames(3, 0.02)
    go:SetActive(false)
    go:SetActive(true)
    lb.values = { LuaBehaviour.ValueData.New() }
    Engine.Object.Destroy(go)
    Test.frame()
    eq(called, false)
end

function T.testARaisingCallbackIsLoggedAndTheNextFrameStillRuns()
    local updates, lates = 0, 0
    function bind(lb)
        lb.onUpdate = function()
            updates = updates + 1
            error("update failed " .. updates)
        end
        lb.onLateUpdate = function() lates = lates + 1 end
    end
    Engine.GameObject.New("a"):AddComponent(LuaBehaviour)
    Test.frame(0.001)
    Test.frame(0.001)
    eq(updates, 2)
    eq(lates, 2)
    local errors = Test.errors()
    eq(errors.Length, 2, "error lines")
    assert(errors[0]:find("update failed 1", 1, true), errors[0])
    assert(errors[1]:find("stack traceback", 1, true), "no traceback in: " .. errors[1])
end

function T.testAnInactiveObjectBindsOnActivationWithItsSettings()
    local seen
    function bind(lb)
        seen = lb.luaPath .. ":" .. lb.values.Length .. ":" .. lb.values[0].key .. "=" .. lb.values[0].strValue
    end
    local go = Engine.GameObject.New("authored")
    go:SetActive(false)
    local lb = go:AddComponent(LuaBehaviour)
    eq(seen, nil, "bound before activation")
    lb.luaPath = "ui.Panel"
    local vd = LuaBehaviour.ValueData.New()
    vd.key = "title"
    vd.strValue = "你好"
    lb.values = { vd }
    go:SetActive(true)
    eq(seen, "ui.Panel:1:title=你好")
end

function T.testACallbackMadeWithSelfGetsSelfFirst()
    local got = {}
    local owner = { name = "owner" }
    function bind(lb)
        lb.component = { name = "component" }
        lb.onUpdate = Engine.Action_table(function(a, b) got[#got + 1] = a.name .. "+" .. b.name end, owner)
    end
    Engine.GameObject.New("a"):AddComponent(LuaBehaviour)
    Test.frame(0.001)
    eq(got[1], "owner+component")
end

function T.testAMissingBindIsLoggedAndTheObjectStaysUnbound()
    bind = nil
    local go = Engine.GameObject.New("a")
    local lb = go:AddComponent(LuaBehaviour)
    assert(Test.logged("GetFunction>>>no function bind"), "missing bind not logged")
    eq(lb.component, nil)
    eq(lb.onUpdate, nil)
    Test.frame(0.02)
    Engine.Object.Destroy(go)
end

function T.testARaisingBindIsLoggedAndLeavesTheObjectUnbound()
    function bind(lb)
        lb.onUpdate = function() error("never bound this far") end
        error("bind failed")
    end
    local go = Engine.GameObject.New("a")
    local lb = go:AddComponent(LuaBehaviour)
    eq(go:GetComponent(LuaBehaviour) == lb, true, "attached anyway")
    local errors = Test.errors()
    eq(errors.Length, 1, "error lines")
    assert(errors[0]:find("bind failed", 1, true), errors[0])
    -- What bind set before it raised stays set, as any script assignment would.
    Test.clearErrors()
    Test.frame()
    eq(Test.errors().Length, 1, "the callback it set runs and is contained")
end

function T.testFieldsAndValueData()
    function bind(lb) end
    local go = Engine.GameObject.New("a")
    local lb = go:AddComponent(LuaBehaviour)
    eq(go:GetComponent(LuaBehaviour) == lb, true, "equality")
    eq(LuaBehaviour.New, nil, "no New on a component class")
    local ok, err = pcall(LuaBehaviour.ValueData.New, 1)
    eq(ok, false)
    assert(tostring(err):find("invalid arguments to ctor method: LuaBehaviour.ValueData.New", 1, true), err)

    local other = Engine.GameObject.New("other")
    local vd = LuaBehaviour.ValueData.New()
    vd.key, vd.value, vd.strValue, vd.boolValue, vd.type, vd.objValue = "k", 1.5, "s", true, -3, other
    lb.values = { vd, LuaBehaviour.ValueData.New() }
    eq(lb.values.Length, 2)
    local back = lb.values[0]
    eq(back.key .. back.value .. back.strValue .. tostring(back.boolValue) .. back.type, "k1.5strue-3")
    eq(back.objValue == other, true, "objValue")
    back.key = "changed" -- the host array holds the record itself
    eq(lb.values[0].key, "changed")
    eq(lb.values[1].key, "")
    Engine.Object.Destroy(other)
    Test.frame()
    eq(lb.values[0].objValue, nil, "a destroyed object reads as nil")
end

function T.testDestroyingItsOwnObjectFromACallback()
    local log = {}
    local lb
    function bind(b)
        lb = b
        b.component = {}
        b.onUpdate = function()
            table.insert(log, "update")
            Engine.Object.Destroy(b.gameObject)
        end
        b.onDisable = function() table.insert(log, "disable") end
        b.onDestroy = function() table.insert(log, "destroy") end
    end
    Engine.GameObject.New("a"):AddComponent(LuaBehaviour)
    Test.frames(3, 0.02)
    eq(table.concat(log, ","), "update,disable,destroy")
    local ok, err = pcall(function() return lb.component end)
    eq(ok, false)
    assert(tostring(err):find("attempt to index component on a nil value", 1, true), err)
end

return T
