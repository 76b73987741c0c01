// AndroidZip.init where the build has no Java VM: support is stored, then the call fails with
// the layer's one text.
#include <gtest/gtest.h>

#include "resources/android_zip.h"

namespace {

using moon::resources::AndroidZip;

TEST(AndroidZipNoVm, InitStoresSupportThenFails) {
    AndroidZip::reset();
    try {
        AndroidZip::init(true);
        FAIL() << "init without a VM";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no Java VM"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(AndroidZip::state().support);
    EXPECT_FALSE(AndroidZip::hasZipFile("a.txt"));
}

}  // namespace
