-- The registry's metatable constructors (registry.cpp): a table copied from a template gets
-- the fixed keys in one step, where the C interface would intern each key and grow the table
-- field by field. The template's placeholders are constants because byte code keeps only the
-- constant fields of a constructor's template: the stores below then find every key in place.
local gc, tostring, eq = ...
local function instance(index, newindex, name, engineObject)
  local t = { __index = 0, __newindex = 0, __gc = 0, __tostring = 0, __eq = 0, __name = 0 }
  t.__index, t.__newindex, t.__gc, t.__tostring = index, newindex, gc, tostring
  t.__eq, t.__name = engineObject and eq or nil, name
  return t
end
local function module(index, newindex)
  local t = { __index = 0, __newindex = 0 }
  t.__index, t.__newindex = index, newindex
  return t
end
return instance, module
