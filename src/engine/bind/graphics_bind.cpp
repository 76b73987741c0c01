// The engine's graphics data and canvas drawing from scripts: Engine.Mesh, Engine.Texture2D,
// Engine.Material, Engine.CanvasRenderer, the graphic's drawing members, Engine.UI.MaskableGraphic,
// the camera's and the canvas's render callbacks, and the image effects.
#include <span>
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
// The canvases-about-to-render type has the signature of the plain action, so it is a type of
// its own.
struct WillRenderCanvases {
    using Signature = void();
};
}  // namespace

void bindGraphics(vellum::Registry& r) {
    r.defineClass<Mesh>("Engine.Mesh")
        .function("New", [] { return Mesh::Create(); })
        .property("vertices", [](const Mesh& m) { return m.vertices(); },
                  [](Mesh& m, std::vector<Vector3> v) { m.setVertices(v); })
        .property("uv", [](const Mesh& m) { return m.uv(); }, [](Mesh& m, std::vector<Vector2> v) { m.setUv(v); })
        .property("triangles", [](const Mesh& m) { return m.triangles(); },
                  [](Mesh& m, std::vector<int32_t> t) { m.setTriangles(t); })
        .property("vertexCount", [](const Mesh& m) { return int(m.vertices().size()); })
        .method("Clear", [](Mesh& m) { m.Clear(); });

    r.defineClass<Texture2D>("Engine.Texture2D")
        .function("New", [](int width, int height) { return Texture2D::Create(width, height); })
        .staticProperty("whiteTexture", [] { return Texture2D::whiteTexture(); })
        .property("width", [](const Texture2D& t) { return t.width(); })
        .property("height", [](const Texture2D& t) { return t.height(); })
        .method("GetPixel", [](const Texture2D& t, int x, int y) { return t.GetPixel(x, y); })
        .method("SetPixel", [](Texture2D& t, int x, int y, Color c) { t.SetPixel(x, y, c); });

    r.defineClass<Material>("Engine.Material")
        .function("New", [] { return Material::Create(); })
        .method("GetFloat", [](const Material& m, const std::string& name) { return m.GetFloat(name); })
        .method("SetFloat", [](Material& m, const std::string& name, float v) { m.SetFloat(name, v); })
        .method("HasProperty", [](const Material& m, const std::string& name) { return m.HasProperty(name); })
        .property("mainTexture", [](const Material& m) { return m.mainTexture(); },
                  [](Material& m, Texture2D* t) { m.setMainTexture(t); });

    r.defineClass<CanvasRenderer>("Engine.CanvasRenderer")
        .variable("cull", &CanvasRenderer::cull)
        .method("SetMesh", [](CanvasRenderer& k, Mesh* m) { k.SetMesh(m); })
        .method("SetMaterial", [](CanvasRenderer& k, Material* m) { k.SetMaterial(m); })
        .method("SetTexture", [](CanvasRenderer& k, Texture2D* t) { k.SetTexture(t); })
        .method("GetMaterial", [](const CanvasRenderer& k) { return k.material(); })
        .method("Clear", [](CanvasRenderer& k) { k.Clear(); });

    r.defineClass<Graphic>("Engine.UI.Graphic")
        .property("color", [](const Graphic& g) { return g.color; }, [](Graphic& g, Color c) { g.color = c; })
        .property("mainTexture", [](const Graphic& g) { return g.mainTexture(); })
        .property("canvasRenderer", [](Graphic& g) { return g.canvasRenderer(); })
        .method("SetAllDirty", [](Graphic& g) { g.SetAllDirty(); })
        .method("SetVerticesDirty", [](Graphic& g) { g.SetVerticesDirty(); })
        .method("Rebuild", [](Graphic& g, int update) { g.Rebuild(update); });
    r.defineClass<MaskableGraphic, Graphic>("Engine.UI.MaskableGraphic").variable("maskable", &MaskableGraphic::maskable);

    r.defineModule("Engine.UI.CanvasUpdate")
        .constant("Prelayout", kPrelayout)
        .constant("Layout", kLayout)
        .constant("PostLayout", kPostLayout)
        .constant("PreRender", kPreRender)
        .constant("LatePreRender", kLatePreRender);

    r.defineClass<Canvas>("Engine.Canvas")
        .staticProperty("willRenderCanvases",
                        [] { return vellum::Callback<WillRenderCanvases>(Canvas::willRenderCanvases()); },
                        [](vellum::Callback<WillRenderCanvases> cb) { Canvas::willRenderCanvases() = cb.fn; });
    r.defineClass<Camera>("Engine.Camera").variable("onPreRender", &Camera::onPreRender());
}

void bindRenderCallbacks(vellum::Registry& r) {
    r.defineCallback<void(Camera*)>("Engine.Camera.CameraCallback");
    r.defineCallback<WillRenderCanvases>("Engine.Canvas.WillRenderCanvases");
}

void bindImageEffects(vellum::Registry& r) {
    r.defineClass<ImageEffectBase>("Engine.ImageEffects.ImageEffectBase");
    r.defineClass<GrayscaleEffect, ImageEffectBase>("Engine.ImageEffects.GrayscaleEffect");
}

}  // namespace moon::engine
