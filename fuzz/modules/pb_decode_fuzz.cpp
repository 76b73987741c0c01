// pb.decode on arbitrary bytes as every message type of a fixed schema, under each option
// set: the generated decoders and the C decoder give the same table or the same error, and
// whatever decodes must encode again (or fail with a Lua error) and decode back.
#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "fuzz_lua.h"
#include "pb_fuzz_schema.h"

namespace {

// Checks the two decoders against each other by running a Lua driver on each input, with the first
// byte as selector and the rest as message. The chunk body runs once, inside makeState and before
// state() loads the schema, so it may set options but cannot decode any schema type yet. The
// function it returns then runs per input. The state lives across inputs, including the option set
// remembered in last, so the driver must leave the generated decoders switched on again after each
// comparison.
const char* const kDriver = R"(
local pb = ...
local types = { "game.v3.Unit", "game.Bag2", "game.Scalars2", "game.v3.Scalars3", "game.Defaults2",
  "game.v3.Node", "game.v3.UnitLite", "game.Bag2Lite", "game.Item", "game.v3.Vec3" }
local enums = { "enum_as_name", "enum_as_value" }
local ints = { "int64_as_number", "int64_as_number", "int64_as_string", "int64_as_hexstring" }
local defaults = { "auto_default_values", "use_default_values", "no_default_values", "use_default_metatable" }
assert(pcall(string.dump, pb.decode), "pb.decode is not the generated decoders' Lua function")
local ffi = require "ffi"
local function bits(x) return ffi.cast("const uint64_t *", ffi.new("double[1]", x))[0] end
-- Same values (NaNs to the bit), types, signs of zero and metatables.
local function identical(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) == "number" then
    if a ~= a or b ~= b then return a ~= a and b ~= b and bits(a) == bits(b) end
    return a == b and (a ~= 0 or 1 / a == 1 / b)
  end
  if type(a) ~= "table" then return a == b end
  if getmetatable(a) ~= getmetatable(b) then return false end
  for k, v in pairs(a) do if not identical(v, rawget(b, k)) then return false end end
  for k in pairs(b) do if rawget(a, k) == nil then return false end end
  return true
end
pb.option("generated_decoders") -- from each type's first decode, not once it is hot
local last = -1
-- selector bits: 0-3 type, 4 enum option, 4-5 int64 option, 6-7 defaults option
return function(selector, bytes)
  local typ = types[selector % 16 % #types + 1]
  local options = math.floor(selector / 16)
  if options ~= last then -- an option change drops the compiled decoders
    pb.option(enums[options % 2 + 1])
    pb.option(ints[options % 4 + 1])
    pb.option(defaults[math.floor(options / 4) % 4 + 1])
    last = options
  end
  local value, err = pb.decode(typ, bytes)
  pb.option("no_generated_decoders")
  local cvalue, cerr = pb.decode(typ, bytes)
  pb.option("generated_decoders")
  assert(err == cerr, "generated and C decoders fail differently")
  assert(identical(value, cvalue), "generated and C decoders give different tables")
  if value == nil then
    assert(type(err) == "string", "decode failed without a text")
    return
  end
  local ok, again = pcall(pb.encode, typ, value)
  if ok then assert(pb.decode(typ, again), "a re-encoded message does not decode") end
end
)";

lua_State* state() {
    static lua_State* L = [] {
        lua_State* s = moon::modules::fuzz::makeState(kDriver);
        lua_getglobal(s, "pb");
        lua_getfield(s, -1, "load");
        // The length is passed explicitly, so zero bytes inside the schema do not cut it short.
        lua_pushlstring(s, reinterpret_cast<const char*>(kFuzzSchema), sizeof kFuzzSchema);
        // Traps on a Lua error as well as on a false first result, because without the schema no
        // input would test anything.
        if (lua_pcall(s, 1, 1, 0) != 0 || !lua_toboolean(s, -1)) __builtin_trap();
        lua_settop(s, 0);
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no selector, and size - 1 would wrap around. One byte alone is
    // fine and decodes an empty message.
    if (size == 0) return 0;
    // Selector 181, for example, has low bits 5, which pick the sixth type, game.v3.Node; its
    // option value 11 picks enum_as_value, int64_as_hexstring and no_default_values. Low bits 10
    // to 15 wrap around to the first six types.
    moon::modules::fuzz::runInput(state(), data[0], data + 1, size - 1);
    return 0;
}
