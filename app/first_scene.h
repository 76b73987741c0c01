// The build's scene list: scene 0 carries the boot object.
#pragma once

namespace moon::app {
void registerScenes();
}
