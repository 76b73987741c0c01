-- "pb" decoders generated per type against the C decoder: on the same bytes, under every
-- option set, both give the same table (values, types, signs of zero, metatables) or the same
-- error text, for valid messages from protoc and for every kind of malformed input.
local T = require "testlib"
local pb = require "pb"
local protoc = T.protoc
local cases, case = T.cases()

local gameSet = protoc.set { "game2.proto", "game3.proto" }
assert(pb.load(gameSet))

-- Whether pb.decode has a compiled decoder for `name` (false: the type is left to the C decoder).
local function compiled(name)
  for k = 1, 60 do
    local n, v = debug.getupvalue(pb.decode, k)
    if n == nil then break end
    if n == "decoders" then return v[name] end
  end
  error("pb.decode has no decoder table")
end

local ffi = require "ffi"
local function bits(x) return ffi.cast("const uint64_t *", ffi.new("double[1]", x))[0] end

local function identical(a, b, path)
  if type(a) ~= type(b) then return false, path end
  if type(a) == "number" then
    if a ~= a and b ~= b then return bits(a) == bits(b), path .. " (NaN)" end
    return a == b and (a ~= 0 or 1 / a == 1 / b), path
  end
  if type(a) ~= "table" then return a == b, path end
  if getmetatable(a) ~= getmetatable(b) then return false, path .. " (metatable)" end
  for k, v in pairs(a) do
    local ok, where = identical(v, rawget(b, k), path .. "." .. tostring(k))
    if not ok then return false, where end
  end
  for k in pairs(b) do
    if rawget(a, k) == nil then return false, path .. "." .. tostring(k) end
  end
  return true
end

-- Decodes through both paths; they must agree. Returns the generated path's results.
local function both(typ, bytes)
  pb.option("generated_decoders")
  local okG, valueG, errG = pcall(pb.decode, typ, bytes)
  pb.option("no_generated_decoders")
  local okC, valueC, errC = pcall(pb.decode, typ, bytes)
  pb.option("generated_decoders")
  local what = typ .. " of " .. T.hex(bytes)
  T.eq(okG, okC, what .. ": raised")
  if not okG then
    T.eq(valueG, valueC, what .. ": raised error")
    return
  end
  T.eq(errG, errC, what .. ": error")
  local same, where = identical(valueG, valueC, "")
  if not same then
    error(what .. ": tables differ at " .. where .. "\n  generated " .. T.show(valueG) .. "\n  C         " .. T.show(valueC), 2)
  end
  return valueG, errG
end

