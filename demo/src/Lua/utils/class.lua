-- utils.class: the first module the bootstrap requires. A minimal class helper:
-- class(name, base) returns a table whose New(...) builds an instance and calls its ctor.
function class(name, base)
  local cls = {}
  cls.__cname = name
  cls.__index = cls
  if base then setmetatable(cls, { __index = base }) end
  cls.super = base
  function cls.New(...)
    local obj = setmetatable({}, cls)
    if obj.ctor then obj:ctor(...) end
    return obj
  end
  return cls
end
return class
