-- "pb" on bad input: malformed wire data gives nil and an error text, bad descriptor sets
-- give false and a position, misuse raises a Lua error naming what is wrong. Nothing crashes.
local T = require "testlib"
local pb = require "pb"
local protoc = T.protoc
local cases, case = T.cases()

local gameSet = protoc.set { "game2.proto", "game3.proto" }
local descSet = protoc.set { "descriptor_subset.proto" }
assert(pb.load(gameSet))
assert(pb.load(descSet))
pb.option("no_default_values")

local function varint(n)
  local out = {}
  repeat
    local b = n % 128
    n = (n - b) / 128
    out[#out + 1] = string.char(n > 0 and b + 128 or b)
  until n == 0
  return table.concat(out)
end

local function decodeFails(typ, bytes, text)
  local value, err = pb.decode(typ, bytes)
  T.eq(value, nil, "decode of " .. T.hex(bytes))
  T.eq(type(err), "string")
  if not err:find(text, 1, true) then error("expected '" .. text .. "' in: " .. err, 2) end
end

-- The outcome of decoding anything: a table, or nil and a text; never a raised error.
local function decodesCleanly(typ, bytes)
  local ok, value, err = pcall(pb.decode, typ, bytes)
  T.eq(ok, true, "pb.decode raised: " .. tostring(value))
  if value == nil then T.eq(type(err), "string") else T.eq(type(value), "table") end
  return value
end

case("malformed wire data", function()
  decodeFails("game.Item", "\8\128", "truncated data at offset 0")
  decodeFails("game.Item", "\8" .. ("\255"):rep(10) .. "\1", "truncated data")
  decodeFails("game.Item", "\128", "truncated data at offset 0")
  decodeFails("game.Item", "\8\1\18\5ab", "truncated data at offset 2")
  decodeFails("game.Item", "\18" .. ("\255"):rep(9) .. "\1", "truncated data")
  decodeFails("game.Item", "\10\1\0", "wrong wire type 2 for field 'id' (int32) of '.game.Item' at offset 0")
  decodeFails("game.Item", "\21\0\0\0\0", "wrong wire type 5 for field 'name'")
  decodeFails("game.Bag2", "\8\1\13\1\0\0\0", "wrong wire type 5 for field 'unpacked'")
  decodeFails("game.Bag2", "\74\0", "wrong wire type 2 for field 'extra'")
  decodeFails("game.Item", "\14", "invalid wire type 6 at offset 0")
  decodeFails("game.Item", "\8\1\47", "invalid wire type 7 at offset 2")
  decodeFails("game.Item", "\0\1", "invalid field number at offset 0")
  decodeFails("game.Item", "\12", "unexpected end of group at offset 0")
  decodeFails("game.Bag2", "\75\80\5", "unterminated group")
  decodeFails("game.Bag2", "\75\84", "unexpected end of group")
  decodeFails("game.Item", "\43\8\1", "truncated data") -- unknown group never closed
  decodeFails("game.Bag2", "\18\3\1\2", "truncated data") -- packed run past the end
  decodeFails("game.Bag2", "\18\2\1\128", "truncated data") -- packed run ends inside a varint
  decodeFails("game.Bag2", "\98\3\1\2\3", "truncated data") -- packed fixed32 run with a partial value
  decodeFails("game.v3.Unit", "\66\2\8\1", "wrong wire type 0 for field 'key'")
  decodeFails("game.v3.Unit", "\66\3\10\5a", "truncated data")
  decodeFails("game.v3.Unit", "\74\2\18\1", "truncated data")
end)

case("deep nesting stops with an error, not a crash", function()
  local function nested(levels)
    local b = "\16\1"
    for _ = 1, levels do b = "\10" .. varint(#b) .. b end
    return b
  end
  local ok = pb.decode("game.v3.Node", nested(99))
  T.eq(type(ok), "table")
  decodeFails("game.v3.Node", nested(150), "message nesting too deep")
  decodeFails("game.v3.Node", nested(5000), "message nesting too deep")
  decodeFails("game.Item", ("\43"):rep(100000), "message nesting too deep") -- unknown groups inside groups
  decodeFails("game.Bag2", ("\75"):rep(100000), "message nesting too deep")
  local loop = {}
  loop.next = loop
  T.fails("message nesting too deep", pb.encode, "game.v3.Node", loop)
end)

case("every prefix and every bit flip of a valid message decodes cleanly", function()
  local bytes = protoc.encode("game3.proto", "game.v3.Unit", [[
id: 42 name: "orc" kind: KIND_HERO pos { x: 1 y: 2 }
skills: [1, 2, 300] legacy: 7 path { z: 1 }
stats { key: "atk" value: 10 } marks { key: 1 value { x: 1 } }
unit_id: 77 shield: 0 payload: "\001\002" notes: "n" header { seq: 1 }
]])
  T.eq(type(pb.decode("game.v3.Unit", bytes)), "table")
  for i = 0, #bytes - 1 do decodesCleanly("game.v3.Unit", bytes:sub(1, i)) end
  for i = 1, #bytes do
    local c = bytes:byte(i)
    for bit = 0, 7 do
      local flipped = bytes:sub(1, i - 1) .. string.char(bit == 7 and (c + 128) % 256 or (c - c % 2 ^ (bit + 1)) + (c + 2 ^ bit) % 2 ^ (bit + 1)) .. bytes:sub(i + 1)
      decodesCleanly("game.v3.Unit", flipped)
      decodesCleanly("game.Bag2", flipped)
    end
  end
end)

case("misuse of decode and encode raises errors", function()
  T.fails("type 'game.Nope' does not exist", pb.decode, "game.Nope", "")
  T.fails("type 'game.Rank' does not exist", pb.decode, "game.Rank", "")
  T.fails("type 'game.Nope' does not exist", pb.encode, "game.Nope", {})
  T.fails("string expected", pb.decode, "game.Item", {})
  T.fails("table expected", pb.decode, "game.Item", "", 5)
  T.fails("table expected", pb.encode, "game.Item", "x")
  T.fails("bad argument #1", pb.encode, nil, {})
end)

case("values that do not fit their field are encode errors naming the field", function()
  local bad = {
    { "game.Item", { id = "x" }, "field 'id' of '.game.Item': integer expected, got 'x'" },
    { "game.Item", { id = 1.5 }, "field 'id' of '.game.Item': integer expected, got number" },
    { "game.Item", { id = 0 / 0 }, "integer expected" },
    { "game.Item", { id = 2 ^ 31 }, "value 2147483648 out of range for int32" },
    { "game.Item", { id = -(2 ^ 31) - 1 }, "out of range for int32" },
    { "game.Scalars2", { u32 = -1 }, "value -1 out of range for uint32" },
    { "game.Scalars2", { u32 = 2 ^ 32 }, "out of range for uint32" },
    { "game.Scalars2", { u64 = "#-1" }, "out of range for uint64" },
    { "game.Scalars2", { u64 = 2 ^ 64 }, "out of range for uint64" },
    { "game.Scalars2", { i64 = 2 ^ 63 }, "out of range for int64" },
    { "game.Scalars2", { i64 = "#9223372036854775808" }, "out of range for int64" },
    { "game.Scalars2", { i64 = "#99999999999999999999" }, "integer expected" },
    { "game.Scalars2", { i64 = "12abc" }, "integer expected, got '12abc'" },
    { "game.Scalars2", { i64 = "" }, "integer expected" },
    { "game.Scalars2", { s32 = true }, "integer expected, got boolean" },
    { "game.Scalars2", { fx32 = -1 }, "out of range for fixed32" },
    { "game.Scalars2", { sfx32 = 2 ^ 31 }, "out of range for sfixed32" },
    { "game.Scalars2", { b = "yes" }, "field 'b' of '.game.Scalars2': boolean expected, got 'yes'" },
    { "game.Scalars2", { d = "abc" }, "number expected, got 'abc'" },
    { "game.Scalars2", { f = {} }, "number expected, got table" },
    { "game.Scalars2", { s = {} }, "string expected, got table" },
    { "game.Scalars2", { by = true }, "string expected, got boolean" },
    { "game.Scalars2", { rank = "PLATINUM" }, "unknown value 'PLATINUM' of enum '.game.Rank'" },
    { "game.Scalars2", { rank = 2 ^ 40 }, "out of range for enum" },
    { "game.Bag2", { best = 5 }, "field 'best' of '.game.Bag2': table expected, got number" },
    { "game.Bag2", { items = { 1 } }, "field 'items' of '.game.Bag2': table expected, got number" },
    { "game.Bag2", { items = 1 }, "table expected" },
    { "game.Bag2", { extra = "x" }, "table expected" },
    { "game.Bag2", { packed = { 1, "two" } }, "integer expected, got 'two'" },
    { "game.Bag2", { ranks = { "GOLD", "NOPE" } }, "unknown value 'NOPE'" },
    { "game.v3.Unit", { stats = { atk = "high" } }, "field 'value' of '.game.v3.Unit.StatsEntry': integer expected" },
    { "game.v3.Unit", { stats = { [{}] = 1 } }, "field 'key' of '.game.v3.Unit.StatsEntry': string expected, got table" },
    { "game.v3.Unit", { marks = { a = {} } }, "field 'key' of '.game.v3.Unit.MarksEntry': integer expected, got 'a'" },
    { "game.v3.Unit", { marks = { [1] = 2 } }, "field 'value' of '.game.v3.Unit.MarksEntry': table expected" },
    { "game.v3.Unit", { pos = { x = "far" } }, "field 'x' of '.game.v3.Vec3': number expected" },
  }
  for _, b in ipairs(bad) do T.fails(b[3], pb.encode, b[1], b[2]) end
  -- a failed encode leaves nothing behind: the next one is whole
  T.eq(T.hex(pb.encode("game.Item", { id = 150 })), "089601")
end)

-- Descriptor sets built through the descriptor types, one fault each.
local function file(messages, enums, extra)
  local f = { name = "bad.proto", package = "bad", message_type = messages, enum_type = enums }
  for k, v in pairs(extra or {}) do f[k] = v end
  return pb.encode("testdesc.FileDescriptorSet", { file = { f } })
end
local function message(fields, extra)
  local m = { name = "M", field = fields }
  for k, v in pairs(extra or {}) do m[k] = v end
  return m
end
local good = { name = "ok", number = 1, label = 1, type = 5 }
local function with(changes)
  local f = {}
  for k, v in pairs(good) do f[k] = v end
  for k, v in pairs(changes) do f[k] = v end
  return f
end

local function loadFails(set, what)
  local ok, pos = pb.load(set)
  T.eq(ok, false, what)
  T.eq(type(pos), "number", what)
  T.eq(pos >= 0 and pos <= #set, true, what .. ": position " .. pos)
  T.same({ pb.type("bad.M") }, {}, what .. " left a type behind")
end

case("descriptor sets with faults are refused whole", function()
  assert(pb.load(file { message { good } }))
  T.same({ pb.type("bad.M") }, { ".bad.M", "M", "message" })
  pb.clear("bad.M")
  local faults = {
    { "field type 99", file { message { with { type = 99 } } } },
    { "field type 0", file { message { with { type = 0 } } } },
    { "label 9", file { message { with { label = 9 } } } },
    { "field number 0", file { message { with { number = 0 } } } },
    { "field number past the limit", file { message { with { number = 536870912 } } } },
    { "field without a name", file { message { with { name = "" } } } },
    { "message without a name", file { { field = { good } } } },
    { "message name with a dot", file { message({ good }, { name = "a.b" }) } },
    { "message field without a type name", file { message { with { type = 11 } } } },
    { "scalar field with a type name", file { message { with { type_name = ".bad.M" } } } },
    { "duplicate field numbers", file { message { good, with { name = "again" } } } },
    { "oneof index without a oneof", file { message { with { oneof_index = 0 } } } },
    { "default that is not a number", file { message { with { default_value = "abc" } } } },
    { "int32 default out of range", file { message { with { default_value = "5000000000" } } } },
    { "bool default", file { message { with { type = 8, default_value = "yes" } } } },
    { "bytes default with a bad escape", file { message { with { type = 12, default_value = "\\q" } } } },
    { "default on a list", file { message { with { label = 3, default_value = "1" } } } },
    { "map entry of three fields", file { message({ good, with { number = 2 }, with { number = 3 } }, { options = { map_entry = true } }) } },
    { "map entry keyed by a message", file { message({ with { type = 11, type_name = ".bad.M" }, with { number = 2 } }, { options = { map_entry = true } }) } },
    { "enum value without a number", file({ message { good } }, { { name = "E", value = { { name = "A" } } } }) },
    { "enum without a name", file({ message { good } }, { { value = { { name = "A", number = 1 } } } }) },
    { "extension among the fields", file { message { with { extendee = ".bad.M" } } } },
    { "a message that is not a descriptor set", pb.encode("game.Item", { id = 1, name = "x" }) },
    { "text", "hello, world" },
    { "a file cut short", gameSet:sub(1, 100) },
  }
  for _, f in ipairs(faults) do loadFails(f[2], f[1]) end
  -- the good part of a refused set is not kept either
  local mixed = pb.encode("testdesc.FileDescriptorSet", { file = {
    { name = "a.proto", package = "bad", message_type = { { name = "Kept", field = { good } } } },
    { name = "b.proto", package = "bad", message_type = { message { with { type = 99 } } } },
  } })
  loadFails(mixed, "mixed set")
  T.same({ pb.type("bad.Kept") }, {})
end)

case("nesting in descriptors is bounded", function()
  -- written by hand: encoding it through the descriptor types would stop at the same bound
  local m = "\10\1M"
  for _ = 1, 150 do m = "\10\1N\26" .. varint(#m) .. m end
  local f = "\10\5d.proto\18\3bad\34" .. varint(#m) .. m
  loadFails("\10" .. varint(#f) .. f, "deeply nested messages")
end)

case("every prefix and random bytes load cleanly", function()
  for i = 0, #gameSet - 1, 7 do
    local ok, pos = pb.load(gameSet:sub(1, i))
    T.eq(type(ok), "boolean")
    T.eq(pos <= i, true)
  end
  local seed = 12345
  for _ = 1, 300 do
    local bytes = {}
    for j = 1, seed % 64 do
      seed = (seed * 1103515245 + 12345) % 2147483648
      bytes[j] = string.char(seed % 256)
    end
    seed = (seed * 1103515245 + 12345) % 2147483648
    local ok, pos = pb.load(table.concat(bytes))
    T.eq(type(ok), "boolean")
    T.eq(type(pos), "number")
  end
  -- the types loaded before still work
  T.same(pb.decode("game.Item", pb.encode("game.Item", { id = 3 })), { id = 3 })
end)

return cases
