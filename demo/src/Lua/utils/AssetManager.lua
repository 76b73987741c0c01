-- Asset manager: the demo ships no bundles.
local AssetManager = {}
function AssetManager.init()
  print("AssetManager.init>>>")
end
return AssetManager
