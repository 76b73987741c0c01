// pb.decode on arbitrary bytes as every message type of a fixed schema, under each option
// set; whatever decodes must encode again (or fail with a Lua error) and decode back.
#include <cstddef>
#include <cstdint>

#include <lua.hpp>

#include "fuzz_lua.h"
#include "pb_fuzz_schema.h"

namespace {

const char* const kDriver = R"(
local pb = ...
local types = { "game.v3.Unit", "game.Bag2", "game.Scalars2", "game.v3.Scalars3", "game.Defaults2",
  "game.v3.Node", "game.v3.UnitLite", "game.Bag2Lite", "game.Item", "game.v3.Vec3" }
local enums = { "enum_as_name", "enum_as_value" }
local ints = { "int64_as_number", "int64_as_number", "int64_as_string", "int64_as_hexstring" }
local defaults = { "auto_default_values", "use_default_values", "no_default_values", "use_default_metatable" }
-- selector bits: 0-3 type, 4 enum option, 4-5 int64 option, 6-7 defaults option
return function(selector, bytes)
  local typ = types[selector % 16 % #types + 1]
  pb.option(enums[math.floor(selector / 16) % 2 + 1])
  pb.option(ints[math.floor(selector / 16) % 4 + 1])
  pb.option(defaults[math.floor(selector / 64) % 4 + 1])
  local value, err = pb.decode(typ, bytes)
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
        lua_pushlstring(s, reinterpret_cast<const char*>(kFuzzSchema), sizeof kFuzzSchema);
        if (lua_pcall(s, 1, 1, 0) != 0 || !lua_toboolean(s, -1)) __builtin_trap();
        lua_settop(s, 0);
        return s;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    moon::modules::fuzz::runInput(state(), data[0], data + 1, size - 1);
    return 0;
}
