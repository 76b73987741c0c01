-- The bootstrap chunk (LuaConst::MainLua), run under the chunk name "Main": platform shims, the memoised path merger, the bundle loader, then the scripts' main.
local streaming = Engine.Application.streamingAssetsPath

-- Workstation guard: compile the sources and refuse modules that are not in the tree.
if os.getenv("OS") == "Windows_NT" and not FileUtils.fileExists(streaming .. "/luaPath.txt") then
  local f = io.open("..\\src\\Lua\\Main.lua", "r")
  if f then
    assert(f:close())
    os.execute("Luajit64\\Luajit64 ..\\..\\server\\bin\\win\\genByte.lua ..\\src\\Lua Assets\\Lua||pause")
  end
  local known = {}
  local listing = io.popen('dir /s /b "Assets\\Lua\\*.lua"')
  local prefixLength
  if listing then
    for line in listing:lines() do
      if not prefixLength then
        local at = string.find(line, "Assets\\Lua\\", 1, true)
        prefixLength = at and (at + #"Assets\\Lua\\" - 1) or 0
      end
      local name = string.sub(line, prefixLength + 1)
      name = string.gsub(string.gsub(name, "%.lua$", ""), "\\", ".")
      if known[name] then error("duplicate module " .. name) end
      known[name] = true
    end
    listing:close()
  end
  known["cjson"] = true
  local plainRequire = require
  require = function(name)
    if not known[name] then error(name) end
    return plainRequire(name)
  end
end

require("utils.class")
require("component.ext.Init")
local Config = require("Config")
local VersionUpgrade = require("loading.VersionUpgrade")

local checkVerList = VersionUpgrade.checkVerList
VersionUpgrade.checkVerList = function(...)
  reSetParam()
  return checkVerList(...)
end

if reSetParam ~= nil then error("已有此函数！") end
function reSetParam()
  PLATFORM = "Android"
  Config.PLATFORM = PLATFORM
  local previous = CHECK_SDK_FUNC
  CHECK_SDK_FUNC = function(...)
    if previous then previous(...) end
    local SdkManager = require("manager.SdkManager")
    SdkManager.channelName = string.gsub(SdkManager.channelName or "", "Ios", "Android")
    print("CHECK_SDK_FUNC>>>", SdkManager.channelName, SdkManager.sdkClassName)
  end
  print("reset_PLATFORM>>>", PLATFORM, Config.PLATFORM)
end

local merged = {}
function mergeString(dir, str)
  local byDir = merged[dir]
  if byDir == nil then
    byDir = {}
    merged[dir] = byDir
  end
  local answer = byDir[str]
  if answer ~= nil then return answer end
  answer = dir .. str
  if (dir == Config.PATH_DATA or dir == streaming or dir == Config.PATH_SERVER_DIR
      or dir == Config.PATH_SERVER_STORAGE) and not FileUtils.fileExists(answer) then
    answer = streaming .. "/" .. string.gsub(str, "_resource", "resource")
  end
  byDir[str] = answer
  return answer
end

local function writeVersionNumber()
  if not FileUtils.fileExists(Config.PATH_DATA .. "versionnumber") then
    FileUtils.create(Config.PATH_DATA .. "versionnumber", "test")
  end
end

function main()
  if Config.PLATFORM == "Windows" then
    enter()
    return
  end
  writeVersionNumber()
  local Downloader = require("loading.Downloader")
  local Loading = require("loading.Loading")
  local onApkUpgrade = Loading.onApkUpgrade
  Loading.onApkUpgrade = function(...)
    reSetParam()
    return onApkUpgrade(...)
  end
  Downloader.init()
  Loading.init(enter)
end

function enter()
  Global = require("Global")
  local AssetManager = require("utils.AssetManager")
  local assetInit = AssetManager.init
  AssetManager.init = function(...)
    -- The module's own RemoteVersion, or the global one for trees that set it there.
    local upgrade = require("loading.VersionUpgrade")
    local remote = type(upgrade) == "table" and upgrade.RemoteVersion or nil
    if remote == nil then remote = RemoteVersion end
    if remote ~= nil and remote["ios.ab"] then
      remote["android.ab"] = remote["ios.ab"]
      print("RemoteVersion android.ab>>>", remote["android.ab"])
    end
    return assetInit(...)
  end
  Global.init()
  Loader.loadBundleFile = function(url)
    local path = mergeString(Config.PATH_DATA, url)
    if FileUtils.fileExists(path) then
      local bundle = Engine.AssetBundle.LoadFromFile(path)
      if bundle then return bundle end
    end
    path = streaming .. "/" .. string.gsub(url, "_resource", "resource")
    local fetch = Engine.WWW.New(path)
    while not fetch.isDone and (fetch.error == nil or fetch.error == "") do end
    local err = fetch.error
    if err ~= nil and err ~= "" then
      print("loadFail>>>", err, path)
    elseif fetch.bytes == nil or fetch.bytes.Length == 0 then
      print("empty>>>", path)
    end
    local bundle = Engine.AssetBundle.LoadFromMemory(fetch.bytes)
    if not bundle then print("AssetBundle fail ###", path) end
    return bundle
  end
end

main()
