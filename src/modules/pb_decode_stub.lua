-- pb.decode: through a decoder generated for the type (pb_decode_gen.lua, loaded only when
-- first wanted) once the type is decoded often, through the C decoder otherwise and for every
-- call a generated decoder gives up on. The C call is a tail call, so its errors name the
-- caller's function and line as before.
local pb, cdecode, loadGenerator, decoders, switch = ...
local type = type

-- A decoder costs about a millisecond to write and compile, and runs slowly until the JIT has
-- compiled it, so by default a type gets one once it has been decoded often (or has been
-- given many bytes at once); until then the C decoder does it.
local kWarm = 32 -- decodes, each counting also one per 8 KiB it was given
local warmth, warmCount = {}, 0
local build -- nil until the generator is loaded; false without the FFI

local function get(name, size, mode)
  if mode == 1 then
    local w = (warmth[name] or 0) + 1 + size / 8192
    if w < kWarm then
      if warmCount >= 4096 then warmth, warmCount = {}, 0 end -- names that never come back
      if warmth[name] == nil then warmCount = warmCount + 1 end
      warmth[name] = w
      return nil
    end
    warmth[name] = nil
  end
  if build == nil then build = loadGenerator() or false end
  if build then return build(name) end
  if type(name) == "string" then decoders[name] = false end
  return false
end

-- switch[1]: 0 the C decoder only, 1 generated decoders for types decoded often, 2 for every
-- type from its first decode (pb.option no_, auto_ and generated_decoders).
function pb.decode(name, data, target)
  local mode = switch[1]
  if target == nil and type(data) == "string" and mode ~= 0 then
    local d = decoders[name]
    if d == nil then d = get(name, #data, mode) end
    if d then
      local t = d(data)
      if t ~= nil then return t end
    end
  end
  return cdecode(name, data, target)
end
