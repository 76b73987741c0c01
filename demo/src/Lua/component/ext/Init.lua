-- Extension hooks the game installs at start: the globals the host calls.
DEMO_EXT_LOADED = true

function OnLevelWasLoaded(index)
  print("demo>>> scene loaded", index)
end

function onExternalInterface(json)
  local ok, msg = pcall(require("cjson").decode, json)
  print("demo>>> native message", ok and msg.type or json)
end

return true
