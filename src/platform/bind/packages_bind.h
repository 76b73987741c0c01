// Script registration of the two packages: the web view (WebPanel, WebPanelUtil,
// WebPanelMessage, WebPanelEdge at the top level, with the view's callback creators in WebPanel)
// and skeletal animation (Skeletal.SkeletonGraphic with its two callback creators,
// Skeletal.SkeletonData).
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::platform {

// The four web-view classes.
void bindWebPanel(vellum::Registry& r);
// The seven web-view callback creators: WebPanel.MessageReceivedCallback, PageStartedCallback,
// PageFinishedCallback, ShouldCloseCallback, PageErrorCallback, KeyCodeReceivedCallback,
// OrientationChangedCallback.
void bindWebPanelCallbacks(vellum::Registry& r);
// Skeletal.SkeletonGraphic and Skeletal.SkeletonData, and the creators
// Skeletal.SkeletonGraphic.UpdateBonesDelegate and MeshGeneratedDelegate.
void bindSkeleton(vellum::Registry& r);

}  // namespace moon::platform
