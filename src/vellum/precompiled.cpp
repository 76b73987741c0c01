// Loading a chunk from the byte code compiled with the host when its text is the one it was
// compiled from.
#include "vellum/precompiled.h"

namespace moon::vellum {

const PrecompiledChunk* findPrecompiled(std::span<const PrecompiledChunk> known, std::string_view text,
                                        std::string_view name) {
    for (const PrecompiledChunk& c : known)
        if (c.name == name && c.text.size() == text.size() && !c.bytecode.empty() && c.text == text) return &c;
    return nullptr;
}

int loadChunk(lua_State* L, std::span<const std::span<const PrecompiledChunk>> known, const char* text, size_t size,
              const char* name) {
    const std::string_view t(text, size), n(name);
    for (std::span<const PrecompiledChunk> list : known) {
        if (const PrecompiledChunk* c = findPrecompiled(list, t, n)) {
            if (luaL_loadbuffer(L, c->bytecode.data(), c->bytecode.size(), name) == 0) return 0;
            lua_pop(L, 1);  // refused: the text below gives the same function
            break;
        }
    }
    return luaL_loadbuffer(L, text, size, name);
}

}  // namespace moon::vellum
