-- "pb" type database and introspection: load, loadfile, types, type, fields, field, enum,
-- clear, loads across files, redefinition, hex helpers.
local T = require "testlib"
local pb = require "pb"
local protoc = T.protoc
local cases, case = T.cases()

local gameSet, gamePath = protoc.set { "game2.proto", "game3.proto" }
local descSet = protoc.set { "descriptor_subset.proto" }

local function fresh()
  pb.clear()
  pb.option("no_default_values")
  assert(pb.load(gameSet))
  assert(pb.load(descSet))
end

-- A descriptor set written through the descriptor types themselves.
local function set(files) return pb.encode("testdesc.FileDescriptorSet", { file = files }) end

case("load and loadfile report success and the bytes read", function()
  pb.clear()
  T.same({ pb.load(gameSet) }, { true, #gameSet })
  T.same({ pb.loadfile(gamePath) }, { true, #gameSet })
  T.same({ pb.load("") }, { true, 0 })
  local ok, err = pb.loadfile(host.scratch .. "/missing.pb")
  T.eq(ok, nil)
  T.eq(err:find("cannot open", 1, true) ~= nil, true, err)
end)

case("types lists every loaded type with its kind", function()
  fresh()
  local seen = {}
  for name, base, kind in pb.types() do seen[name] = base .. ":" .. kind end
  T.eq(seen[".game.Item"], "Item:message")
  T.eq(seen[".game.Rank"], "Rank:enum")
  T.eq(seen[".game.Bag2.Extra"], "Extra:message")
  T.eq(seen[".game.v3.Unit.StatsEntry"], "StatsEntry:map")
  T.eq(seen[".game.common.Header"], "Header:message")
  T.eq(seen[".testdesc.FieldDescriptorProto"], "FieldDescriptorProto:message")
  T.same({ pb.type("game.Item") }, { ".game.Item", "Item", "message" })
  T.same({ pb.type(".game.v3.Kind") }, { ".game.v3.Kind", "Kind", "enum" })
  T.same({ pb.type("game.Nope") }, {})
end)

case("field and fields describe fields in number order", function()
  fresh()
  T.same({ pb.field("game.Defaults2", "level") }, { "level", 1, "int32", "7", "optional" })
  T.same({ pb.field("game.Defaults2", "id") }, { "id", 12, "int32", nil, "required" })
  T.same({ pb.field("game.Defaults2", "list") }, { "list", 13, "int32", nil, "repeated" })
  T.same({ pb.field("game.Defaults2", "item") }, { "item", 14, ".game.Item", nil, "optional" })
  T.same({ pb.field("game.Defaults2", "rank") }, { "rank", 4, ".game.Rank", "SILVER", "optional" })
  T.same({ pb.field("game.Defaults2", 16) }, { "word", 16, "string", nil, "optional", "choice", 1 })
  T.same({ pb.field("game.Bag2", "packed") }, { "packed", 2, "int32", nil, "packed" })
  T.same({ pb.field("game.Bag2", "extra") }, { "extra", 9, ".game.Bag2.Extra", nil, "optional" })
  T.same({ pb.field("game.v3.Unit", "skills") }, { "skills", 5, "int32", nil, "packed" })
  T.same({ pb.field("game.v3.Unit", "legacy") }, { "legacy", 6, "int32", nil, "repeated" })
  T.same({ pb.field("game.v3.Unit", "stats") }, { "stats", 8, ".game.v3.Unit.StatsEntry", nil, "repeated" })
  T.same({ pb.field("game.v3.Unit", "label") }, { "label", 13, "string", nil, "optional", "target", 1 })
  T.same({ pb.field("game.v3.Unit", "shield") }, { "shield", 14, "int32", nil, "optional" })
  T.same({ pb.field("game.v3.Unit", "nope") }, {})
  T.same({ pb.field("game.v3.Unit", 99) }, {})
  local names = {}
  for name, number, typ in pb.fields("game.Item") do names[#names + 1] = name .. "=" .. number .. ":" .. typ end
  T.same(names, { "id=1:int32", "name=2:string", "count=3:int32" })
end)

case("enum maps names and numbers both ways", function()
  fresh()
  T.eq(pb.enum("game.Rank", "GOLD"), 3)
  T.eq(pb.enum("game.Rank", 2), "SILVER")
  T.eq(pb.enum("game.v3.Kind", 2), "KIND_MONSTER")
  T.eq(pb.enum("game.v3.Kind", "KIND_BEAST"), 2)
  T.eq(pb.enum("game.Rank", "PLATINUM"), nil)
  T.eq(pb.enum("game.Rank", 9), nil)
  T.eq(pb.enum("game.Item", 1), nil)
end)

case("a descriptor set made by protoc decodes as a message", function()
  fresh()
  local s = pb.decode("testdesc.FileDescriptorSet", gameSet)
  local names = {}
  for _, f in ipairs(s.file) do names[#names + 1] = f.name end
  T.same(names, { "game2.proto", "common.proto", "game3.proto" })
  T.eq(s.file[1].package, "game")
  T.eq(s.file[1].message_type[1].name, "Item")
  T.same(s.file[1].message_type[1].field[2], { name = "name", number = 2, label = 1, type = 9, json_name = "name" })
end)

case("types may come from separate loads in either order", function()
  pb.clear()
  pb.option("no_default_values")
  local game3 = protoc.set({ "game3.proto" }, true)
  local common = protoc.set({ "common.proto" }, true)
  local bytes = protoc.encode("game3.proto", "game.v3.Unit", 'id: 1\nheader {\n  seq: 5\n}\n')
  assert(pb.load(game3))
  local value, err = pb.decode("game.v3.Unit", bytes)
  T.eq(value, nil)
  T.eq(err, "type '.game.common.Header' of field 'header' is not loaded")
  T.fails("type '.game.common.Header' is not loaded", pb.encode, "game.v3.Unit", { header = {} })
  assert(pb.load(common))
  T.same(pb.decode("game.v3.Unit", bytes), { id = 1, header = { seq = 5 } })
end)

case("clear forgets one type or all of them", function()
  fresh()
  local bag = pb.encode("game.Bag2", { items = { { id = 1 } }, unpacked = { 2 } })
  pb.clear("game.Item")
  T.same({ pb.type("game.Item") }, {})
  local value, err = pb.decode("game.Bag2", bag)
  T.eq(value, nil)
  T.eq(err:find("not loaded", 1, true) ~= nil, true, err)
  T.same(pb.decode("game.Bag2", pb.encode("game.Bag2", { unpacked = { 2 } })), { unpacked = { 2 } })
  T.fails("does not exist", pb.encode, "game.Item", {})
  pb.clear("game.Rank")
  T.same(pb.decode("game.Scalars2", "\128\1\2"), { rank = 2 }) -- enum without its names: numbers
  assert(pb.load(gameSet))
  T.same(pb.decode("game.Bag2", bag), { items = { { id = 1 } }, unpacked = { 2 } })
  pb.clear()
  local count = 0
  for _ in pb.types() do count = count + 1 end
  T.eq(count, 0)
  T.fails("type 'game.Bag2' does not exist", pb.decode, "game.Bag2", bag)
end)

case("a type loaded again replaces its definition where it is referenced", function()
  fresh()
  local before = pb.encode("game.Bag2", { best = { id = 3, name = "x" } })
  assert(pb.load(set { {
    name = "item2.proto", package = "game",
    message_type = { { name = "Item", field = {
      { name = "code", number = 1, label = 1, type = 9 },
      { name = "weight", number = 5, label = 1, type = 2 },
    } } },
  } }))
  T.same({ pb.field("game.Item", "code") }, { "code", 1, "string", nil, "optional" })
  T.same({ pb.field("game.Item", "name") }, {})
  local value, err = pb.decode("game.Bag2", before)
  T.eq(value, nil) -- field 1 now a string, read from a varint
  T.eq(err:find("wrong wire type 0 for field 'code'", 1, true) ~= nil, true, err)
  T.same(pb.decode("game.Bag2", pb.encode("game.Bag2", { best = { code = "c", weight = 0.5 } })),
    { best = { code = "c", weight = 0.5 } })
end)

case("hex helpers", function()
  T.eq(pb.tohex("\1\171\255"), "01 AB FF")
  T.eq(pb.tohex(""), "")
  T.eq(pb.tohex("abc", 2), "62 63")
  T.eq(pb.tohex("abcd", 2, 3), "62 63")
  T.eq(pb.tohex("abcd", -2), "63 64")
  T.eq(pb.fromhex("01 ab\nFF"), "\1\171\255")
  T.eq(pb.fromhex(pb.tohex("\0any bytes\255")), "\0any bytes\255")
  T.fails("odd number of hex digits", pb.fromhex, "012")
  T.fails("invalid hex digit 'z'", pb.fromhex, "0z")
end)

case("options are checked", function()
  pb.option("encode_order") -- fields are always written in number order
  pb.option("no_encode_order")
  T.fails("invalid option", pb.option, "bogus")
  T.fails("bad argument #1", pb.option)
end)

return cases
