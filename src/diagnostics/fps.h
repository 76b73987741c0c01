// A stand-alone frame-rate label at the top of the screen, independent of the overlay. It sets
// the application's target frame rate to 100 when created, so the scene setup attaches it only
// on request (moonhost run --fps-label).
#pragma once

#include <string>

#include "engine/object.h"

namespace moon::diagnostics {

class FPS : public engine::Component {
public:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnGUI() override;

    float m_LastUpdateShowTime = 0;
    float m_UpdateShowDeltaTime = 1.0f;
    int m_FrameUpdate = 0;
    float m_FPS = 0;
    // "FPS:" and the rate in the shortest form that reads back as the same float, without a
    // trailing ".0" ("FPS:30", "FPS:83.333336").
    std::string str;
};

}  // namespace moon::diagnostics
