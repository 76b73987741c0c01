-- manager.SdkManager: the platform SDK choice. The host's platform reset turns every "Ios"
-- in channelName into "Android" and prints channelName and sdkClassName.
local SdkManager = { channelName = "IosDemo", sdkClassName = "DemoSdk" }
return SdkManager
