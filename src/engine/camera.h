// The orthographic camera: looks along its object's forward axis (+z turned by its rotation)
// and shows orthographicSize world units from the screen's centre to its top edge, so one
// world unit spans height / (2 * orthographicSize) pixels.
//
// Rendering: the camera draws the canvases into a frame, then its object's enabled image effects
// (effects/image_effect_base.h) run over that frame. Every frame, after the canvases' update
// passes, the class-wide onPreRender callback runs once for each active camera.
#pragma once

#include <functional>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/raster/frame.h"

namespace moon::engine {

class Camera : public Behaviour {
public:
    float orthographicSize = 5;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;

    // The first active, enabled camera (in the order they were enabled), or none.
    static Camera* main();

    // A ray from the near plane through the screen point (pixels; z is ignored).
    Ray ScreenPointToRay(Vector3 screen) const;
    // Screen pixels of a world point; z is its distance in front of the camera.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    // The world point at the screen point, z world units in front of the camera.
    Vector3 ScreenToWorldPoint(Vector3 screen) const;

    // Draws the canvases into the frame, then runs the enabled image effects over it.
    void render(Frame& frame);

    // Class-wide: called with each active camera every frame, before it would render.
    static std::function<void(Camera*)>& onPreRender();
    // Runs onPreRender for every active camera (the player loop, after Canvas::updateAll).
    static void preRenderAll();
    static void resetShared();

    void OnEnable() override;
    void OnDisable() override;

private:
    float unitsPerPixel() const;
};

}  // namespace moon::engine
