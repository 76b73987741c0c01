-- loading.Downloader: main() calls Downloader.init() before the loading flow starts; this
-- is where resource downloads (WebDownload.Download) would be set up. No update server here.
local Downloader = {}
function Downloader.init()
  print("Downloader.init>>>", Engine.Application.persistentDataPath)
end
return Downloader
