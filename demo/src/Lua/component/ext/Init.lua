-- component.ext.Init: required by the bootstrap right after utils.class. A good place for
-- the globals the host calls: OnLevelWasLoaded(buildIndex) after every scene load, and
-- onExternalInterface(json) for each native message from the platform.
function OnLevelWasLoaded(index)
  print("scene loaded>>>", index)
end

function onExternalInterface(json)
  local ok, msg = pcall(require("cjson").decode, json)
  print("native message>>>", ok and type(msg) == "table" and msg.type or json)
end

return true