local function varint(n)
  local out = {}
  repeat
    local b = n % 128
    n = (n - b) / 128
    out[#out + 1] = string.char(n > 0 and b + 128 or b)
  until n == 0
  return table.concat(out)
end

local function each(list, fn) for _, v in ipairs(list) do fn(v) end end

local optionSets = {}
for _, enum in ipairs { "enum_as_name", "enum_as_value" } do
  for _, int64 in ipairs { "int64_as_number", "int64_as_string", "int64_as_hexstring" } do
    for _, defaults in ipairs { "auto_default_values", "use_default_values", "no_default_values", "use_default_metatable" } do
      optionSets[#optionSets + 1] = { enum, int64, defaults }
    end
  end
end
local function everyOptionSet(fn)
  for _, set in ipairs(optionSets) do
    for _, o in ipairs(set) do pb.option(o) end
    fn(table.concat(set, " "))
  end
  pb.option("enum_as_name")
  pb.option("int64_as_number")
  pb.option("auto_default_values")
end

local unitText = [[
id: 42 name: "orc" kind: KIND_HERO pos { x: 1 y: -2.5 z: 0 }
skills: [1, 2, 300, -1] legacy: 7 legacy: -8 path { z: 1 } path { x: 3 }
stats { key: "atk" value: 10 } stats { key: "def" value: -4 }
marks { key: 1 value { x: 1 } } marks { key: -5 value { } }
tags { key: -1 value: "neg" } tags { key: 10000000000 value: "big" }
moods { key: "calm" value: KIND_NONE } moods { key: "mad" value: 9 }
flags { key: true value: "yes" } flags { key: false value: "no" }
unit_id: 77 shield: 0 payload: "\001\002\377" alive: true notes: "n" notes: ""
header { seq: 1 session: "s" } kinds: [KIND_HERO, KIND_MONSTER, 5]
]]
local scalarTexts = {
  "",
  "d: 1.5 f: -2.25 i32: -123 i64: -9000000000 u32: 4000000000 u64: 9000000000000 s32: -77 s64: -88888888888 " ..
    "fx32: 3000000000 fx64: 123456789012 sfx32: -5 sfx64: -6000000000 b: true s: \"x\" by: \"\\000\" kind: KIND_MONSTER",
  "i32: 2147483647 i64: 9223372036854775807 u32: 4294967295 u64: 18446744073709551615 s32: -2147483648 " ..
    "s64: -9223372036854775808 fx64: 18446744073709551615 sfx64: -9223372036854775808",
  "i32: -2147483648 i64: -2147483648 u64: 4294967295 s64: 2147483647 sfx64: -2147483649 fx64: 4294967296",
  "i64: 2147483648 u64: 4294967296 s64: -2147483649 sfx64: 4294967295 fx64: 4294967295",
  "i64: 9007199254740993 u64: 9007199254740993 s64: -9007199254740993 fx64: 9007199254740995 sfx64: 18014398509481985",
  "d: -0 f: -0",
  "d: inf f: -inf",
  "d: nan f: nan kind: 99 b: false",
}
-- NaNs with every sign and payload, and infinities, as raw fixed-size values
local nanBytes = {
  "\9" .. ("\255"):rep(8) .. "\21\255\255\255\255",
  "\9\1\0\0\0\0\0\240\127" .. "\21\1\0\128\127",
  "\9\0\0\0\0\0\0\248\255" .. "\21\0\0\192\255",
  "\9\0\0\0\0\0\0\240\255" .. "\21\0\0\128\127",
  "\9\0\0\0\0\0\0\0\128" .. "\21\0\0\0\128",
}

case("every type this schema has, valid messages from protoc, every option set", function()
  local messages = {
    { "game.v3.Unit", protoc.encode("game3.proto", "game.v3.Unit", unitText) },
    { "game.v3.UnitLite", protoc.encode("game3.proto", "game.v3.Unit", unitText) },
    { "game.v3.Node", protoc.encode("game3.proto", "game.v3.Node", "next { next { value: 3 } value: 2 } value: 1") },
    { "game.Scalars2", protoc.encode("game2.proto", "game.Scalars2", "i32: -1 rank: GOLD s: \"\" by: \"\" b: false") },
    { "game.Defaults2", protoc.encode("game2.proto", "game.Defaults2", "id: 5 list: [1, 2] item { id: 1 } word: \"w\"") },
    { "game.Defaults2", "" },
    { "game.Bag2", protoc.encode("game2.proto", "game.Bag2", "unpacked: 1 packed: [2, 3] Extra { a: 1 } best { id: 2 }") },
    { "game.Item", protoc.encode("game2.proto", "game.Item", "id: 1 name: \"sword\" count: 3") },
  }
  for _, text in ipairs(scalarTexts) do
    messages[#messages + 1] = { "game.v3.Scalars3", protoc.encode("game3.proto", "game.v3.Scalars3", text) }
    messages[#messages + 1] = { "game.Scalars2", protoc.encode("game2.proto", "game.Scalars2", (text:gsub("kind: %S+", ""))) }
  end
  for _, b in ipairs(nanBytes) do messages[#messages + 1] = { "game.v3.Scalars3", b } end
  everyOptionSet(function()
    each(messages, function(m) both(m[1], m[2]) end)
  end)
  -- the generated path is the one in use, except where the type has a group
  each(messages, function(m) both(m[1], m[2]) end)
  for _, name in ipairs { "game.v3.Unit", "game.v3.UnitLite", "game.v3.Node", "game.Scalars2", "game.Defaults2", "game.Item", "game.v3.Scalars3" } do
    T.eq(type(compiled(name)), "function", name .. " compiled")
  end
  T.eq(compiled("game.Bag2"), false, "game.Bag2 (a group) compiled")
  -- and decodes valid messages by itself, without the C decoder
  each(messages, function(m)
    if m[1] ~= "game.Bag2" then T.eq(type(compiled(m[1])(m[2])), "table", m[1] .. " of " .. T.hex(m[2]) .. " decoded alone") end
  end)
  T.same(pb.decode("game.v3.Scalars3", protoc.encode("game3.proto", "game.v3.Scalars3", "i64: 9007199254740993")).i64, 2 ^ 53)
end)

case("malformed input of each kind gives the C decoder's error", function()
  local bad = {
    "\8\128", "\8" .. ("\255"):rep(10) .. "\1", "\128", "\8\1\18\5ab", "\18" .. ("\255"):rep(9) .. "\1",
    "\10\1\0", "\21\0\0\0\0", "\14", "\8\1\47", "\0\1", "\12", "\43\8\1", "\8\1\26\3ab",
    "\250\255\255\255\127\0", "\248\255\255\255\255\1\0", -- field numbers past the limit
    "\42\2\13\0", "\42\5\13\0\0\0", "\34\2\8", "\162\1\1\8", "\66\2\8\1", "\66\3\10\5a", "\74\2\18\1", "\74\4\18\2\13\0",
    "\66\4\10\1a\24\1", "\66\3\10\1a\4", "\66\2\40\1", "\42\128\128\128\128\128\128\128\128\128\1",
    "\45\0\0\0", "\49\0\0\0\0\0\0\0", "\8\1\8", "\90\1\8\90\1\8", "\98\2\13\0",
  }
  local types = { "game.v3.Unit", "game.v3.Scalars3", "game.Item", "game.v3.Node", "game.Scalars2" }
  everyOptionSet(function()
    for _, typ in ipairs(types) do each(bad, function(b) both(typ, b) end) end
  end)
  local value, err = both("game.v3.Unit", "\34\5\13\0\0\128")
  T.eq(value, nil)
  T.eq(err, "truncated data at offset 0")
end)

case("every prefix and every bit flip of a valid message", function()
  local bytes = protoc.encode("game3.proto", "game.v3.Unit", unitText)
  local scalars = protoc.encode("game3.proto", "game.v3.Scalars3", scalarTexts[2])
  for s = 1, #optionSets, 5 do
    for _, o in ipairs(optionSets[s]) do pb.option(o) end
    for i = 0, #bytes - 1 do both("game.v3.Unit", bytes:sub(1, i)) end
    for i = 0, #scalars - 1 do both("game.v3.Scalars3", scalars:sub(1, i)) end
  end
  pb.option("int64_as_number")
  pb.option("auto_default_values")
  for i = 1, #bytes do
    local c = bytes:byte(i)
    for bit = 0, 7 do
      local flipped = bytes:sub(1, i - 1) .. string.char(bit == 7 and (c + 128) % 256 or (c - c % 2 ^ (bit + 1)) + (c + 2 ^ bit) % 2 ^ (bit + 1)) .. bytes:sub(i + 1)
      both("game.v3.Unit", flipped)
      both("game.v3.UnitLite", flipped)
    end
  end
end)

case("lists, maps, oneofs and repeated messages in any order and form", function()
  local function tag(n, w) return varint(n * 8 + w) end
  local function len(s) return varint(#s) .. s end
  local inputs = {
    tag(5, 0) .. "\1" .. tag(5, 2) .. len("\2\3") .. tag(5, 0) .. "\4", -- packed list arriving both ways
    tag(6, 2) .. len("\5\6") .. tag(6, 0) .. "\7",
    tag(21, 2) .. len("\1\9\0") .. tag(21, 0) .. "\2",
    tag(11, 0) .. "\5" .. tag(13, 2) .. len("x") .. tag(11, 0) .. "\6", -- oneof: the last member wins
    tag(12, 2) .. len(tag(1, 5) .. "\0\0\128\63") .. tag(13, 2) .. len("y") .. tag(12, 2) .. len(""),
    tag(4, 2) .. len(tag(1, 5) .. "\0\0\128\63") .. tag(4, 2) .. len(tag(2, 5) .. "\0\0\0\64"), -- merged
    tag(8, 2) .. len(tag(2, 0) .. "\7") .. tag(8, 2) .. len(tag(1, 2) .. len("k")), -- entries missing a part
    tag(8, 2) .. len(tag(1, 2) .. len("a") .. tag(2, 0) .. "\1" .. tag(1, 2) .. len("b")) .. tag(8, 2) .. len(tag(1, 2) .. len("a") .. tag(2, 0) .. "\2"),
    tag(9, 2) .. len(tag(1, 0) .. "\3") .. tag(9, 2) .. len(tag(2, 2) .. len(tag(1, 5) .. "\0\0\0\63") .. tag(2, 2) .. len(tag(2, 5) .. "\0\0\0\63")),
    tag(19, 2) .. len(tag(1, 0) .. "\2" .. tag(2, 2) .. len("t")), -- a bool key written as 2
    tag(20, 2) .. len(tag(1, 0) .. "\1") .. tag(1, 0) .. "\1" .. tag(20, 2) .. len(tag(2, 2) .. len("s")),
    tag(99, 0) .. "\1" .. tag(100, 1) .. ("\0"):rep(8) .. tag(101, 5) .. "\0\0\0\0" .. tag(102, 2) .. len("zz") .. tag(2, 2) .. len("n"),
    tag(103, 3) .. tag(1, 0) .. "\1" .. tag(103, 4), -- unknown group
    tag(2, 2) .. len("a") .. tag(1, 0) .. "\1" .. tag(2, 2) .. len("b"), -- out of order, repeated scalar
    tag(1, 0) .. "\128\128\128\128\128\128\128\128\128\0", -- an overlong zero
    tag(1, 0) .. "\255\255\255\255\255\255\255\255\255\127", -- high bits past the 64th
    tag(16, 0) .. "\128\128\128\128\128\128\128\128\128\1", -- a bool set only by bit 63
    tag(3, 0) .. "\255\255\255\255\15", tag(3, 0) .. "\128\128\128\128\8", -- enum numbers past 32 bits
    tag(4, 2) .. len(tag(1, 5) .. "\254\255\255\255" .. tag(2, 5) .. "\1\0\192\127" .. tag(3, 5) .. "\0\0\128\255"), -- NaNs, -inf
  }
  everyOptionSet(function()
    each(inputs, function(b)
      both("game.v3.Unit", b)
      both("game.v3.UnitLite", b)
    end)
  end)
end)

case("nesting at the depth limit and past it", function()
  local function nested(levels)
    local b = "\16\1"
    for _ = 1, levels do b = "\10" .. varint(#b) .. b end
    return b
  end
  for _, levels in ipairs { 98, 99, 100, 101, 150 } do both("game.v3.Node", nested(levels)) end
  T.eq(type(both("game.v3.Node", nested(100))), "table")
  T.eq(both("game.v3.Node", nested(101)), nil)
end)

case("a script's defaults table, a given target table and a switched-off compiler go to the C decoder", function()
  pb.option("use_default_values")
  local mine = { x = 10 }
  pb.defaults("game.v3.Vec3", mine)
  local bytes = pb.encode("game.v3.Unit", { pos = { y = 1 }, path = { {} } })
  local u = both("game.v3.Unit", bytes)
  T.same(u.pos, { x = 10, y = 1 })
  T.eq(compiled("game.v3.Unit"), false)
  pb.defaults("game.v3.Vec3", nil)
  T.eq(compiled("game.v3.Unit"), nil, "decoders dropped when the defaults change")
  both("game.v3.Unit", bytes)
  T.eq(type(compiled("game.v3.Unit")), "function")
  local target = { keep = 1 }
  T.eq(pb.decode("game.v3.Unit", bytes, target), target)
  T.eq(target.keep, 1)
  T.same(target.pos, { x = 0, y = 1, z = 0 })
  pb.option("auto_default_values")
  T.eq(compiled("game.v3.Unit"), nil, "decoders dropped when an option changes")
  jit.off()
  both("game.v3.Unit", bytes)
  T.eq(compiled("game.v3.Unit"), nil, "no decoder is built while the compiler is off")
  jit.on()
  both("game.v3.Unit", bytes)
  T.eq(type(compiled("game.v3.Unit")), "function")
  -- misuse raises the C decoder's errors, named as the caller named the function
  T.fails("bad argument #1 to 'decode' (string expected, got nil)", function() local v = pb.decode(nil, "") return v end)
  T.fails("type 'game.Nope' does not exist", pb.decode, "game.Nope", "")
  T.fails("string expected, got table", pb.decode, "game.Item", {})
  T.same(pb.decode("game.Item", 5), pb.decode("game.Item", "5"))
end)

case("by default a type gets its decoder once it is decoded often or given many bytes", function()
  pb.option("auto_generated_decoders")
  pb.option("enum_as_name") -- drops the decoders built so far
  local item = pb.encode("game.Item", { id = 1, name = "x" })
  for _ = 1, 31 do T.same(pb.decode("game.Item", item), { id = 1, name = "x" }) end
  T.eq(compiled("game.Item"), nil, "game.Item compiled after 31 small decodes")
  pb.decode("game.Item", item)
  T.eq(type(compiled("game.Item")), "function", "game.Item compiled after 32 small decodes")
  local big = pb.encode("game.v3.Unit", { notes = { ("n"):rep(300000) } })
  T.eq(#pb.decode("game.v3.Unit", big).notes[1], 300000)
  T.eq(type(compiled("game.v3.Unit")), "function", "game.v3.Unit compiled at a first decode of 300 kB")
  pb.option("no_generated_decoders")
  T.eq(pb.decode("game.v3.UnitLite", big).notes, nil)
  T.eq(compiled("game.v3.UnitLite"), nil, "a decoder built with generated decoders off")
  pb.option("generated_decoders")
end)

case("a type loaded again gets a decoder of its new definition", function()
  pb.option("no_default_values")
  local bytes = pb.encode("game.v3.Vec3", { x = 1 })
  T.same(both("game.v3.Vec3", bytes), { x = 1 })
  local desc = protoc.set({ "descriptor_subset.proto" })
  assert(pb.load(desc))
  local again = pb.encode("testdesc.FileDescriptorSet", { file = { {
    name = "v.proto", package = "game.v3",
    message_type = { { name = "Vec3", field = { { name = "w", number = 1, label = 1, type = 7 } } } },
  } } })
  assert(pb.load(again))
  T.same(both("game.v3.Vec3", bytes), { w = 1065353216 })
  pb.clear()
  T.fails("does not exist", pb.decode, "game.v3.Vec3", bytes)
  assert(pb.load(gameSet))
  T.same(both("game.v3.Vec3", bytes), { x = 1 })
  pb.option("auto_default_values")
end)

return cases
