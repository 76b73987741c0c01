-- game.Game: the game's entry, started by Global.init(). A handler added to UpdateBeat runs
-- once per frame with the frame's scaled and unscaled durations in seconds; LateUpdateBeat
-- (after every frame update) and FixedUpdateBeat (each 0.02 s physics step) work the same way.
local Game = {}

local frames = 0

local function onFrame(deltaTime, unscaledDeltaTime)
  frames = frames + 1
  if frames == 1 then
    print("game>>> first frame")
  elseif frames % 30 == 0 then
    print("game>>> frame", frames, string.format("dt %.4f", deltaTime))
  end
end

function Game.init()
  print("game>>> started; persistent data in", Engine.Application.persistentDataPath)
  UpdateBeat:Add(onFrame)
end

return Game
