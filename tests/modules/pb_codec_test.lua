-- "pb" against protoc in both directions: messages encoded here decode with protoc --decode
-- to the expected text, and bytes from protoc --encode decode here to the expected table.
local T = require "testlib"
local pb = require "pb"
local protoc = T.protoc
local cases, case = T.cases()

assert(pb.load((protoc.set { "game2.proto", "game3.proto" })))

local function options(...)
  for _, o in ipairs { "enum_as_name", "int64_as_number", "auto_default_values", "no_encode_default_values", ... } do
    pb.option(o)
  end
end

-- `text` is protoc's own text form of `value`. Unless the encoding order is open (maps),
-- the bytes must match protoc's too. `decoded` is what pb.decode gives when it is not `value`.
local function cross(file, typ, text, value, decoded, unordered)
  local ours = pb.encode(typ, value)
  T.eq(protoc.decode(file, typ, ours), text, typ .. " from pb.encode through protoc --decode")
  local theirs = protoc.encode(file, typ, text)
  if not unordered then T.eq(T.hex(ours), T.hex(theirs), typ .. " bytes of pb.encode and protoc --encode") end
  T.same(pb.decode(typ, theirs), decoded or value, typ .. " from protoc --encode through pb.decode")
  return ours, theirs
end

case("proto2 scalars of every type", function()
  options("no_default_values")
  cross("game2.proto", "game.Scalars2", [[
d: 1.5
f: -2.25
i32: -123
i64: -9000000000
u32: 4000000000
u64: 9000000000000
s32: -77
s64: -88888888888
fx32: 3000000000
fx64: 123456789012
sfx32: -5
sfx64: -6000000000
b: true
s: "say \"hi\""
by: "\000\001\377"
rank: GOLD
]], {
    d = 1.5, f = -2.25, i32 = -123, i64 = -9000000000, u32 = 4000000000, u64 = 9000000000000,
    s32 = -77, s64 = -88888888888, fx32 = 3000000000, fx64 = 123456789012, sfx32 = -5,
    sfx64 = -6000000000, b = true, s = 'say "hi"', by = "\0\1\255", rank = "GOLD",
  })
end)

case("proto2 writes zero values that are set", function()
  options()
  cross("game2.proto", "game.Scalars2", 'i32: 0\nb: false\ns: ""\n', { i32 = 0, s = "", b = false })
end)

case("proto3 scalars of every type", function()
  options("no_default_values")
  cross("game3.proto", "game.v3.Scalars3", [[
d: -0.125
f: 3.5
i32: 2147483647
i64: -1
u32: 4294967295
u64: 1
s32: -2147483648
s64: 4503599627370496
fx32: 1
fx64: 2
sfx32: -2147483648
sfx64: -9007199254740992
b: true
s: "x"
by: "\n\r"
kind: KIND_HERO
]], {
    d = -0.125, f = 3.5, i32 = 2147483647, i64 = -1, u32 = 4294967295, u64 = 1, s32 = -2147483648,
    s64 = 2 ^ 52, fx32 = 1, fx64 = 2, sfx32 = -2147483648, sfx64 = -(2 ^ 53), b = true, s = "x",
    by = "\n\r", kind = "KIND_HERO",
  })
end)

case("proto3 leaves zero values out and reads them back as defaults", function()
  options()
  local zero = { d = 0, f = 0, i32 = 0, i64 = 0, u32 = 0, u64 = 0, s32 = 0, s64 = 0, fx32 = 0, fx64 = 0,
    sfx32 = 0, sfx64 = 0, b = false, s = "", by = "", kind = "KIND_NONE" }
  local bytes = cross("game3.proto", "game.v3.Scalars3", "", zero)
  T.eq(bytes, "")
  T.eq(T.hex(pb.encode("game.v3.Scalars3", { kind = 0, i32 = 5 })), "1805")
  pb.option("encode_default_values")
  -- protoc reads them back but does not print them: compare the bytes
  T.eq(T.hex(pb.encode("game.v3.Scalars3", { i32 = 0, s = "" })), "1800" .. "7200")
  options()
end)

