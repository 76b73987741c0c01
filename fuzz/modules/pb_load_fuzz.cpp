// pb.load on arbitrary bytes; whatever loads is then walked: every type's fields, enum
// values and defaults, and the input itself decoded and encoded as each message type.
#include <cstddef>
#include <cstdint>

#include "fuzz_lua.h"

namespace {

const char* const kDriver = R"(
local pb = ...
return function(_, bytes)
  pb.clear()
  local ok, pos = pb.load(bytes)
  assert(type(ok) == "boolean" and type(pos) == "number" and pos >= 0 and pos <= #bytes, "load result")
  if not ok then
    assert(pb.types()() == nil, "a refused set left types behind")
    return
  end
  local visited = 0
  for name, _, kind in pb.types() do
    visited = visited + 1
    if visited > 64 then break end
    if kind == "enum" then
      pb.enum(name, 0)
      pb.enum(name, "A")
    else
      for fname, number in pb.fields(name) do
        assert(pb.field(name, fname) == fname and select(2, pb.field(name, number)) == number, "field lookup")
      end
      pb.defaults(name)
      local value = pb.decode(name, bytes)
      if value then pcall(pb.encode, name, value) end
      pcall(pb.encode, name, {})
    end
  end
end
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = moon::modules::fuzz::makeState(kDriver);
    moon::modules::fuzz::runInput(L, 0, data, size);
    return 0;
}
