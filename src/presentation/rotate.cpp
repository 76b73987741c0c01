// Rotate: the angle it keeps and sets each frame.
#include "presentation/rotate.h"

#include "engine/time.h"

namespace moon::presentation {

void Rotate::Start() { angle = gameObject()->eulerAngles(); }

void Rotate::Update() {
    angle.y += float(engine::Time::deltaTime()) * kDegreesPerSecond;
    gameObject()->setEulerAngles(angle);
}

}  // namespace moon::presentation