case("nested and repeated messages, packed and unpacked lists", function()
  options("no_default_values")
  cross("game3.proto", "game.v3.Unit", [[
id: 42
name: "orc"
kind: KIND_MONSTER
pos {
  x: 1
  y: 2.5
  z: -3
}
skills: 1
skills: 2
skills: 300
legacy: 7
legacy: 8
path {
  x: 1
}
path {
  y: 2
}
alive: true
notes: "a"
notes: "bb"
header {
  seq: 9
  session: "s1"
}
kinds: KIND_HERO
kinds: KIND_NONE
]], {
    id = 42, name = "orc", kind = "KIND_MONSTER", pos = { x = 1, y = 2.5, z = -3 }, skills = { 1, 2, 300 },
    legacy = { 7, 8 }, path = { { x = 1 }, { y = 2 } }, alive = true, notes = { "a", "bb" },
    header = { seq = 9, session = "s1" }, kinds = { "KIND_HERO", "KIND_NONE" },
  })
end)

case("proto2 lists, nested messages and groups", function()
  options("no_default_values")
  cross("game2.proto", "game.Bag2", [[
unpacked: 1
unpacked: -1
packed: 3
packed: 4
names: "a"
names: ""
items {
  id: 1
  name: "sword"
}
items {
  count: 2
}
ranks: GOLD
ranks: BRONZE
deltas: -1
deltas: 1000000
weights: 0.25
best {
  id: 9
}
Extra {
  a: 5
  b: "grp"
}
sums: 7
]], {
    unpacked = { 1, -1 }, packed = { 3, 4 }, names = { "a", "" }, items = { { id = 1, name = "sword" }, { count = 2 } },
    ranks = { "GOLD", "BRONZE" }, deltas = { -1, 1000000 }, weights = { 0.25 }, best = { id = 9 },
    extra = { a = 5, b = "grp" }, sums = { 7 },
  })
end)

case("lists are read in packed and unpacked form alike", function()
  options("no_default_values")
  -- field 1 (declared unpacked) arriving packed, field 2 (declared packed) arriving one by one
  local bytes = T.bytes("0A03010203" .. "1005" .. "1006" .. "0801")
  T.same(pb.decode("game.Bag2", bytes), { unpacked = { 1, 2, 3, 1 }, packed = { 5, 6 } })
  T.eq(protoc.decode("game2.proto", "game.Bag2", bytes), "unpacked: 1\nunpacked: 2\nunpacked: 3\nunpacked: 1\npacked: 5\npacked: 6\n")
end)

case("maps of scalars, messages and enums", function()
  options("no_default_values")
  cross("game3.proto", "game.v3.Unit", [[
stats {
  key: "atk"
  value: 10
}
stats {
  key: "def"
  value: -4
}
marks {
  key: 1
  value {
    x: 1
  }
}
marks {
  key: 5
  value {
    y: 2
  }
}
tags {
  key: -1
  value: "neg"
}
tags {
  key: 10000000000
  value: "big"
}
moods {
  key: "calm"
  value: KIND_NONE
}
moods {
  key: "mad"
  value: KIND_HERO
}
flags {
  key: false
  value: "no"
}
flags {
  key: true
  value: "yes"
}
]], {
    stats = { atk = 10, def = -4 }, marks = { [1] = { x = 1 }, [5] = { y = 2 } },
    tags = { [-1] = "neg", [10000000000] = "big" }, moods = { calm = "KIND_NONE", mad = "KIND_HERO" },
    flags = { [true] = "yes", [false] = "no" },
  }, nil, true)
end)

case("map entries missing their key or value read as defaults", function()
  options()
  -- stats entry with only a value; marks entry with only a key
  local bytes = T.bytes("4202" .. "1007" .. "4A02" .. "0803")
  local u = pb.decode("game.v3.Unit", bytes)
  T.same(u.stats, { [""] = 7 })
  T.same(u.marks, { [3] = { x = 0, y = 0, z = 0 } })
end)

