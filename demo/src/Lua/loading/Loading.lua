-- loading.Loading: main() calls Loading.init(enter) and the loading flow calls enter() when
-- the client may start (here on the first frame beat). The host wraps Loading.onApkUpgrade
-- so that a package upgrade resets the platform settings first.
local VersionUpgrade = require("loading.VersionUpgrade")
local Loading = {}

function Loading.onApkUpgrade() end

function Loading.init(enter)
  VersionUpgrade.checkVerList({})
  local entered = false
  local function onFrame()
    if entered then return end
    entered = true
    enter()
  end
  UpdateBeat:Add(onFrame)
end

return Loading
