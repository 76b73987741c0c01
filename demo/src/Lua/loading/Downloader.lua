-- Resource downloader front: the demo has no update server, so it only reports its state.
local Downloader = {}
function Downloader.init()
  print("Downloader.init>>>", Engine.Application.persistentDataPath)
end
return Downloader
