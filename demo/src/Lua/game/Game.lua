-- The demo game: re-plans a walker's path each frame, exercises a few host services,
-- applies the shipped hot update, draws a custom quad (switching the camera to grayscale halfway)
-- and quits by itself after FRAMES frames.
local Config = require("Config")
local Paths = require("game.Paths")
local Game = {}

local FRAMES = 90
local frames = 0

local function onFrame(dt, unscaled)
  frames = frames + 1
  local steps = Paths.step(frames)
  if frames == 1 then
    local path = Config.PATH_DATA .. "demo/hello.txt"
    FileUtils.create(path, "hello from the demo")
    print("demo>>> wrote", path, FileUtils.getSize(path), "bytes, md5", FileUtils.Md5Sum("hello from the demo"))
    local packed = struct.pack("<I2I4", 7, 65536)
    print("demo>>> struct", #packed, struct.unpack("<I2I4", packed))
    print("demo>>> json", require("cjson").encode({ frame = frames, ok = true }))
    local LZMA = Vellum.GetType("LZMA")
    local packedText = Config.PATH_DATA .. "demo/hello.lzma"
    LZMA.CompressFileLZMA(path, packedText)
    LZMA.DecompressFileLZMA(packedText, Config.PATH_DATA .. "demo/hello.out")
    print("demo>>> lzma", LZMA.isCompress(packedText), FileUtils.read(Config.PATH_DATA .. "demo/hello.out"))
  elseif frames == FRAMES / 2 then
    require("game.Quad").gray(true)
  elseif frames % 30 == 0 then
    print("demo>>> frame", frames, string.format("dt %.4f", dt), "path", steps)
  end
  if frames >= FRAMES then
    print("demo>>> done")
    Engine.Application.Quit()
  end
end

function Game.init()
  UpdateBeat:Add(onFrame)
  require("game.Pointer").init()
  require("game.Quad").init()
  require("game.HotUpdate").run(function(updated)
    print("demo>>> hot update", updated and "applied" or "not applied")
  end)
end

return Game
