// A graphic: an element the user interface draws over its element's rect, tinted by `color`.
// Only graphics with raycastTarget set can be hit by the pointer; colour (alpha included) does
// not matter for hits.
//
// Drawing goes through the canvas renderer on the same object (added when missing). Each frame
// the canvas runs its update passes (CanvasUpdate, 0 to 4) over its graphics, calling Rebuild
// with each pass number. The base rebuild, in the pre-render pass and only while the renderer
// is not culled, hands the renderer a quad over the element's rect when the graphic is dirty
// (made dirty by enabling it, by SetAllDirty / SetVerticesDirty, or by a change of the rect), and
// the main texture, material and colour. Subclasses that draw meshes of their own hand them over
// after the base rebuild.
#pragma once

#include "engine/material.h"
#include "engine/math.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"

namespace moon::engine {

// The canvas update passes, in the order they run each frame.
enum CanvasUpdate : int {
    kPrelayout = 0,
    kLayout = 1,
    kPostLayout = 2,
    kPreRender = 3,
    kLatePreRender = 4,
    kCanvasUpdateCount = 5,
};

class Graphic : public Behaviour {
public:
    Color color;
    bool raycastTarget = true;

    // The rect on the same object, or none (a graphic without one is never hit).
    RectTransform* rectTransform() const { return gameObject()->GetComponent<RectTransform>(); }
    // The nearest canvas on this object or up its parents, or none.
    Canvas* canvas() const;
    // The renderer on the same object; attached when there is none.
    CanvasRenderer* canvasRenderer();

    // The texture drawn: the engine's white texture unless a subclass has its own.
    virtual Texture2D* mainTexture() const { return Texture2D::whiteTexture(); }
    // The material handed to the renderer: none unless a subclass has one.
    virtual Material* materialForRendering() const { return nullptr; }

    void SetAllDirty();
    void SetVerticesDirty() { verticesDirty_ = true; }
    bool verticesDirty() const { return verticesDirty_; }

    // One canvas update pass (CanvasUpdate); see the top of this file.
    virtual void Rebuild(int update);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    bool verticesDirty_ = true;
    Rect builtRect_;
    MeshData quad_;
};

// A graphic that its canvas may cull: when its rect lies wholly outside the canvas, the canvas
// marks its renderer culled (and clears the mark once it is back). Plain graphics are never culled.
class MaskableGraphic : public Graphic {
public:
    bool maskable = true;
};

}  // namespace moon::engine
