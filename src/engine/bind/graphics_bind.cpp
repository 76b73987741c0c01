// The engine's graphics data and canvas drawing from scripts: Engine.Mesh, Engine.Material,
// Engine.Texture, Engine.Texture2D, Engine.CanvasRenderer, Engine.UI.MaskableGraphic, the render
// callbacks of the camera and the canvas, and the image effects under Engine.Effects.
#include <vector>

#include "engine/bind/engine_bind.h"
#include "engine/camera.h"
#include "engine/effects/image_effect_base.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"
#include "engine/ui/graphic.h"
#include "vellum/registry.h"

namespace moon::engine {
namespace {
// The canvases-about-to-render type has the plain action's signature, so it is a type of its own.
struct WillRenderCanvases {
    using Signature = void();
};
}  // namespace

// Takes in the plain data classes: mesh, material, textures and the canvas renderer that draws
// with them. They are registered without a component base, and scripts reach engine objects
// through the references and pointers the lambdas take.
void bindGraphicsData(vellum::Registry& r) {
    // The setters replace a whole list at a time. To move one vertex, a script reads vertices,
    // edits the list and assigns it back. vertexCount answers from the size alone, without handing
    // the list to the script.
    r.defineClass<Mesh>("Engine.Mesh")
        .function("New", [] { return Mesh::Create(); })
        .property("vertices", [](const Mesh& m) { return m.vertices(); },
                  [](Mesh& m, std::vector<Vector3> v) { m.setVertices(v); })
        .property("uv", [](const Mesh& m) { return m.uv(); }, [](Mesh& m, std::vector<Vector2> v) { m.setUv(v); })
        .property("triangles", [](const Mesh& m) { return m.triangles(); },
                  [](Mesh& m, std::vector<int32_t> t) { m.setTriangles(t); })
        .property("vertexCount", [](const Mesh& m) { return int(m.vertices().size()); })
        .method("Clear", [](Mesh& m) { m.Clear(); });

    // Float properties are addressed by name on every call, and HasProperty lets a script ask
    // before it reads or writes one.
    r.defineClass<Material>("Engine.Material")
        .function("New", [] { return Material::Create(); })
        .method("GetFloat", [](const Material& m, const std::string& name) { return m.GetFloat(name); })
        .method("SetFloat", [](Material& m, const std::string& name, float v) { m.SetFloat(name, v); })
        .method("HasProperty", [](const Material& m, const std::string& name) { return m.HasProperty(name); })
        .property("mainTexture", [](const Material& m) { return m.mainTexture(); },
                  [](Material& m, Texture2D* t) { m.setMainTexture(t); });

    r.defineClass<Texture>("Engine.Texture")
        .property("width", [](const Texture& t) { return t.width(); })
        .property("height", [](const Texture& t) { return t.height(); });
    // width and height come from the Texture base, so only creation and pixel access are added.
    // whiteTexture has a getter and no setter, so scripts cannot put another texture in its place.
    r.defineClass<Texture2D, Texture>("Engine.Texture2D")
        .function("New", [](int width, int height) { return Texture2D::Create(width, height); })
        .staticProperty("whiteTexture", [] { return Texture2D::whiteTexture(); })
        .method("GetPixel", [](const Texture2D& t, int x, int y) { return t.GetPixel(x, y); })
        .method("SetPixel", [](Texture2D& t, int x, int y, Color c) { t.SetPixel(x, y, c); });

    // Of the three things a script can set, only the material can be read back. cull is bound as a
    // field, so writing it runs no engine code.
    r.defineClass<CanvasRenderer>("Engine.CanvasRenderer")
        .variable("cull", &CanvasRenderer::cull)
        .method("SetMesh", [](CanvasRenderer& k, Mesh* m) { k.SetMesh(m); })
        .method("SetMaterial", [](CanvasRenderer& k, Material* m) { k.SetMaterial(m); })
        .method("SetTexture", [](CanvasRenderer& k, Texture2D* t) { k.SetTexture(t); })
        .method("GetMaterial", [](const CanvasRenderer& k) { return k.material(); })
        .method("Clear", [](CanvasRenderer& k) { k.Clear(); });
}

void bindMaskableGraphic(vellum::Registry& r) {
    using G = MaskableGraphic;
    // The color setter only stores the value and marks nothing dirty itself; SetAllDirty and
    // SetVerticesDirty are bound separately for that. color and maskable are writable, while
    // mainTexture and canvasRenderer are read-only.
    r.defineClass<G, Graphic>("Engine.UI.MaskableGraphic")
        .variable("maskable", &G::maskable)
        .property("color", [](const G& g) { return g.color; }, [](G& g, Color c) { g.color = c; })
        .property("mainTexture", [](const G& g) { return g.mainTexture(); })
        .property("canvasRenderer", [](G& g) { return g.canvasRenderer(); })
        .method("SetAllDirty", [](G& g) { g.SetAllDirty(); })
        .method("SetVerticesDirty", [](G& g) { g.SetVerticesDirty(); })
        .method("Rebuild", [](G& g, int update) { g.Rebuild(update); });
}

// Engine.Camera is also defined in bindInput, with other members. The two lists share no member
// name, and a new member should keep it that way.
void bindRenderCallbacks(vellum::Registry& r) {
    // onPreRender is called here, and the address of the function object it returns is bound. That
    // makes it one object shared by all cameras, unlike the member pointers in bindInput. The
    // address is taken once, during registration, so the object must stay in place afterwards.
    r.defineClass<Camera>("Engine.Camera")
        .callback<void(Camera*)>("CameraCallback")
        .variable("onPreRender", &Camera::onPreRender());
    // The getter wraps the stored function in the tag and the setter unwraps it, so scripts see
    // WillRenderCanvases and not just any void() callback. Assigning replaces the previous
    // function instead of adding to it.
    r.defineClass<Canvas>("Engine.Canvas")
        .callback<WillRenderCanvases>("WillRenderCanvases")
        .staticProperty("willRenderCanvases",
                        [] { return vellum::Callback<WillRenderCanvases>(Canvas::willRenderCanvases()); },
                        [](vellum::Callback<WillRenderCanvases> cb) { Canvas::willRenderCanvases() = cb.fn; });
}

// The base is registered before the effect that names it. Neither class adds members, so the
// registration supplies only the script names and the link between them.
void bindImageEffects(vellum::Registry& r) {
    r.defineClass<ImageEffectBase>("Engine.Effects.ImageEffectBase");
    r.defineClass<GrayscaleEffect, ImageEffectBase>("Engine.Effects.GrayscaleEffect");
}

}  // namespace moon::engine
