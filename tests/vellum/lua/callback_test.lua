-- Script callbacks as scripts see them: creators, identity, combine and remove, nil.
local T = {}

function T.test_same_function_same_callback()
    local function f() end
    Probe.onValue = f
    local a = Probe.onValue
    Probe.onValue = f
    assert(a == Probe.onValue)
    assert(System.Action_int(f) == a)
    assert(System.Action_int(function() end) ~= a)
    Probe.onValue = nil
    assert(Probe.onValue == nil)
end

function T.test_combine_remove_and_call()
    local t = {}
    local function a(n) t[#t + 1] = "a" .. n end
    local function b(n) t[#t + 1] = "b" .. n end
    Probe.onValue = System.Action_int(a) + b
    Probe.fire(1)
    Probe.onValue = Probe.onValue - a
    Probe.fire(2)
    Probe.onValue = Probe.onValue - System.Action_int(b)
    assert(Probe.onValue == nil)
    Probe.fire(3)
    assert(table.concat(t, " ") == "a1 b1 b2", table.concat(t, " "))
end

function T.test_self_and_empty_callback()
    local obj = { k = 10 }
    function obj:ask(name) return self.k + #name end
    Probe.onAsk = Probe.ASK(obj.ask, obj)
    assert(Probe.ask("abc") == 13)
    Probe.onAsk = Probe.ASK(nil)
    assert(Probe.ask("abc") == 0)
    Probe.onAsk = nil
    assert(Probe.ask("abc") == -1)
end

function T.test_errors_have_the_registry_texts()
    local cases = {
        { function() Probe.fire() end, "no overload for method takes '0' arguments" },
        { function() Probe.fire("x") end, "number expected, got string" },
        { function() Probe.onValue = 3 end, "System.Action_int expected, got number" },
        { function() Probe.New(1) end, "invalid arguments to ctor method: Probe.New" },
        { function() Probe.fail("host said no") end, "host said no" },
        { function() System.Action_int(print, 1) end, "table expected, got number" },
    }
    for i, c in ipairs(cases) do
        local ok, err = pcall(c[1])
        assert(not ok and err == c[2], i .. ": " .. tostring(err))
    end
end

function T.test_callback_error_reaches_the_calling_script()
    Probe.onValue = function(n) error("inside " .. n) end
    local ok, err = pcall(Probe.fire, 4)
    Probe.onValue = nil
    assert(not ok and err:find("inside 4", 1, true), err)
end

return T
