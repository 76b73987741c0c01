-- Platform SDK choice.
local SdkManager = { channelName = "IosDemo", sdkClassName = "DemoSdk" }
return SdkManager
