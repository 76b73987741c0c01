-- The Lua side of the "pb" benchmarks: the messages, and a decoder and an encoder for them
-- written in plain Lua (string.byte, string.char, table.concat) doing the same varint work.
local pb = require "pb"
local byte, char, sub, concat = string.byte, string.char, string.sub, table.concat
local floor, ldexp, frexp = math.floor, math.ldexp, math.frexp

local M = {}

-- ---- plain Lua decoder ----

local function readVarint(s, i)
  local b = byte(s, i)
  if b < 128 then return b, i + 1 end
  local v, m = b - 128, 128
  i = i + 1
  while true do
    b = byte(s, i)
    i = i + 1
    if b < 128 then return v + b * m, i end
    v = v + (b - 128) * m
    m = m * 128
  end
end

local function readFloat(s, i)
  local b1, b2, b3, b4 = byte(s, i, i + 3)
  local sign = b4 >= 128 and -1 or 1
  local e = (b4 % 128) * 2 + floor(b3 / 128)
  local m = ((b3 % 128) * 256 + b2) * 256 + b1
  if e == 0 then return sign * ldexp(m, -149) end
  if e == 255 then return m == 0 and sign * (1 / 0) or 0 / 0 end
  return sign * ldexp(m + 8388608, e - 150)
end

local function skip(s, i, wire)
  if wire == 0 then local _; _, i = readVarint(s, i) return i end
  if wire == 1 then return i + 8 end
  if wire == 5 then return i + 4 end
  local len; len, i = readVarint(s, i)
  return i + len
end

local function decodeVec3(s, i, e)
  local t = { x = 0, y = 0, z = 0 }
  while i < e do
    local tag; tag, i = readVarint(s, i)
    if tag == 13 then t.x = readFloat(s, i); i = i + 4
    elseif tag == 21 then t.y = readFloat(s, i); i = i + 4
    elseif tag == 29 then t.z = readFloat(s, i); i = i + 4
    else i = skip(s, i, tag % 8) end
  end
  return t
end

local function decodeItem(s, i, e)
  local t = { id = 0, count = 0, name = "" }
  while i < e do
    local tag, len; tag, i = readVarint(s, i)
    if tag == 8 then t.id, i = readVarint(s, i)
    elseif tag == 16 then t.count, i = readVarint(s, i)
    elseif tag == 26 then len, i = readVarint(s, i); t.name = sub(s, i, i + len - 1); i = i + len
    else i = skip(s, i, tag % 8) end
  end
  return t
end

