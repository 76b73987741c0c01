-- Client configuration: platform name and the data folders the loaders use.
local Config = {}
Config.PLATFORM = "Linux"
Config.PATH_DATA = Engine.Application.persistentDataPath .. "/"
Config.PATH_SERVER_DIR = Config.PATH_DATA .. "server/"
Config.PATH_SERVER_STORAGE = Config.PATH_DATA .. "storage/"
Config.DEMO_FRAMES = 90
return Config
