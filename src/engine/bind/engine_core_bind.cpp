// The engine's core classes beyond objects, scenes and loading: vectors and the other value
// types, scalar helpers and the random source, assets (text, sprite, shader, curve, clip),
// animation and audio components, preferences, the form, requests and wait objects, lights and
// display state, input touches, the engine's enumerations; and the render components and render
// textures registered on first use.
#include <cmath>

#include "engine/animator.h"
#include "engine/assets.h"
#include "engine/audio_source.h"
#include "engine/bind/engine_bind.h"
#include "engine/physics/collider.h"
#include "engine/physics/shapes.h"
#include "engine/player_prefs.h"
#include "engine/renderers.h"
#include "engine/requests.h"
#include "engine/values.h"
#include "engine/www_form.h"
#include "vellum/registry.h"

namespace moon::engine {

namespace {

// Publishes the engine's value types, assets, components, services and enumerations to scripts, as
// lambdas and member pointers over the C++ types. bindEngineCore registers the bulk at once
// through five helpers, while bindEngineFirstUse leaves registrars under class names, to run when
// such a name is first needed. Those late registrars work on the Engine table's map of pending
// entries, taking entries out of it so that a base class exists before its derived ones and is not
// registered twice. The helper below turns an enumeration into a module of integer constants, so
// scripts handle enumeration values as plain integers.
void enumeration(vellum::Registry& r, std::string_view path, std::initializer_list<std::pair<const char*, int>> values) {
    auto m = r.defineModule(path);
    for (auto& [n, v] : values) m.constant(n, v);
}

// One input touch as scripts see it. The phase is a plain int, so it compares directly with the
// constants of Engine.TouchPhase. The defaults describe finger 0 with phase 0, which is Began, and
// a single tap.
struct Touch {
    int fingerId = 0;
    Vector2 position, deltaPosition;
    int phase = 0;  // a TouchPhase
    int tapCount = 1;
};

// Two styles are mixed here. Vector2, Vector3 and Color are script tables, so their operations are
// module functions that take the value as an argument, as in Vector3.Magnitude(v). Vector4,
// Quaternion, Color32, Bounds, Matrix4x4 and Ray are registered classes whose objects carry their
// own properties and methods.
void bindValues(vellum::Registry& r) {
    // Distance and Magnitude use std::hypot, which avoids overflow in the intermediate squares.
    // Distance between (0, 0) and (3, 4) is hypot(-3, -4) = 5.
    r.defineModule("Engine.Vector2")
        .function("Dot", [](Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; })
        .function("Distance", [](Vector2 a, Vector2 b) { return std::hypot(a.x - b.x, a.y - b.y); })
        .function("Lerp", [](Vector2 a, Vector2 b, float t) {
            return Vector2{mathf::lerp(a.x, b.x, t), mathf::lerp(a.y, b.y, t)};
        })
        .function("Magnitude", [](Vector2 v) { return std::hypot(v.x, v.y); })
        .function("Normalize", [](Vector2 v) {
            // The length is computed once and serves both the threshold test and the two
            // divisions.
            float m = std::hypot(v.x, v.y);
            // A vector no longer than 0.00001 becomes the zero vector, which avoids dividing by
            // zero or by a tiny length. A NaN length fails the comparison too and takes the same
            // branch. For (3, 4), m is 5 and the result is (0.6, 0.8).
            return m > 1e-5f ? Vector2{v.x / m, v.y / m} : Vector2{};
        })
        .staticProperty("zero", [] { return Vector2{0, 0}; })
        .staticProperty("one", [] { return Vector2{1, 1}; });
    // Lerp clamps t to 0..1 before use, so it does not run past either end: from (0, 0, 0) to (10,
    // 0, 0), t = 0.5 gives (5, 0, 0) and t = 2 gives (10, 0, 0).
    r.defineModule("Engine.Vector3")
        .function("Dot", [](Vector3 a, Vector3 b) { return Vector3::dot(a, b); })
        .function("Cross", [](Vector3 a, Vector3 b) { return Vector3::cross(a, b); })
        .function("Distance", [](Vector3 a, Vector3 b) { return (a - b).magnitude(); })
        .function("Lerp", [](Vector3 a, Vector3 b, float t) { return a + (b - a) * mathf::clamp(t, 0, 1); })
        .function("Magnitude", [](Vector3 v) { return v.magnitude(); })
        .function("Normalize", [](Vector3 v) { return v.normalized(); })
        .function("Scale", [](Vector3 a, Vector3 b) { return Vector3::scale(a, b); })
        .staticProperty("zero", [] { return Vector3{0, 0, 0}; })
        .staticProperty("one", [] { return Vector3{1, 1, 1}; })
        .staticProperty("up", [] { return Vector3{0, 1, 0}; })
        .staticProperty("forward", [] { return Vector3{0, 0, 1}; })
        .staticProperty("right", [] { return Vector3{1, 0, 0}; });
    // The components are writable fields, while magnitude is worked out on each read and has no
    // setter. Dot belongs to the class and takes both vectors as arguments.
    r.defineClass<Vector4>("Engine.Vector4")
        .constructor("New")
        .variable("x", &Vector4::x)
        .variable("y", &Vector4::y)
        .variable("z", &Vector4::z)
        .variable("w", &Vector4::w)
        .property("magnitude", [](const Vector4& v) { return v.magnitude(); })
        .function("Dot", [](const Vector4& a, const Vector4& b) { return Vector4::dot(a, b); });
    // Rotate, Multiply and Inverse take the quaternion as const and return a new value, so a
    // script must keep the result. a:Multiply(b) is a * b, and quaternion products depend on the
    // order of their factors. Euler takes three separate numbers and packs them into the vector
    // that Quaternion::euler expects.
    r.defineClass<Quaternion>("Engine.Quaternion")
        .constructor("New")
        .variable("x", &Quaternion::x)
        .variable("y", &Quaternion::y)
        .variable("z", &Quaternion::z)
        .variable("w", &Quaternion::w)
        .staticProperty("identity", [] { return Quaternion::identity(); })
        .function("Euler", [](float x, float y, float z) { return Quaternion::euler({x, y, z}); })
        .function("AngleAxis", [](float degrees, Vector3 axis) { return Quaternion::angleAxis(degrees, axis); })
        .property("eulerAngles", [](const Quaternion& q) { return q.eulerAngles(); })
        .method("Rotate", [](const Quaternion& q, Vector3 v) { return q * v; })
        .method("Multiply", [](const Quaternion& a, const Quaternion& b) { return a * b; })
        .method("Inverse", [](const Quaternion& q) { return q.inverse(); });
    // Colours are script tables {r, g, b, a}, like vectors.
    r.defineModule("Engine.Color")
        .function("Lerp", [](Color a, Color b, float t) {
            // Alpha is blended like the colour channels. Halfway from white to clear is (0.5, 0.5,
            // 0.5, 0.5), so such a fade darkens the colour as well as making it transparent.
            return Color{mathf::lerp(a.r, b.r, t), mathf::lerp(a.g, b.g, t), mathf::lerp(a.b, b.b, t),
                         mathf::lerp(a.a, b.a, t)};
        })
        .staticProperty("white", [] { return Color{1, 1, 1, 1}; })
        .staticProperty("black", [] { return Color{0, 0, 0, 1}; })
        .staticProperty("clear", [] { return Color{0, 0, 0, 0}; });
    // Channels are stored as bytes but cross to scripts as ints. The setters clamp before
    // narrowing: 300 is stored as 255 and -5 as 0, whereas a bare cast of 300 to uint8_t would
    // wrap round to 44.
    r.defineClass<Color32>("Engine.Color32")
        .constructor("New")
        .property("r", [](const Color32& c) { return int(c.r); }, [](Color32& c, int v) { c.r = uint8_t(std::clamp(v, 0, 255)); })
        .property("g", [](const Color32& c) { return int(c.g); }, [](Color32& c, int v) { c.g = uint8_t(std::clamp(v, 0, 255)); })
        .property("b", [](const Color32& c) { return int(c.b); }, [](Color32& c, int v) { c.b = uint8_t(std::clamp(v, 0, 255)); })
        .property("a", [](const Color32& c) { return int(c.a); }, [](Color32& c, int v) { c.a = uint8_t(std::clamp(v, 0, 255)); })
        .function("FromColor", [](Color c) { return Color32::fromColor(c); })
        .method("ToColor", [](const Color32& c) { return c.toColor(); });
    // Contains asks for the box's closest point to p and compares it with p: a point inside is its
    // own closest point, so points on the faces count as contained. center and size are derived
    // and have no setters; scripts reshape a box through min, max or Encapsulate.
    r.defineClass<Bounds>("Engine.Bounds")
        .constructor("New")
        .variable("min", &Bounds::min)
        .variable("max", &Bounds::max)
        .property("center", [](const Bounds& b) { return b.center(); })
        .property("size", [](const Bounds& b) { return b.size(); })
        .method("Contains", [](const Bounds& b, Vector3 p) { return b.closestPoint(p) == p; })
        .method("Encapsulate", [](Bounds& b, Vector3 p) {
            // The corners move outwards or stay, so a point already inside changes nothing. A box
            // from (0, 0, 0) to (1, 1, 1) that takes in (2, -1, 0.5) becomes (0, -1, 0) to (2, 1,
            // 1).
            b.min = Vector3::min(b.min, p);
            b.max = Vector3::max(b.max, p);
        })
        .method("Intersects", [](const Bounds& a, const Bounds& b) { return a.intersects(b); });
    r.defineClass<Matrix4x4>("Engine.Matrix4x4")
        .constructor("New")
        .function("TRS", [](Vector3 t, const Quaternion& q, Vector3 s) { return Matrix4x4::trs(t, q, s); })
        .method("Get", [](const Matrix4x4& m, int row, int col) {
            // Rows and columns count from 0, so 3 is the last valid index and 4 throws. The test
            // comes before the access because the indices arrive straight from the script.
            if (row < 0 || row > 3 || col < 0 || col > 3) throw std::out_of_range("index out of range (0..3)");
            return m.get(row, col);
        })
        .method("Set", [](Matrix4x4& m, int row, int col, float v) {
            // The same range test as in Get, made before the write, so a bad index throws and
            // leaves the matrix unchanged.
            if (row < 0 || row > 3 || col < 0 || col > 3) throw std::out_of_range("index out of range (0..3)");
            m.set(row, col, v);
        })
        .method("MultiplyPoint", [](const Matrix4x4& m, Vector3 p) { return m.multiplyPoint(p); })
        .method("Multiply", [](const Matrix4x4& a, const Matrix4x4& b) { return a * b; })
        .property("transpose", [](const Matrix4x4& m) { return m.transpose(); });
    // Sign has no zero result: Sign(0) is 1, like a positive number. The angle constants are
    // factors to multiply by, so 180 * Deg2Rad gives PI. The functions take floats, so script
    // numbers are narrowed to single precision on the way in.
    r.defineModule("Engine.Mathf")
        .constant("PI", M_PI)
        .constant("Deg2Rad", M_PI / 180.0)
        .constant("Rad2Deg", 180.0 / M_PI)
        .function("Clamp", [](float v, float lo, float hi) { return mathf::clamp(v, lo, hi); })
        .function("Clamp01", [](float v) { return mathf::clamp(v, 0, 1); })
        .function("Lerp", [](float a, float b, float t) { return mathf::lerp(a, b, t); })
        .function("InverseLerp", [](float a, float b, float v) { return mathf::inverseLerp(a, b, v); })
        .function("Repeat", [](float t, float length) { return mathf::repeat(t, length); })
        .function("PingPong", [](float t, float length) { return mathf::pingPong(t, length); })
        .function("Approximately", [](float a, float b) { return mathf::approximately(a, b); })
        .function("Sign", [](float v) { return v >= 0 ? 1.0f : -1.0f; });
    // The functions here draw on one shared generator. A draw by one script therefore moves the
    // sequence on for the others, and InitState reseeds it for all users of that generator, not
    // just for the caller.
    r.defineModule("Engine.Random")
        .function("InitState", [](int seed) { RandomSource::shared().initState(seed); })
        .staticProperty("value", [] { return RandomSource::shared().value(); })
        .function("Range", [](float lo, float hi) { return RandomSource::shared().range(lo, hi); })
        .function("RangeInt", [](int lo, int hi) { return RandomSource::shared().rangeInt(lo, hi); });
    // direction goes through a setter that normalizes, where a plain variable would let a script
    // store a vector of another length. Writing (0, 0, 5) stores (0, 0, 1), which keeps GetPoint's
    // distance independent of the length the script supplied.
    r.defineClass<Ray>("Engine.Ray")
        .constructor("New")
        .variable("origin", &Ray::origin)
        .property("direction", [](const Ray& ray) { return ray.direction; },
                  [](Ray& ray, Vector3 d) { ray.direction = d.normalized(); })
        .method("GetPoint", [](const Ray& ray, float distance) { return ray.point(distance); });
}

void bindAssets(vellum::Registry& r) {
    // Reading bytes builds a new vector from the text each time. Changes to the result do not
    // reach the asset, and a script that loops over a large text should read the property once and
    // keep it.
    r.defineClass<TextAsset>("Engine.TextAsset")
        .constructor("New")
        .variable("name", &TextAsset::name)
        .variable("text", &TextAsset::text)
        .property("bytes", [](const TextAsset& t) { return std::vector<uint8_t>(t.text.begin(), t.text.end()); });
    r.defineClass<Sprite>("Engine.Sprite")
        .function("Create", [](std::string name, std::string texture, const Rect& rect, Vector2 pivot) {
            // Create has no argument for the final 100; a script that needs another scale writes
            // pixelsPerUnit afterwards. The two strings are taken by value and moved in, which
            // saves a second copy.
            return Sprite{std::move(name), std::move(texture), rect, pivot, 100};
        })
        .variable("name", &Sprite::name)
        .variable("texture", &Sprite::texture)
        .variable("rect", &Sprite::rect)
        .variable("pivot", &Sprite::pivot)
        .variable("pixelsPerUnit", &Sprite::pixelsPerUnit);
    // Scripts get shaders through Find, as no constructor is registered, and can read name and
    // isSupported but not write them.
    r.defineClass<Shader>("Engine.Shader")
        .function("Find", [](const std::string& name) { return Shader::Find(name); })
        .function("PropertyToID", [](const std::string& p) { return Shader::PropertyToID(p); })
        .property("name", [](const Shader& s) { return s.name; })
        .property("isSupported", [](const Shader& s) { return s.isSupported; });
    // length is the number of keys and not a duration: a curve with keys at times 0, 1 and 5 has
    // length 3. AnimationClip's length below comes from the clip itself, so the two properties of
    // the same name mean different things.
    r.defineClass<KeyframeCurve>("Engine.AnimationCurve")
        .constructor("New")
        .method("AddKey", [](KeyframeCurve& c, float t, float v) { return c.AddKey(t, v); })
        .method("Evaluate", [](const KeyframeCurve& c, float t) { return c.Evaluate(t); })
        .property("length", [](const KeyframeCurve& c) { return int(c.keys.size()); });
    r.defineClass<AnimationClip>("Engine.AnimationClip")
        .function("Create", [](std::string name, float frameRate) { return AnimationClip::Create(std::move(name), frameRate); })
        .property("frameRate", [](const AnimationClip& c) { return c.frameRate(); })
        .property("length", [](const AnimationClip& c) { return c.length(); })
        .property("curveCount", [](const AnimationClip& c) { return int(c.curves().size()); })
        .method("SetCurve", [](AnimationClip& c, std::string path, std::string property, const KeyframeCurve& k) {
            // The path and property strings are moved on, but the keys come from a const curve.
            // The script's AnimationCurve therefore keeps its keys and can be used again for
            // another property.
            c.setCurve(std::move(path), std::move(property), k.keys);
        });
}

// No class here has a constructor registered, so scripts work on instances that the engine hands
// them. Animator and AudioSource also expose Step(dt), through which a script can advance them by
// a time of its own choosing.
void bindComponents(vellum::Registry& r) {
    r.defineClass<Animator>("Engine.Animator")
        .variable("speed", &Animator::speed)
        .method("AddState", [](Animator& a, const std::string& n, float length) { a.AddState(n, length); })
        .method("SetFloat", [](Animator& a, const std::string& n, float v) { a.SetFloat(n, v); })
        .method("GetFloat", [](const Animator& a, const std::string& n) { return a.GetFloat(n); })
        .method("SetInteger", [](Animator& a, const std::string& n, int v) { a.SetInteger(n, v); })
        .method("GetInteger", [](const Animator& a, const std::string& n) { return a.GetInteger(n); })
        .method("SetBool", [](Animator& a, const std::string& n, bool v) { a.SetBool(n, v); })
        .method("GetBool", [](const Animator& a, const std::string& n) { return a.GetBool(n); })
        .method("SetTrigger", [](Animator& a, const std::string& n) { a.SetTrigger(n); })
        .method("ResetTrigger", [](Animator& a, const std::string& n) { a.ResetTrigger(n); })
        .method("IsTriggerSet", [](const Animator& a, const std::string& n) { return a.IsTriggerSet(n); })
        .method("Play", [](Animator& a, const std::string& state) { a.Play(state); })
        .method("Step", [](Animator& a, float dt) { a.Step(dt); })
        .method("GetCurrentAnimatorStateInfo", [](const Animator& a) { return a.GetCurrentAnimatorStateInfo(); });
    // GetCurrentAnimatorStateInfo returns its result by value, so a script holds a snapshot. To
    // follow normalizedTime as the animator advances, it has to ask for the info again. The fields
    // have no setters, since writing to a snapshot would not reach the animator.
    r.defineClass<AnimatorStateInfo>("Engine.AnimatorStateInfo")
        .property("normalizedTime", [](const AnimatorStateInfo& s) { return s.normalizedTime; })
        .property("length", [](const AnimatorStateInfo& s) { return s.length; })
        .method("IsName", [](const AnimatorStateInfo& s, const std::string& n) { return s.IsName(n); });
    // clip is held in a handle: the getter passes out the raw pointer and the setter assigns it
    // back through the handle. loop, mute and pitch are written straight into their fields, while
    // volume goes through setVolume, so code added there also applies to script writes.
    r.defineClass<AudioSource>("Engine.AudioSource")
        .property("clip", [](const AudioSource& s) { return s.clip.get(); }, [](AudioSource& s, AudioClip* c) { s.clip = c; })
        .variable("loop", &AudioSource::loop)
        .variable("mute", &AudioSource::mute)
        .variable("pitch", &AudioSource::pitch)
        .property("volume", [](const AudioSource& s) { return s.volume(); }, [](AudioSource& s, float v) { s.setVolume(v); })
        .property("isPlaying", [](const AudioSource& s) { return s.isPlaying(); })
        .property("time", [](const AudioSource& s) { return s.time(); })
        .method("Play", [](AudioSource& s) { s.Play(); })
        .method("Stop", [](AudioSource& s) { s.Stop(); })
        .method("Pause", [](AudioSource& s) { s.Pause(); })
        .method("UnPause", [](AudioSource& s) { s.UnPause(); })
        .method("Step", [](AudioSource& s, float dt) { s.Step(dt); });
    // Both properties are static and act on the listener as a whole, not on one instance. pause()
    // yields a reference: the getter lambda returns a copy of the flag and the setter assigns
    // through the reference. Volume has a setter function of its own.
    r.defineClass<AudioListener>("Engine.AudioListener")
        .staticProperty("volume", [] { return AudioListener::volume(); }, [](float v) { AudioListener::setVolume(v); })
        .staticProperty("pause", [] { return AudioListener::pause(); }, [](bool p) { AudioListener::pause() = p; });
    // intensity passes through the light's accessor functions, while range and color are bound as
    // plain fields that a script writes directly.
    r.defineClass<Light>("Engine.Light")
        .property("type", [](const Light& l) { return int(l.type); }, [](Light& l, int t) { l.type = Light::Type(t); })
        .property("intensity", [](const Light& l) { return l.intensity(); }, [](Light& l, float v) { l.setIntensity(v); })
        .variable("range", &Light::range)
        .variable("color", &Light::color);
}

// Registers stored preferences, the web form, asynchronous requests, wait objects and global
// display state. The order matters for the requests: AsyncOperation has to be defined before the
// two classes that name it as their base.
void bindServices(vellum::Registry& r) {
    using P = PlayerPrefs;
    // A script may leave out the default of a getter, which then becomes zero or an empty text.
    // For a missing key, GetInt(k) thus gives 0 and GetInt(k, 5) gives 5. HasKey tells a stored
    // zero from a missing entry.
    r.defineModule("Engine.PlayerPrefs")
        .function("SetInt", [](const std::string& k, int v) { P::SetInt(k, v); })
        .function("GetInt", [](const std::string& k, std::optional<int> d) { return P::GetInt(k, d.value_or(0)); })
        .function("SetFloat", [](const std::string& k, float v) { P::SetFloat(k, v); })
        .function("GetFloat", [](const std::string& k, std::optional<float> d) { return P::GetFloat(k, d.value_or(0)); })
        .function("SetString", [](const std::string& k, const std::string& v) { P::SetString(k, v); })
        .function("GetString", [](const std::string& k, std::optional<std::string> d) { return P::GetString(k, d.value_or("")); })
        .function("HasKey", [](const std::string& k) { return P::HasKey(k); })
        .function("DeleteKey", [](const std::string& k) { P::DeleteKey(k); })
        .function("DeleteAll", [] { P::DeleteAll(); })
        .function("Save", [] { return P::Save(); });
    // data is read from the individual form, while contentType is static because it is the same
    // constant for every form.
    r.defineClass<WWWForm>("Engine.WWWForm")
        .constructor("New")
        .method("AddField", [](WWWForm& f, const std::string& n, const std::string& v) { f.AddField(n, v); })
        .property("data", [](const WWWForm& f) { return f.data(); })
        .staticProperty("contentType", [] { return std::string(WWWForm::kContentType); });
    // isDone and progress have no setters, so a script can watch an operation but cannot mark it
    // finished through these properties. The wait condition tests the same isDone flag, so a
    // script waiting on the operation and one polling the property agree on when it is over.
    r.defineClass<AsyncOperation>("Engine.AsyncOperation")
        .property("isDone", [](const AsyncOperation& o) { return o.isDone; })
        .property("progress", [](const AsyncOperation& o) { return o.progress; })
        .variable("priority", &AsyncOperation::priority)
        .variable("allowSceneActivation", &AsyncOperation::allowSceneActivation)
        .waitCondition([](AsyncOperation& o) { return o.isDone; });
    // Naming AsyncOperation as the base supplies isDone, progress and the other shared members
    // without registering them again. This class adds the loaded asset.
    r.defineClass<ResourceRequest, AsyncOperation>("Engine.ResourceRequest")
        .property("asset", [](const ResourceRequest& q) { return q.asset; });
    // The asset sits in a handle here, unlike in ResourceRequest, so the getter unwraps it to a
    // raw pointer.
    r.defineClass<AssetBundleRequest, AsyncOperation>("Engine.AssetBundleRequest")
        .property("asset", [](const AssetBundleRequest& q) { return q.asset.get(); });
    // bindEngine defines the same class with Load, and this call adds LoadAsync beside it. The
    // type and the path must stay the same in both places for scripts to find the two functions in
    // one table.
    r.defineClass<Resources>("Engine.Resources")
        .function("LoadAsync", [](const std::string& path) { return ResourceRequest::load(path); });
    // New is a function here because the wait needs its duration in seconds. The two waits below
    // carry no parameter and use the plain constructor. In all three, done() decides when the
    // waiting script may go on.
    r.defineClass<WaitForSeconds>("Engine.WaitForSeconds")
        .function("New", [](double seconds) { return WaitForSeconds(seconds); })
        .waitCondition([](WaitForSeconds& w) { return w.done(); });
    r.defineClass<WaitForEndOfFrame>("Engine.WaitForEndOfFrame")
        .constructor("New")
        .waitCondition([](WaitForEndOfFrame& w) { return w.done(); });
    r.defineClass<WaitForFixedUpdate>("Engine.WaitForFixedUpdate")
        .constructor("New")
        .waitCondition([](WaitForFixedUpdate& w) { return w.done(); });
    // lockState is clamped to 0..2 before it is stored, so 7 becomes 2 and -1 becomes 0. As with
    // AudioListener.pause, the accessors return references that the setters assign through.
    r.defineModule("Engine.Cursor")
        .staticProperty("visible", [] { return Cursor::visible(); }, [](bool v) { Cursor::visible() = v; })
        .staticProperty("lockState", [] { return Cursor::lockState(); }, [](int s) { Cursor::lockState() = std::clamp(s, 0, 2); });
    // These are static values shared by the whole engine, so a change made by one script is seen
    // by the others.
    r.defineModule("Engine.RenderSettings")
        .staticProperty("fog", [] { return RenderSettings::fog(); }, [](bool v) { RenderSettings::fog() = v; })
        .staticProperty("fogDensity", [] { return RenderSettings::fogDensity(); }, [](float v) { RenderSettings::fogDensity() = v; })
        .staticProperty("ambientIntensity", [] { return RenderSettings::ambientIntensity(); },
                        [](float v) { RenderSettings::ambientIntensity() = v; });
    // NameToLayer signals an unknown name with a negative number, which GetMask below relies on.
    r.defineModule("Engine.LayerMask")
        .function("NameToLayer", [](const std::string& n) { return LayerMask::NameToLayer(n); })
        .function("LayerToName", [](int layer) { return LayerMask::LayerToName(layer); })
        // The mask of the named layers; an unknown name adds nothing.
        .function("GetMask", [](std::vector<std::string> names) {
            // Starting from 0 means that an empty list gives an empty mask.
            int mask = 0;
            // Layer n sets bit n, so names that map to layers 0 and 5 give 1 | 32 = 33. Repeating
            // a name sets the same bit again and changes nothing. The sign test also keeps a
            // negative layer out of the shift, which C++ leaves undefined.
            for (const auto& n : names)
                if (int layer = LayerMask::NameToLayer(n); layer >= 0) mask |= 1 << layer;
            return mask;
        });
    r.defineClass<Touch>("Engine.Touch")
        .constructor("New")
        .variable("fingerId", &Touch::fingerId)
        .variable("position", &Touch::position)
        .variable("deltaPosition", &Touch::deltaPosition)
        .variable("phase", &Touch::phase)
        .variable("tapCount", &Touch::tapCount);
}

// The numbers are written out here and not taken from C++ enumerations, so a value changed on the
// engine's side must be changed here as well. Scripts see just the names listed, and the order
// within a list has no effect.
void bindEnumerations(vellum::Registry& r) {
    enumeration(r, "Engine.TouchPhase", {{"Began", 0}, {"Moved", 1}, {"Stationary", 2}, {"Ended", 3}, {"Canceled", 4}});
    // Keys that have a character use its ASCII code, and the letters use the lowercase one: A is
    // 97, the code of 'a'. The arrow, menu and mouse entries lie above the ASCII range.
    enumeration(r, "Engine.KeyCode", {{"None", 0}, {"Backspace", 8}, {"Tab", 9}, {"Return", 13}, {"Escape", 27},
                                      {"Space", 32}, {"Alpha0", 48}, {"A", 97}, {"Z", 122}, {"Delete", 127},
                                      {"UpArrow", 273}, {"DownArrow", 274}, {"RightArrow", 275}, {"LeftArrow", 276},
                                      {"Mouse0", 323}, {"Mouse1", 324}, {"Menu", 319}});
    enumeration(r, "Engine.RuntimePlatform", {{"LinuxPlayer", 13}, {"Android", 11}, {"IPhonePlayer", 8}});
    enumeration(r, "Engine.SystemLanguage", {{"Chinese", 6}, {"English", 10}, {"Japanese", 22}, {"Korean", 23},
                                             {"ChineseSimplified", 40}, {"ChineseTraditional", 41}, {"Unknown", 42}});
    enumeration(r, "Engine.NetworkReachability",
                {{"NotReachable", 0}, {"ReachableViaCarrierDataNetwork", 1}, {"ReachableViaLocalAreaNetwork", 2}});
    enumeration(r, "Engine.LogType", {{"Error", 0}, {"Assert", 1}, {"Warning", 2}, {"Log", 3}, {"Exception", 4}});
    enumeration(r, "Engine.Space", {{"World", 0}, {"Self", 1}});
    enumeration(r, "Engine.SendMessageOptions", {{"RequireReceiver", 0}, {"DontRequireReceiver", 1}});
    enumeration(r, "Engine.LoadSceneMode", {{"Single", 0}, {"Additive", 1}});
    enumeration(r, "Engine.FontStyle", {{"Normal", 0}, {"Bold", 1}, {"Italic", 2}, {"BoldAndItalic", 3}});
    // These values are bits that can be combined. DontSave is 52 = 32 + 16 + 4 and so includes
    // DontSaveInEditor, which is 4; testing for a flag needs a bit test and not an equality test.
    enumeration(r, "Engine.HideFlags", {{"None", 0}, {"HideInHierarchy", 1}, {"HideInInspector", 2},
                                        {"DontSaveInEditor", 4}, {"NotEditable", 8}, {"DontSave", 52}});
    // The values are not consecutive: Acceleration is 5, so counting from 0 to 3 would miss it.
    enumeration(r, "Engine.ForceMode", {{"Force", 0}, {"Impulse", 1}, {"VelocityChange", 2}, {"Acceleration", 5}});
    enumeration(r, "Engine.CameraClearFlags", {{"Skybox", 1}, {"SolidColor", 2}, {"Depth", 3}, {"Nothing", 4}});
    enumeration(r, "Engine.ScreenOrientation", {{"Portrait", 1}, {"PortraitUpsideDown", 2}, {"LandscapeLeft", 3},
                                                {"LandscapeRight", 4}, {"AutoRotation", 5}});
    enumeration(r, "Engine.FilterMode", {{"Point", 0}, {"Bilinear", 1}, {"Trilinear", 2}});
    enumeration(r, "Engine.TextureFormat", {{"Alpha8", 1}, {"RGB24", 3}, {"RGBA32", 4}, {"ARGB32", 5}, {"RGB565", 7},
                                            {"ETC_RGB4", 34}, {"ASTC_4x4", 48}, {"ASTC_5x5", 49}, {"ASTC_6x6", 50},
                                            {"ASTC_8x8", 51}, {"ASTC_10x10", 52}, {"ASTC_12x12", 53}});
}

// The names that share one registrar. bindEngineFirstUse leaves a pending entry for each and
// ensureRenderers removes them all, so a name added here also needs its defineClass call in
// ensureRenderers.
constexpr const char* kLazyRenderers[] = {"Renderer", "MeshRenderer", "SkinnedMeshRenderer", "SpriteRenderer"};

// The renderer classes at once: the derived ones need their base.
void ensureRenderers(vellum::Registry& r) {
    auto& c = r.context();
    // Testing Renderer alone is enough, because the four classes are registered together. A second
    // request then returns without defining anything again.
    if (c.classOf(vellum::detail::typeId<Renderer>())) return;
    auto& engineTable = vellum::detail::tableAt(c, "Engine");
    // The pending entries go before the classes are defined, the one being resolved and its three
    // siblings alike. Otherwise a sibling's leftover entry could start this registration again.
    // The keys are bare names, without "Engine.", because the map belongs to the Engine table.
    for (const char* name : kLazyRenderers) engineTable.lazy.erase(std::string(name));
    // The base comes first, since the three calls below name Renderer as their parent and take its
    // sorting and visibility members from it.
    r.defineClass<Renderer>("Engine.Renderer")
        .variable("sortingOrder", &Renderer::sortingOrder)
        .variable("sortingLayerName", &Renderer::sortingLayerName)
        .variable("receiveShadows", &Renderer::receiveShadows)
        .property("isVisible", [](const Renderer& k) { return k.isVisible(); });
    // MeshRenderer adds no members of its own, but it still needs an entry so that scripts can
    // name it as a distinct class.
    r.defineClass<MeshRenderer, Renderer>("Engine.MeshRenderer");
    r.defineClass<SkinnedMeshRenderer, Renderer>("Engine.SkinnedMeshRenderer")
        .variable("boneCount", &SkinnedMeshRenderer::boneCount)
        .variable("updateWhenOffscreen", &SkinnedMeshRenderer::updateWhenOffscreen);
    r.defineClass<SpriteRenderer, Renderer>("Engine.SpriteRenderer")
        .variable("sprite", &SpriteRenderer::sprite)
        .variable("color", &SpriteRenderer::color)
        .variable("flipX", &SpriteRenderer::flipX)
        .variable("flipY", &SpriteRenderer::flipY);
}

}  // namespace

// The helpers hand nothing to one another except the registry. Base classes that must precede
// derived ones are ordered inside the helpers, as with AsyncOperation in bindServices.
void bindEngineCore(vellum::Registry& r) {
    bindValues(r);
    bindAssets(r);
    bindComponents(r);
    bindServices(r);
    bindEnumerations(r);
}

// Registers names and not classes. The registrars run after this function has returned, which is
// why they receive the registry as a parameter instead of capturing r by reference.
void bindEngineFirstUse(vellum::Registry& r) {
    // All four names lead to the same registrar, so naming SpriteRenderer alone brings in
    // Renderer, MeshRenderer and SkinnedMeshRenderer as well.
    for (const char* name : kLazyRenderers)
        r.defineLazy(std::string("Engine.") + name, [](vellum::Registry& reg) { ensureRenderers(reg); });
    // Animation is registered without a base class, so its registrar can define it directly, with
    // no preparing step like the colliders'.
    r.defineLazy("Engine.Animation", [](vellum::Registry& reg) {
        reg.defineClass<Animation>("Engine.Animation")
            .variable("loop", &Animation::loop)
            .property("isPlaying", [](const Animation& a) { return a.isPlaying(); })
            .property("clipCount", [](const Animation& a) { return a.clipCount(); })
            .property("time", [](const Animation& a) { return a.time(); })
            .method("AddClip", [](Animation& a, AnimationClip* clip) { a.AddClip(clip); })
            .method("Play", [](Animation& a, const std::string& name) { return a.Play(name); })
            .method("Stop", [](Animation& a) { a.Stop(); })
            .method("Step", [](Animation& a, float dt) { a.Step(dt); });
    });
    // The capsule and mesh colliders derive from the collider, registered on first use itself.
    auto withCollider = [](vellum::Registry& reg) {
        auto& c = reg.context();
        // Collider may already be registered, because a script named it or because the other
        // collider registrar ran first. Then there is nothing to do.
        if (c.classOf(vellum::detail::typeId<Collider>())) return;
        auto& engineTable = vellum::detail::tableAt(c, "Engine");
        // This relies on a pending Collider entry having been left in the table; the header
        // assigns that to bindPhysics. With no entry, the step does nothing.
        if (auto it = engineTable.lazy.find("Collider"); it != engineTable.lazy.end()) {
            // The registrar is moved out before its entry is erased, since erasing destroys the
            // stored callable. Erasing before the call means that the registration does not find
            // its own entry still pending, and that the running callable does not live in a map
            // that may change under it.
            auto registrar = std::move(it->second);
            engineTable.lazy.erase(it);
            registrar(reg);
        }
    };
    // withCollider is captured by copy because the local variable is gone by the time this
    // registrar runs.
    r.defineLazy("Engine.CapsuleCollider", [withCollider](vellum::Registry& reg) {
        // This must come before defineClass, which names Collider as the base.
        withCollider(reg);
        // direction is clamped to 0..2 on writing, so 5 is stored as 2 and -1 as 0. The other
        // three fields are written as given.
        reg.defineClass<CapsuleCollider, Collider>("Engine.CapsuleCollider")
            .variable("center", &CapsuleCollider::center)
            .variable("radius", &CapsuleCollider::radius)
            .variable("height", &CapsuleCollider::height)
            .property("direction", [](const CapsuleCollider& k) { return k.direction; },
                      [](CapsuleCollider& k, int d) { k.direction = std::clamp(d, 0, 2); });
    });
    // The same order as for the capsule: first the base, then the class. sharedMesh is kept in a
    // handle, so the property passes raw pointers in and out while the handle stays in the
    // collider.
    r.defineLazy("Engine.MeshCollider", [withCollider](vellum::Registry& reg) {
        withCollider(reg);
        reg.defineClass<MeshCollider, Collider>("Engine.MeshCollider")
            .property("sharedMesh", [](const MeshCollider& k) { return k.sharedMesh.get(); },
                      [](MeshCollider& k, Mesh* m) { k.sharedMesh = m; });
    });
    // New just fills in the sizes and starts with the last field false; Create and Release are
    // separate calls that the script makes itself. created has no setter, so a script can read
    // that state but not write it directly.
    r.defineLazy("Engine.RenderTexture", [](vellum::Registry& reg) {
        reg.defineClass<RenderTexture>("Engine.RenderTexture")
            .function("New", [](int width, int height, int depth) { return RenderTexture{width, height, depth, false}; })
            .variable("width", &RenderTexture::width)
            .variable("height", &RenderTexture::height)
            .variable("depth", &RenderTexture::depth)
            .property("created", [](const RenderTexture& t) { return t.created; })
            .method("Create", [](RenderTexture& t) { return t.Create(); })
            .method("Release", [](RenderTexture& t) { t.Release(); });
    });
}

}  // namespace moon::engine
