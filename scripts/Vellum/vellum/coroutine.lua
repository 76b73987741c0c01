-- Script-side waits on the engine's scheduler. Each wait is called inside a coroutine, which
-- yields until the engine resumes it:
--   coroutine.start(f, ...)          runs f as a coroutine up to its first wait
--   coroutine.wait(seconds)          scaled seconds
--   coroutine.step([frames])         the next frame (or n frames)
--   coroutine.waitforfixedupdate()   the next physics step
--   coroutine.waitforendofframe()    the end of this frame
--   coroutine.waitfor(obj)           an engine wait object (a URL fetch, ...) until it is done
--   coroutine.stop(co)               stops a waiting coroutine; it never resumes
local create, running, yield, resume, status = coroutine.create, coroutine.running, coroutine.yield, coroutine.resume,
    coroutine.status
local traceback, error = debug.traceback, error
local V = Vellum

function coroutine.start(f, ...)
    local co = create(f)
    local ok, err = resume(co, ...)
    if not ok then error(traceback(co, err), 0) end
    return co
end

function coroutine.wait(seconds)
    V.WaitForSeconds(seconds, running())
    return yield()
end

function coroutine.step(frames)
    V.WaitForFrames(frames or 1, running())
    return yield()
end

function coroutine.waitforfixedupdate()
    V.WaitForFixedUpdate(running())
    return yield()
end

function coroutine.waitforendofframe()
    V.WaitForEndOfFrame(running())
    return yield()
end

function coroutine.waitfor(obj)
    V.WaitFor(obj, running())
    return yield()
end

function coroutine.stop(co)
    if co == nil or status(co) == "dead" then return false end
    return V.StopWait(co)
end

return true
