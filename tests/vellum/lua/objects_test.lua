-- Host objects and the engine surface from scripts.
local T = {}

function T.test_plain_objects()
    local p = Probe.New()
    p.count = 2
    p.label = "x"
    assert(p:bump(3) == 5 and p.count == 5 and p.label == "x")
    local ok, err = pcall(function() p.missing = 1 end)
    assert(not ok and err == "field or property missing does not exist", err)
end

function T.test_engine_objects_and_destroy()
    local go = Engine.GameObject.New("thing")
    assert(Engine.GameObject.Find("thing") == go)
    assert(go.name == "thing" and go.activeSelf)
    Engine.Object.Destroy(go)
    assert(Vellum.IsNull(go))
    local ok, err = pcall(function() return go.activeSelf end)
    assert(not ok and err == "attempt to index activeSelf on a nil value", err)
    Test.frame()
    assert(Engine.GameObject.Find("thing") == nil)
end

function T.test_logging_facade_and_debug()
    Test.clearLogs()
    Debugger.Log("a", 1, true)
    Debugger.useLog = false
    Debugger.Log("hidden")
    Debugger.useLog = true
    Engine.Debug.LogError("bad")
    assert(Test.logged("a\t1\ttrue"))
    assert(not Test.logged("hidden"))
    assert(Test.errors()[0] == "bad")
end

function T.test_uint64_values()
    local big = System.UInt64.MaxValue
    assert(tostring(big) == "18446744073709551615")
    assert(tostring(big - 1) == "18446744073709551614")
    assert(System.UInt64.New(3) < big)
end

return T
