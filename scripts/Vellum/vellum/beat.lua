-- The beats: the host's beat driver calls these handlers; scripts subscribe to the event
-- tables UpdateBeat, LateUpdateBeat and FixedUpdateBeat with :Add(func[, obj]).
local event = Vellum.event

UpdateBeat = event.new("UpdateBeat")
LateUpdateBeat = event.new("LateUpdateBeat")
FixedUpdateBeat = event.new("FixedUpdateBeat")

-- The last beat's times, for scripts that want them without asking the engine.
Vellum.deltaTime = 0
Vellum.unscaledDeltaTime = 0
Vellum.fixedDeltaTime = 0

function Vellum.OnUpdate(deltaTime, unscaledDeltaTime)
    Vellum.deltaTime = deltaTime
    Vellum.unscaledDeltaTime = unscaledDeltaTime
    UpdateBeat(deltaTime, unscaledDeltaTime)
end

function Vellum.OnLateUpdate()
    LateUpdateBeat()
end

function Vellum.OnFixedUpdate(fixedDeltaTime)
    Vellum.fixedDeltaTime = fixedDeltaTime
    FixedUpdateBeat(fixedDeltaTime)
end

return true
