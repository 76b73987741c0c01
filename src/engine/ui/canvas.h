// The user interface's surfaces: a canvas drawn over the whole screen, and the element rects
// under it. Canvas pixels are screen pixels (x right, y up, origin lower left); an element's
// rect is given in canvas pixels, independent of its parents. What a canvas sees of an element
// is its rect: hits, culling and the base graphic's quad. A mesh of the element's own is drawn
// through the element's transform, whose world x and y are canvas pixels.
//
// Each frame, after LateUpdate, the player loop runs Canvas::updateAll: the canvases-about-to-
// render callback, then for every active canvas (lowest sortingOrder first) the culling of its
// maskable graphics and the five update passes over its graphics in draw order (a parent before
// its children, siblings in order; a child canvas draws its own subtree). Drawing happens when a
// picture of the screen is taken: each canvas draws its graphics' unculled renderers in the
// same order, later ones over earlier ones.
#pragma once

#include <functional>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/transform.h"

namespace moon::engine {

class Graphic;
struct Frame;

class Canvas : public Behaviour {
public:
    // Canvases with a higher order are drawn over (and hit before) lower ones.
    int sortingOrder = 0;

    // The canvases-about-to-render callback, class-wide: runs at the start of updateAll.
    static std::function<void()>& willRenderCanvases();

    // Every active, enabled canvas, lowest sortingOrder first (enable order among equals).
    static const std::vector<Canvas*>& all();
    // Culling and the update passes of every canvas (see the top of this file).
    static void updateAll();
    // Draws every canvas into the frame (rows top to bottom; canvas y is turned over).
    static void drawAll(Frame& frame);

    // This canvas's graphics in draw order, as found by the last update.
    const std::vector<Graphic*>& graphics() const { return graphics_; }
    void draw(Frame& frame);

    void OnEnable() override;
    void OnDisable() override;

    static void resetShared();

private:
    void collect();
    void update();
    std::vector<Graphic*> graphics_;
    std::vector<const GameObject*> stack_;
};

class RectTransform : public Transform {
public:
    Rect rect;
};

}  // namespace moon::engine
