-- The layer's event tables: order, add during a run, remove, handlers with self, failures.
local T = {}

local function trail()
    local t = {}
    return t, function(s) t[#t + 1] = s end
end

function T.test_order_and_self()
    local t, mark = trail()
    local ev = CreateEvent("e")
    local obj = { tag = "o" }
    function obj:hit(n) mark(self.tag .. n) end
    ev:Add(function(n) mark("a" .. n) end)
    ev:Add(obj.hit, obj)
    ev(1)
    assert(table.concat(t, " ") == "a1 o1", table.concat(t, " "))
    assert(ev:Remove(obj.hit, obj))
    assert(not ev:Remove(obj.hit, obj))
    assert(ev:Count() == 1)
end

function T.test_changes_during_a_run()
    local t, mark = trail()
    local ev = CreateEvent("e")
    local b
    local function a() mark("a"); ev:Remove(b); ev:Add(function() mark("late") end) end
    b = function() mark("b") end
    ev:Add(a)
    ev:Add(b)
    ev()
    assert(table.concat(t, " ") == "a", table.concat(t, " "))
    ev:Remove(a)
    ev()
    assert(table.concat(t, " ") == "a late", table.concat(t, " "))
end

function T.test_failure_runs_the_rest_then_raises()
    local t, mark = trail()
    local ev = CreateEvent("e")
    local function bad() error("first broke") end
    ev:Add(bad)
    ev:Add(function() mark("second") end)
    local ok, err = pcall(ev)
    assert(not ok and err:find("first broke", 1, true), err)
    assert(t[1] == "second")
    -- The event is usable afterwards.
    ev:Remove(bad)
    ev()
    assert(#t == 2)
end

return T
