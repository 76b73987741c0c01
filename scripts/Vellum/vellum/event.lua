-- Events: ordered lists of handlers (a function, or a function and the table it is called on).
-- Handlers added while the event runs take part from its next run; handlers removed while it
-- runs are not called any more. A failing handler does not stop the others; the first failure
-- is raised again once every handler has run.
local setmetatable, xpcall, traceback, error = setmetatable, xpcall, debug.traceback, error
local select, unpack = select, unpack

local event = {}
event.__index = event

function event.new(name)
    return setmetatable({ name = name or "event", list = {}, running = 0 }, event)
end

local function find(list, func, obj)
    for i = 1, #list do
        local h = list[i]
        if not h.removed and h.func == func and h.obj == obj then return i end
    end
end

function event:Add(func, obj)
    assert(type(func) == "function", "function expected, got " .. type(func))
    if find(self.list, func, obj) then return end
    self.list[#self.list + 1] = { func = func, obj = obj, fresh = self.running > 0 }
end

function event:Remove(func, obj)
    local i = find(self.list, func, obj)
    if not i then return false end
    if self.running > 0 then
        self.list[i].removed = true
    else
        table.remove(self.list, i)
    end
    return true
end

function event:Count()
    local n = 0
    for i = 1, #self.list do
        if not self.list[i].removed then n = n + 1 end
    end
    return n
end

function event:Clear()
    if self.running > 0 then
        for i = 1, #self.list do self.list[i].removed = true end
    else
        self.list = {}
    end
end

local function sweep(self)
    local kept = {}
    for i = 1, #self.list do
        local h = self.list[i]
        if not h.removed then
            h.fresh = nil
            kept[#kept + 1] = h
        end
    end
    self.list = kept
end

function event:__call(...)
    local n = select("#", ...)
    local args = { ... }
    local failure
    self.running = self.running + 1
    local list = self.list
    local count = #list
    for i = 1, count do
        local h = list[i]
        if not h.removed and not h.fresh then
            local ok, err
            if h.obj ~= nil then
                ok, err = xpcall(function() return h.func(h.obj, unpack(args, 1, n)) end, traceback)
            else
                ok, err = xpcall(function() return h.func(unpack(args, 1, n)) end, traceback)
            end
            if not ok and not failure then failure = err end
        end
    end
    self.running = self.running - 1
    if self.running == 0 then sweep(self) end
    if failure then error(failure, 0) end
end

event.__tostring = function(self) return "event: " .. self.name end

Vellum = Vellum or {}
Vellum.event = event
-- Scripts make their own events with CreateEvent(name).
function CreateEvent(name) return event.new(name) end

return event
