-- loading.VersionUpgrade: the host wraps checkVerList(list) so that it resets the platform
-- settings before the check, and reads the global RemoteVersion (a table of remote version
-- entries) when the asset manager starts. This one compares nothing: it reports the
-- persistent version number that the boot copied from the shipped "versionnumber".
local VersionUpgrade = {}
RemoteVersion = RemoteVersion or {}

function VersionUpgrade.checkVerList(list)
  local persistent = FileUtils.read(Engine.Application.persistentDataPath .. "/versionnumber")
  print("version>>>", persistent)
  return list
end

return VersionUpgrade
