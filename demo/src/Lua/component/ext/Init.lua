-- Extension hooks the game installs at start; the demo has none beyond a marker.
DEMO_EXT_LOADED = true
return true
