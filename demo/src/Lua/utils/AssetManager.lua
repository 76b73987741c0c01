-- utils.AssetManager: the host wraps AssetManager.init() (copying the remote "ios.ab"
-- version entry to "android.ab" first); the game calls it from Global.init(). No bundles
-- are shipped here.
local AssetManager = {}
function AssetManager.init()
  print("AssetManager.init>>>")
end
return AssetManager