case("oneof: the oneof's name holds the member that was read, the last one wins", function()
  options("no_default_values")
  cross("game3.proto", "game.v3.Unit", "unit_id: 5\n", { unit_id = 5 }, { unit_id = 5, target = "unit_id" })
  cross("game3.proto", "game.v3.Unit", "point {\n  x: 2\n}\n", { point = { x = 2 }, target = "ignored" },
    { point = { x = 2 }, target = "point" })
  local both = pb.encode("game.v3.Unit", { unit_id = 5 }) .. pb.encode("game.v3.Unit", { label = "x" })
  T.same(pb.decode("game.v3.Unit", both), { label = "x", target = "label" })
  T.eq(protoc.decode("game3.proto", "game.v3.Unit", both), 'label: "x"\n')
  -- zero values of members are written: a member has presence
  cross("game3.proto", "game.v3.Unit", 'label: ""\n', { label = "" }, { label = "", target = "label" })
  cross("game2.proto", "game.Defaults2", "pick: 0\n", { pick = 0 }, { pick = 0, choice = "pick" })
end)

case("proto3 optional fields keep their presence", function()
  options()
  local u = pb.decode("game.v3.Unit", "")
  T.eq(u.shield, nil)
  T.eq(u.id, 0)
  options("no_default_values")
  cross("game3.proto", "game.v3.Unit", "shield: 0\n", { shield = 0 })
end)

case("64-bit integers as numbers, as text and as hex text", function()
  options("no_default_values", "int64_as_string")
  cross("game3.proto", "game.v3.Scalars3", [[
i64: -9223372036854775808
u64: 18446744073709551615
s64: -9223372036854775807
fx64: 18446744073709551615
sfx64: 9223372036854775807
]], { i64 = "#-9223372036854775808", u64 = "#18446744073709551615", s64 = "#-9223372036854775807",
    fx64 = "#18446744073709551615", sfx64 = "#9223372036854775807" })
  -- values that fit in 32 bits stay numbers
  cross("game3.proto", "game.v3.Scalars3", "i64: -2147483648\nu64: 4294967295\n", { i64 = -2147483648, u64 = 4294967295 })
  T.same(pb.decode("game.v3.Scalars3", pb.encode("game.v3.Scalars3", { i64 = 4294967296, u64 = -0 })),
    { i64 = "#4294967296" })
  pb.option("int64_as_hexstring")
  local bytes = protoc.encode("game3.proto", "game.v3.Scalars3", "i64: -9223372036854775808\nu64: 18446744073709551615\nsfx64: 255\n")
  T.same(pb.decode("game.v3.Scalars3", bytes), { i64 = "#-0x8000000000000000", u64 = "#0xFFFFFFFFFFFFFFFF", sfx64 = 255 })
  T.eq(pb.encode("game.v3.Scalars3", pb.decode("game.v3.Scalars3", bytes)), bytes)
  -- text forms accepted on encode
  pb.option("int64_as_number")
  T.eq(protoc.decode("game3.proto", "game.v3.Scalars3",
    pb.encode("game.v3.Scalars3", { i64 = "-0x10", u64 = "123", s64 = "#+7", i32 = "#-3" })),
    "i32: -3\ni64: -16\nu64: 123\ns64: 7\n")
  cross("game3.proto", "game.v3.Scalars3", "i64: 9007199254740992\ns64: -9007199254740992\n",
    { i64 = 2 ^ 53, s64 = -(2 ^ 53) })
  options()
end)

case("enums by name and by number, unknown numbers kept", function()
  options("no_default_values")
  cross("game2.proto", "game.Scalars2", "rank: SILVER\n", { rank = 2 }, { rank = "SILVER" })
  pb.option("enum_as_value")
  cross("game2.proto", "game.Scalars2", "rank: GOLD\n", { rank = "GOLD" }, { rank = 3 })
  pb.option("enum_as_name")
  cross("game3.proto", "game.v3.Scalars3", "kind: 99\n", { kind = 99 })
  cross("game3.proto", "game.v3.Scalars3", "kind: KIND_MONSTER\n", { kind = "KIND_BEAST" }, { kind = "KIND_MONSTER" })
  cross("game3.proto", "game.v3.Unit", "kinds: KIND_HERO\nkinds: 7\n", { kinds = { 1, 7 } }, { kinds = { "KIND_HERO", 7 } })
  options()
end)

