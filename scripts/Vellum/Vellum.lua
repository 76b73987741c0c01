-- The binding layer's script library, run once when the script state starts: event tables,
-- the beat handlers the host calls each frame, and the script-side waits.
require("vellum.event")
require("vellum.beat")
require("vellum.coroutine")