local function decodeUnit(s, i, e)
  local t = { id = 0, name = "", hp = 0, level = 0 }
  while i < e do
    local tag, len; tag, i = readVarint(s, i)
    if tag == 8 then t.id, i = readVarint(s, i)
    elseif tag == 18 then len, i = readVarint(s, i); t.name = sub(s, i, i + len - 1); i = i + len
    elseif tag == 24 then t.hp, i = readVarint(s, i)
    elseif tag == 32 then t.level, i = readVarint(s, i)
    elseif tag == 42 then len, i = readVarint(s, i); t.pos = decodeVec3(s, i, i + len); i = i + len
    elseif tag == 50 then
      len, i = readVarint(s, i)
      local stop, list = i + len, t.buffs or {}
      t.buffs = list
      while i < stop do list[#list + 1], i = readVarint(s, i) end
    elseif tag == 58 then
      len, i = readVarint(s, i)
      local list = t.items or {}
      t.items = list
      list[#list + 1] = decodeItem(s, i, i + len)
      i = i + len
    else i = skip(s, i, tag % 8) end
  end
  return t
end

local function decodeScene(s, i, e)
  local t = { seq = 0, time = 0, zone = "" }
  while i < e do
    local tag, len; tag, i = readVarint(s, i)
    if tag == 8 then t.seq, i = readVarint(s, i)
    elseif tag == 16 then t.time, i = readVarint(s, i)
    elseif tag == 26 then
      len, i = readVarint(s, i)
      local list = t.units or {}
      t.units = list
      list[#list + 1] = decodeUnit(s, i, i + len)
      i = i + len
    elseif tag == 34 then len, i = readVarint(s, i); t.zone = sub(s, i, i + len - 1); i = i + len
    else i = skip(s, i, tag % 8) end
  end
  return t
end

local function decodeBatch(s, i, e)
  local t, list = {}, {}
  while i < e do
    local tag, len; tag, i = readVarint(s, i)
    if tag == 10 then
      len, i = readVarint(s, i)
      list[#list + 1] = decodeScene(s, i, i + len)
      i = i + len
    else i = skip(s, i, tag % 8) end
  end
  if #list > 0 then t.scenes = list end
  return t
end

-- ---- plain Lua encoder ----

local function varint(v)
  if v < 128 then return char(v) end
  local out, n = {}, 0
  while v >= 128 do
    local b = v % 128
    n = n + 1
    out[n] = b + 128
    v = (v - b) / 128
  end
  out[n + 1] = v
  return char(unpack(out, 1, n + 1))
end

local function floatBytes(x)
  if x == 0 then return 1 / x < 0 and "\0\0\0\128" or "\0\0\0\0" end
  local sign = 0
  if x < 0 then sign, x = 128, -x end
  local m, e = frexp(x)
  e = e + 126
  m = floor((m * 2 - 1) * 8388608 + 0.5)
  return char(m % 256, floor(m / 256) % 256, (e % 2) * 128 + floor(m / 65536), sign + floor(e / 2))
end

local function field(out, n, tag, bytes)
  out[n + 1] = tag
  out[n + 2] = varint(#bytes)
  out[n + 3] = bytes
  return n + 3
end

local function encodeVec3(t)
  local out, n = {}, 0
  if t.x ~= 0 then out[n + 1] = "\13"; out[n + 2] = floatBytes(t.x); n = n + 2 end
  if t.y ~= 0 then out[n + 1] = "\21"; out[n + 2] = floatBytes(t.y); n = n + 2 end
  if t.z ~= 0 then out[n + 1] = "\29"; out[n + 2] = floatBytes(t.z); n = n + 2 end
  return concat(out, "", 1, n)
end

local function encodeItem(t)
  local out, n = {}, 0
  if t.id ~= 0 then out[n + 1] = "\8"; out[n + 2] = varint(t.id); n = n + 2 end
  if t.count ~= 0 then out[n + 1] = "\16"; out[n + 2] = varint(t.count); n = n + 2 end
  if t.name ~= "" then n = field(out, n, "\26", t.name) end
  return concat(out, "", 1, n)
end

local function encodeUnit(t)
  local out, n = {}, 0
  if t.id ~= 0 then out[n + 1] = "\8"; out[n + 2] = varint(t.id); n = n + 2 end
  if t.name ~= "" then n = field(out, n, "\18", t.name) end
  if t.hp ~= 0 then out[n + 1] = "\24"; out[n + 2] = varint(t.hp); n = n + 2 end
  if t.level ~= 0 then out[n + 1] = "\32"; out[n + 2] = varint(t.level); n = n + 2 end
  if t.pos then n = field(out, n, "\42", encodeVec3(t.pos)) end
  if t.buffs and #t.buffs > 0 then
    local packed = {}
    for k, v in ipairs(t.buffs) do packed[k] = varint(v) end
    n = field(out, n, "\50", concat(packed))
  end
  if t.items then for _, item in ipairs(t.items) do n = field(out, n, "\58", encodeItem(item)) end end
  return concat(out, "", 1, n)
end

local function encodeScene(t)
  local out, n = {}, 0
  if t.seq ~= 0 then out[n + 1] = "\8"; out[n + 2] = varint(t.seq); n = n + 2 end
  if t.time ~= 0 then out[n + 1] = "\16"; out[n + 2] = varint(t.time); n = n + 2 end
  if t.units then for _, u in ipairs(t.units) do n = field(out, n, "\26", encodeUnit(u)) end end
  if t.zone ~= "" then n = field(out, n, "\34", t.zone) end
  return concat(out, "", 1, n)
end

-- ---- messages ----

local function scene(seq)
  local units = {}
  for u = 1, 3 do
    local items = {}
    for k = 1, 3 do items[k] = { id = 1000 + k, count = k * 7, name = "potion" .. k } end
    units[u] = { id = 10000000000 + u, name = "unit" .. u, hp = 1500 + u, level = 30 + u,
      pos = { x = 1.5 * u, y = 0.25, z = -3 }, buffs = { 101, 202, 303, 404 }, items = items }
  end
  return { seq = seq, time = 1700000000123, units = units, zone = "forest-2" }
end

local function same(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then return a == b end
  for k, v in pairs(a) do if not same(v, b[k]) then return false end end
  for k in pairs(b) do if a[k] == nil then return false end end
  return true
end

local sceneTable, sceneBytes, bigBytes, item, itemBytes
-- Small messages to decode, eight different ones in turn: with one message every time, the
-- compiler may lift a decode that has no loop of its own out of the benchmark loop.
local smallRing = {}

-- Loads the schema, builds the messages and checks that both codecs agree on them.
function M.setup(schema)
  assert(pb.load(schema))
  sceneTable = scene(7)
  sceneBytes = pb.encode("bench.Scene", sceneTable)
  local scenes = {}
  local size = 0
  while size < 1024 * 1024 do
    scenes[#scenes + 1] = scene(#scenes + 1)
    size = size + #sceneBytes + 3
  end
  bigBytes = pb.encode("bench.Batch", { scenes = scenes })
  item = { id = 1001, count = 7, name = "potion" }
  itemBytes = pb.encode("bench.Item", item)
  assert(encodeScene(sceneTable) == sceneBytes, "plain Lua and pb encode the scene differently")
  assert(encodeItem(item) == itemBytes, "plain Lua and pb encode the item differently")
  assert(same(decodeScene(sceneBytes, 1, #sceneBytes + 1), pb.decode("bench.Scene", sceneBytes)), "scene decodes differ")
  assert(same(decodeBatch(bigBytes, 1, #bigBytes + 1), pb.decode("bench.Batch", bigBytes)), "batch decodes differ")
  assert(same(decodeItem(itemBytes, 1, #itemBytes + 1), item), "item decodes differ")
  for k = 1, 8 do
    local t = { id = 1001 + 37 * k, count = 7 * k, name = "potion" .. k }
    smallRing[k] = pb.encode("bench.Item", t)
    assert(same(decodeItem(smallRing[k], 1, #smallRing[k] + 1), t), "item decodes differ")
    assert(same(pb.decode("bench.Item", smallRing[k]), t), "item decodes differ")
  end
  return #sceneBytes, #bigBytes, #itemBytes
end

-- Every result is kept (a ring of the last eight), so the compiler cannot drop work whose
-- result nobody reads.
local keep = {}

-- Before each benchmark: drops what the previous one kept (a decoded 1 MiB batch is tens of
-- megabytes of tables), so no benchmark pays for marking another's results.
function M.reset()
  for k = 1, 8 do keep[k] = nil end
  collectgarbage()
end
function M.decode(n) for k = 1, n do keep[k % 8 + 1] = pb.decode("bench.Scene", sceneBytes) end end
function M.decodeBaseline(n) for k = 1, n do keep[k % 8 + 1] = decodeScene(sceneBytes, 1, #sceneBytes + 1) end end
function M.encode(n) for k = 1, n do keep[k % 8 + 1] = pb.encode("bench.Scene", sceneTable) end end
function M.encodeBaseline(n) for k = 1, n do keep[k % 8 + 1] = encodeScene(sceneTable) end end
function M.decodeBig(n) for k = 1, n do keep[k % 8 + 1] = pb.decode("bench.Batch", bigBytes) end end
function M.decodeBigBaseline(n) for k = 1, n do keep[k % 8 + 1] = decodeBatch(bigBytes, 1, #bigBytes + 1) end end
function M.decodeSmall(n)
  for k = 1, n do
    local j = k % 8 + 1
    keep[j] = pb.decode("bench.Item", smallRing[j])
  end
end
function M.decodeSmallBaseline(n)
  for k = 1, n do
    local j = k % 8 + 1
    local s = smallRing[j]
    keep[j] = decodeItem(s, 1, #s + 1)
  end
end
function M.encodeSmall(n) for k = 1, n do keep[k % 8 + 1] = pb.encode("bench.Item", item) end end
function M.encodeSmallBaseline(n) for k = 1, n do keep[k % 8 + 1] = encodeItem(item) end end

return M
