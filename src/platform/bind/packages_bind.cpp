// The web-view and skeletal-animation packages as scripts see them. Each callback of a view or
// graphic is a declared type of its own, so a page-started callback (one text) is refused where
// a page-error callback or a generic one-text action is expected.
#include "platform/bind/packages_bind.h"

#include "platform/skeleton/skeleton_graphic.h"
#include "platform/webview/web_panel.h"
#include "vellum/registry.h"

namespace moon::platform {

namespace {
// Registers the web view and the skeletal animation classes for scripts. The empty structs are
// tags that carry a callback signature, and slot joins a tag to a std::function member to make a
// property's getter and setter. defineCallback and callback register a creator for the same tag
// under a script name. A property and its creator must share one tag, or a script could not assign
// what the creator makes.
struct MessageReceived { using Signature = void(std::shared_ptr<WebPanelMessage>); };
struct PageStarted { using Signature = void(std::string); };
struct PageFinished { using Signature = void(int, std::string); };
// Among these tags this is the one with a result: the function behind it has to answer with a
// bool.
struct ShouldClose { using Signature = bool(); };
// The signature equals PageFinished's, but the type differs, which keeps the two callbacks from
// being exchanged.
struct PageError { using Signature = void(int, std::string); };
struct KeyCodeReceived { using Signature = void(int, int); };
// The view comes as a raw pointer, so the callback gets no share in owning it. The two skeleton
// tags below do the same with the graphic.
struct OrientationChanged { using Signature = void(WebPanel*, int); };
struct BonesUpdated { using Signature = void(SkeletonGraphic*); };
struct MeshGenerated { using Signature = void(SkeletonGraphic*); };

// A callback variable of declared type Tag over a std::function member.
template <typename Tag, typename T, typename M>
auto slot(M T::*member) {
    // The pair holds the getter first and the setter second. The setter accepts a Callback of this
    // Tag and stores its bare fn, so the member itself knows no tag and the getter puts it back
    // on. The member pointer is captured by value because both lambdas outlive this call. Callers
    // name just the Tag; T and M are deduced from the member.
    return std::make_pair([member](const T& o) { return vellum::Callback<Tag>(o.*member); },
                          [member](T& o, vellum::Callback<Tag> cb) { o.*member = cb.fn; });
}
}  // namespace

// Registers the view's properties but not the creators for their callbacks; bindWebPanelCallbacks
// does that with the same tags.
void bindWebPanel(vellum::Registry& r) {
    using W = WebPanel;
    // The pairs get names because a property takes the getter and the setter as separate
    // arguments.
    auto onMessage = slot<MessageReceived>(&W::onMessageReceived);
    auto onStarted = slot<PageStarted>(&W::onPageStarted);
    auto onFinished = slot<PageFinished>(&W::onPageFinished);
    auto onClose = slot<ShouldClose>(&W::onShouldClose);
    auto onError = slot<PageError>(&W::onPageErrorReceived);
    auto onKey = slot<KeyCodeReceived>(&W::onKeyCodeReceived);
    auto onTurn = slot<OrientationChanged>(&W::onOrientationChanged);
    // No constructor is registered here, unlike for WebPanelUtil and WebPanelMessage. isShowing
    // and url have a getter alone, so scripts cannot assign them.
    r.defineClass<W>("WebPanel")
        .method("Load", [](W& w, const std::string& url) { w.Load(url); })
        .method("GoBack", [](W& w) { return w.GoBack(); })
        .method("GoForward", [](W& w) { return w.GoForward(); })
        .method("Show", [](W& w, int edge) { w.Show(WebPanelEdge(edge)); })
        .method("Hide", [](W& w, int edge) { w.Hide(WebPanelEdge(edge)); })
        .method("SetInsets", [](W& w, int top, int left, int bottom, int right) { w.SetInsets(top, left, bottom, right); })
        .method("AddUrlScheme", [](W& w, const std::string& s) { w.AddUrlScheme(s); })
        .method("RemoveUrlScheme", [](W& w, const std::string& s) { w.RemoveUrlScheme(s); })
        .method("EvaluateJavaScript", [](W& w, const std::string& js, std::function<void(std::shared_ptr<WebPanelMessage>)> done) {
            w.EvaluateJavaScript(js, std::move(done));
        })
        .property("isShowing", [](const W& w) { return w.isShowing(); })
        .property("url", [](const W& w) { return w.url(); })
        .property("OnMessageReceived", onMessage.first, onMessage.second)
        .property("OnPageStarted", onStarted.first, onStarted.second)
        .property("OnPageFinished", onFinished.first, onFinished.second)
        .property("OnShouldClose", onClose.first, onClose.second)
        .property("OnPageErrorReceived", onError.first, onError.second)
        .property("OnKeyCodeReceived", onKey.first, onKey.second)
        .property("OnOrientationChanged", onTurn.first, onTurn.second);
    // The functions and userAgent belong to the class, not to an instance. The userAgent setter
    // assigns to the result of WebPanelUtil::userAgent(), so that function must go on returning a
    // reference to the stored text.
    r.defineClass<WebPanelUtil>("WebPanelUtil")
        .constructor("New")
        .function("SetCookie", [](const std::string& url, const std::string& c) { WebPanelUtil::SetCookie(url, c); })
        .function("GetCookie", [](const std::string& url) { return WebPanelUtil::GetCookie(url); })
        .function("ClearCookies", [] { WebPanelUtil::ClearCookies(); })
        .staticProperty("userAgent", [] { return WebPanelUtil::userAgent(); },
                        [](std::string a) { WebPanelUtil::userAgent() = std::move(a); });
    using M = WebPanelMessage;
    r.defineClass<M>("WebPanelMessage")
        .constructor("New")
        .function("Parse", [](const std::string& url) { return M::parse(url); })
        .variable("rawMessage", &M::rawMessage)
        .variable("scheme", &M::scheme)
        .variable("path", &M::path)
        .method("Arg", [](const M& m, const std::string& key) -> std::optional<std::string> {
            // find leaves the map as it is, which a const message requires. A missing key gives no
            // value, while a key present with an empty text gives that empty text, so the two can
            // be told apart.
            auto it = m.args.find(key);
            if (it == m.args.end()) return std::nullopt;
            return it->second;
        });
    // The edges are plain ints for scripts because Show and Hide take an int and cast it back to
    // WebPanelEdge.
    r.defineModule("WebPanelEdge")
        .constant("None", int(WebPanelEdge::None))
        .constant("Top", int(WebPanelEdge::Top))
        .constant("Left", int(WebPanelEdge::Left))
        .constant("Bottom", int(WebPanelEdge::Bottom))
        .constant("Right", int(WebPanelEdge::Right));
}

// Keep each tag the same as in the matching slot call in bindWebPanel. PageFinished and PageError
// both take (int, std::string), so swapping them here would still compile, but scripts would then
// find their callbacks refused by the property they were made for.
void bindWebPanelCallbacks(vellum::Registry& r) {
    r.defineCallback<MessageReceived>("WebPanel.MessageReceivedCallback");
    r.defineCallback<PageStarted>("WebPanel.PageStartedCallback");
    r.defineCallback<PageFinished>("WebPanel.PageFinishedCallback");
    r.defineCallback<ShouldClose>("WebPanel.ShouldCloseCallback");
    r.defineCallback<PageError>("WebPanel.PageErrorCallback");
    r.defineCallback<KeyCodeReceived>("WebPanel.KeyCodeReceivedCallback");
    r.defineCallback<OrientationChanged>("WebPanel.OrientationChangedCallback");
}

void bindSkeleton(vellum::Registry& r) {
    using D = SkeletonData;
    r.defineClass<D>("Skeletal.SkeletonData")
        .constructor("New")
        .variable("name", &D::name)
        .method("AddBone", [](D& d, const std::string& name, int parent, engine::Vector2 local) {
            // Name, parent and position go on unchanged, so SkeletonData's own rules for them
            // decide what a script may add.
            return d.AddBone(name, parent, local);
        })
        .method("FindBone", [](const D& d, const std::string& name) { return d.FindBone(name); })
        .property("boneCount", [](const D& d) { return d.boneCount(); });
    using G = SkeletonGraphic;
    // The script names differ from the members: onBonesUpdated is the property UpdateBones, and
    // its creator is UpdateBonesDelegate.
    auto onBones = slot<BonesUpdated>(&G::onBonesUpdated);
    auto onMesh = slot<MeshGenerated>(&G::onMeshGenerated);
    // skeletonData, timeScale and freeze are bound straight to the members, whereas vertexCount
    // and time can be read but not set. The two creators are registered with the class itself, not
    // in a function of their own as for the web view.
    r.defineClass<G>("Skeletal.SkeletonGraphic")
        .variable("skeletonData", &G::skeletonData)
        .variable("timeScale", &G::timeScale)
        .variable("freeze", &G::freeze)
        .property("UpdateBones", onBones.first, onBones.second)
        .property("OnMeshGenerated", onMesh.first, onMesh.second)
        .method("SetBoneLocal", [](G& g, const std::string& bone, engine::Vector2 p) { return g.SetBoneLocal(bone, p); })
        .method("BoneWorld", [](const G& g, const std::string& bone) { return g.BoneWorld(bone); })
        .method("Step", [](G& g, double dt) { g.Step(dt); })
        .property("vertexCount", [](const G& g) { return g.vertexCount(); })
        .property("time", [](const G& g) { return g.time(); })
        .callback<BonesUpdated>("UpdateBonesDelegate")
        .callback<MeshGenerated>("MeshGeneratedDelegate");
}

}  // namespace moon::platform
