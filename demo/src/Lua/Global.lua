-- Global: required by the bootstrap's enter() once loading is done. The host calls
-- Global.init(), then sets Loader.loadBundleFile on the global table Loader, which must
-- exist by then. The game proper starts here, in game.Game.
Loader = Loader or {}
local Global = {}

function Global.init()
  require("utils.AssetManager").init()
  require("game.Game").init()
end

return Global
