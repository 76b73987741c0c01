// CommonInterface as scripts see it: a plain class whose operations are all class functions.
// The platform operations come from the network subsystem, the graphics ones from presentation;
// reading and writing the script tables they take is done here, raw (no metamethods).
#include "boot/registry/common_interface_bind.h"

#include <stdexcept>

#include "net/common_interface.h"
#include "presentation/common_interface_graphics.h"
#include "vellum/registry.h"

namespace moon::boot {

void bindCommonInterface(vellum::Registry& r) {
    using C = net::CommonInterface;
    using G = presentation::CommonInterfaceGraphics;
    vellum::detail::Context* ctx = &r.context();
    r.defineClass<C>("CommonInterface")
        .constructor("New")
        .function("PointerClickHandler", &C::PointerClickHandler)
        .function("GetAndroidJavaActivity", &C::GetAndroidJavaActivity)
        .function("setUV",
                  [ctx](engine::Mesh* mesh, vellum::StackValue table) {
                      lua_State* L = table.L;
                      if (!mesh) throw std::runtime_error("setUV: the mesh is nil or destroyed");
                      if (lua_isnil(L, table.index)) throw std::runtime_error("setUV: the table is nil");
                      if (!lua_istable(L, table.index)) vellum::detail::throwExpected(*ctx, L, table.index, "table");
                      G::setUV(*mesh, [&](int i) {
                          vellum::detail::TopGuard guard(L);
                          lua_rawgeti(L, table.index, i);
                          return vellum::Conv<engine::Vector2>::get(*ctx, L, -1);
                      });
                  })
        .function("cameraGray", &G::cameraGray)
        .function("setTable", [](vellum::ScriptTableRef table, vellum::ByteArray bytes, int len) {
            if (!table) throw std::runtime_error("setTable: the table is nil");
            if (!bytes) throw std::runtime_error("setTable: the byte array is nil");
            const size_t size = bytes->size();
            const size_t n = len <= 0 ? 0 : std::min(size, size_t(len));
            table.SetBytes({bytes->data(), n});
            // What fits is stored before the error, as the loop would have done.
            if (len > 0 && size_t(len) > size)
                throw std::out_of_range(vellum::msg::format(vellum::msg::kIndexOutOfRange, size, size));
        });
}

}  // namespace moon::boot
