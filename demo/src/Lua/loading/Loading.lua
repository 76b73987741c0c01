-- Loading flow: checks versions, then enters the game on the first frame beat.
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