case("unknown fields are skipped", function()
  options("no_default_values")
  local unit = protoc.encode("game3.proto", "game.v3.Unit", [[
id: 42
name: "orc"
pos { x: 1 }
skills: 1
stats { key: "a" value: 1 }
unit_id: 3
header { seq: 1 }
]])
  T.same(pb.decode("game.v3.UnitLite", unit), { id = 42, name = "orc" })
  local bag = protoc.encode("game2.proto", "game.Bag2", [[
unpacked: 1
names: "x"
best { id: 2 }
Extra { a: 5 b: "grp" }
weights: 1
sums: 2
deltas: -5
]])
  T.same(pb.decode("game.Bag2Lite", bag), { unpacked = { 1 }, best = { id = 2 } })
end)

case("decoding into a given table keeps its other keys and merges messages", function()
  options("no_default_values")
  local target = { keep = true, best = { name = "old" } }
  local result = pb.decode("game.Bag2", pb.encode("game.Bag2", { best = { id = 4 }, unpacked = { 1 } }), target)
  T.eq(result, target)
  T.same(target, { keep = true, best = { name = "old", id = 4 }, unpacked = { 1 } })
  -- a message field read twice is merged, as protoc does
  local twice = pb.encode("game.Bag2", { best = { id = 1 } }) .. pb.encode("game.Bag2", { best = { name = "n" } })
  T.same(pb.decode("game.Bag2", twice), { best = { id = 1, name = "n" } })
  T.eq(protoc.decode("game2.proto", "game.Bag2", twice), 'best {\n  id: 1\n  name: "n"\n}\n')
end)

case("proto2 declared defaults", function()
  options("use_default_values")
  local expected = { level = 7, name = "nobody", blob = "\1\2x", rank = "SILVER", first = "BRONZE", ratio = 0.5,
    top = math.huge, flag = true, big = -5000000000, ubig = 2 ^ 64, plain = 0, id = 0 }
  T.same(pb.decode("game.Defaults2", ""), expected)
  T.same(pb.defaults("game.Defaults2"), expected)
  pb.option("enum_as_value")
  pb.option("int64_as_string")
  local d = pb.decode("game.Defaults2", "")
  T.same({ d.rank, d.first, d.big, d.ubig }, { 2, 1, "#-5000000000", "#18446744073709551615" })
  -- values read replace the defaults
  T.eq(pb.decode("game.Defaults2", pb.encode("game.Defaults2", { level = 1 })).level, 1)
  options()
  T.same(pb.decode("game.Defaults2", ""), {}) -- proto2 gets no defaults unless asked
end)

case("default modes: none, copied, as metatable, replaced tables", function()
  options("no_default_values")
  T.same(pb.decode("game.v3.Vec3", ""), {})
  options("use_default_metatable")
  local u = pb.decode("game.v3.Unit", pb.encode("game.v3.Unit", { pos = { x = 1 } }))
  T.eq(rawget(u, "id"), nil)
  T.eq(u.id, 0)
  T.eq(u.kind, "KIND_NONE")
  T.eq(u.pos.y, 0)
  T.eq(rawget(u.pos, "x"), 1)
  options("use_default_values")
  local mine = { x = 10 }
  pb.defaults("game.v3.Vec3", mine)
  T.eq(pb.defaults("game.v3.Vec3"), mine)
  T.same(pb.decode("game.v3.Vec3", pb.encode("game.v3.Vec3", { y = 1 })), { x = 10, y = 1 })
  pb.defaults("game.v3.Vec3", nil)
  T.same(pb.decode("game.v3.Vec3", ""), { x = 0, y = 0, z = 0 })
  options()
end)

return cases
