-- The demo's crate: an authored object (a box collider with a LuaBehaviour) placed so that its
-- lower-left corner lies under the UI panel. Its Eventer prints the pointer callbacks; a press
-- on the corner under the panel reaches the panel, not the crate.
local Crate = {}

local function settings(lb)
  local out = {}
  for i = 0, lb.values.Length - 1 do
    local v = lb.values[i]
    out[v.key] = v.type == 1 and v.strValue or v.value
  end
  return out
end

local function point(p) return string.format("%d,%d,%d", p.x, p.y, p.z) end

function Crate.new(lb)
  local self = { lb = lb, settings = settings(lb), frames = 0 }
  local ev = lb.gameObject:AddComponent(Eventer)
  for _, name in ipairs({ "onMouseDown", "onMouseDrag", "onMouseUp", "onMouseClick" }) do
    ev[name] = function(p) print("demo>>> crate " .. name .. " " .. point(p)) end
  end
  ev.onCollisionEnter = function(c) print("demo>>> crate onCollisionEnter " .. c.gameObject.name) end
  ev.onCollisionExit = function(c) print("demo>>> crate onCollisionExit " .. c.gameObject.name) end
  return self
end

function Crate.onStart(self)
  print("demo>>> crate onStart " .. self.settings.label .. " size " .. self.settings.size)
end

function Crate.onUpdate(self)
  self.frames = self.frames + 1
end

function Crate.onDestroy(self)
  print("demo>>> crate onDestroy after " .. self.frames .. " frames")
end

return Crate
