-- The host hands every LuaBehaviour to the global bind(lb) when it wakes. An object's luaPath
-- names the module that drives it: its new(lb) returns the object's table, and the module's
-- functions named like the callbacks (onStart, onUpdate, ...) become them, with that table
-- passed first.
local CALLBACKS = { "onStart", "onEnable", "onDisable", "onUpdate", "onLateUpdate", "onFixedUpdate", "onDestroy" }

function bind(lb)
  local path = lb.luaPath
  if path == nil or path == "" then
    print("demo>>> bind: an object without luaPath stays unbound")
    return
  end
  local module = require(path)
  local self = module.new(lb)
  lb.component = self
  for _, name in ipairs(CALLBACKS) do
    if module[name] then lb[name] = module[name] end
  end
end
