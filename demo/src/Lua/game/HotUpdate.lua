-- Hot update from the update source shipped with the demo (a file:// URL): fetch the newer
-- module, store it in the persistent script tree, and require it again. The persistent copy
-- wins over the shipped one from then on.
local HotUpdate = {}

local MODULE = "game.Greeting"
local FILE = "game/Greeting.lua"

function HotUpdate.run(done)
  local before = require(MODULE)
  print("update>>> running version", before.version, before.text)
  local source = Engine.Application.streamingAssetsPath .. "/update/src/Lua/" .. FILE
  if string.sub(source, 1, 1) == "/" then source = "file://" .. source end
  local fetch = Engine.WWW.New(source)
  local function poll()
    if not fetch.isDone then return end
    UpdateBeat:Remove(poll)
    if fetch.error then
      print("update>>> failed", fetch.error)
      done(false)
      return
    end
    local target = Engine.Application.persistentDataPath .. "/src/Lua/" .. FILE
    FileUtils.create(target, fetch.bytes)
    package.loaded[MODULE] = nil
    local after = require(MODULE)
    print("update>>> now running version", after.version, after.text)
    done(after.version > before.version)
  end
  UpdateBeat:Add(poll)
end

return HotUpdate
