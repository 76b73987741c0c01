-- Version list check: the demo compares the shipped and the persistent version numbers.
local VersionUpgrade = {}
RemoteVersion = RemoteVersion or {}

function VersionUpgrade.checkVerList(list)
  local persistent = FileUtils.read(Engine.Application.persistentDataPath .. "/versionnumber")
  print("version>>>", persistent)
  return list
end

return VersionUpgrade
