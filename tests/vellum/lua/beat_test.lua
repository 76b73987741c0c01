-- Beats driven by the host's beat driver over the engine's player loop.
local T = {}

function T.test_beat_order_within_frames()
    local t = {}
    local function mark(s) t[#t + 1] = s end
    local function u(dt) mark("U") end
    local function l() mark("L") end
    local function f(step) mark("F" .. step) end
    UpdateBeat:Add(u)
    LateUpdateBeat:Add(l)
    FixedUpdateBeat:Add(f)
    Test.frame(0.02)
    Test.frame(0.01)
    UpdateBeat:Remove(u)
    LateUpdateBeat:Remove(l)
    FixedUpdateBeat:Remove(f)
    Test.frame(0.02)
    assert(table.concat(t, " ") == "F0.02 U L U L", table.concat(t, " "))
end

function T.test_beat_times_reach_scripts()
    local seen
    local function u(dt, unscaled) seen = { dt, unscaled } end
    UpdateBeat:Add(u)
    Test.frame(0.25)
    UpdateBeat:Remove(u)
    assert(seen[1] == 0.25 and seen[2] == 0.25)
    assert(Vellum.deltaTime == 0.25)
    assert(math.abs(Engine.Time.deltaTime - 0.25) < 1e-9)
end

function T.test_failing_handler_is_logged_and_beats_go_on()
    local n = 0
    local function bad() error("handler broke") end
    local function good() n = n + 1 end
    UpdateBeat:Add(bad)
    UpdateBeat:Add(good)
    Test.clearLogs()
    Test.frames(2)
    UpdateBeat:Remove(bad)
    UpdateBeat:Remove(good)
    assert(n == 2)
    local errors = Test.errors()
    assert(errors.Length == 2, errors.Length)
    assert(errors[0]:find("handler broke", 1, true), errors[0])
end

function T.test_waits()
    local t = {}
    local co = coroutine.start(function()
        t[#t + 1] = "start"
        coroutine.wait(0.1)
        t[#t + 1] = "seconds"
        coroutine.step(2)
        t[#t + 1] = "frames"
        coroutine.waitforfixedupdate()
        t[#t + 1] = "fixed"
    end)
    Test.frame(0.05)
    assert(#t == 1)
    Test.frame(0.06)
    assert(t[2] == "seconds")
    Test.frame(0.001)
    assert(#t == 2)
    Test.frame(0.001)
    assert(t[3] == "frames")
    Test.frame(0.02)
    assert(t[4] == "fixed")
    assert(coroutine.status(co) == "dead")
end

function T.test_stop_a_waiting_thread()
    local resumed = false
    local co = coroutine.start(function() coroutine.wait(0.01); resumed = true end)
    assert(coroutine.stop(co))
    Test.frames(5, 0.02)
    assert(not resumed)
end

return T
