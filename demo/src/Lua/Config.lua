-- Config: required by the bootstrap before anything else of the game. The host expects
-- PLATFORM (main() calls enter() at once when it is "Windows"; the bootstrap resets it to
-- "Android" before the version check) and the data folders PATH_DATA (the persistent
-- directory with a trailing "/"), PATH_SERVER_DIR and PATH_SERVER_STORAGE: mergeString()
-- falls back to the shipped files for paths below these.
local Config = {}
Config.PLATFORM = "Linux"
Config.PATH_DATA = Engine.Application.persistentDataPath .. "/"
Config.PATH_SERVER_DIR = Config.PATH_DATA .. "server/"
Config.PATH_SERVER_STORAGE = Config.PATH_DATA .. "storage/"
return Config
