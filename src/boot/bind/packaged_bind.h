// Script registrations of the packaged-asset classes: AndroidZip (with its packaged require,
// which runs modules through the runtime) and AndroidHelper (with the switch of the script
// locator's read hook and MiscRead's hand-over to the transcode runner).
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::boot {

void bindAndroidZip(vellum::Registry& r);
void bindAndroidHelper(vellum::Registry& r);
// AndroidHelper.READ_FILE_TYPE_PROXY.
void bindAndroidHelperCreator(vellum::Registry& r);

}  // namespace moon::boot
