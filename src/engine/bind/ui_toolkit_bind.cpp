// The UI toolkit's controls, visuals, layout and their event classes and enumerations, with the
// input field's validation and the layout re-apply callback types.
#include "engine/bind/engine_bind.h"
#include "engine/bind/event_bind.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout.h"
#include "engine/ui/selectables.h"
#include "engine/ui/visuals.h"
#include "vellum/registry.h"

namespace moon::engine {

using namespace script_types;

namespace {
// Constants of an enumeration module, in value order.
void enumeration(vellum::Registry& r, std::string_view path, std::initializer_list<const char*> names) {
    // The names become constants of one module, and scripts exchange the matching integers with
    // the int properties bound below.
    auto m = r.defineModule(path);
    // Numbering starts at 0 and has no gaps, so a list must name the C++ enumerators in order: for
    // Image.Type, "Simple" is 0 and "Filled" is 3. Leaving out or moving a name shifts the names
    // after it to wrong values.
    int v = 0;
    for (const char* n : names) m.constant(n, v++);
}
}  // namespace

// Each control is registered next to the event classes and enumerations that belong to it, whose
// paths are nested under the control's path. State that the control must react to is written
// through its setter, and plain settings are bound as variables. Enumerations cross to scripts as
// int. Events are handed out by address, so a script works on the control's own event object and
// not on a copy.
void bindUiToolkit(vellum::Registry& r) {
    // type and fillMethod are cast between int and their enumerations here, which ties them to the
    // constant lists that follow. fillAmount goes through setFillAmount, so a script write takes
    // the same route as engine code that calls the setter.
    r.defineClass<Image, Graphic>("Engine.UI.Image")
        .variable("sprite", &Image::sprite)
        .property("type", [](const Image& i) { return int(i.type); }, [](Image& i, int t) { i.type = Image::Type(t); })
        .property("fillMethod", [](const Image& i) { return int(i.fillMethod); },
                  [](Image& i, int m) { i.fillMethod = Image::FillMethod(m); })
        .property("fillAmount", [](const Image& i) { return i.fillAmount(); }, [](Image& i, float f) { i.setFillAmount(f); })
        .variable("preserveAspect", &Image::preserveAspect);
    enumeration(r, "Engine.UI.Image.Type", {"Simple", "Sliced", "Tiled", "Filled"});
    enumeration(r, "Engine.UI.Image.FillMethod", {"Horizontal", "Vertical", "Radial90", "Radial180", "Radial360"});
    r.defineClass<RawImage, Graphic>("Engine.UI.RawImage")
        .variable("texture", &RawImage::texture)
        .variable("uvRect", &RawImage::uvRect);
    // The preferred sizes are computed by calls on the text at each read and have no setter.
    r.defineClass<Text, Graphic>("Engine.UI.Text")
        .variable("text", &Text::text)
        .variable("fontSize", &Text::fontSize)
        .variable("font", &Text::font)
        .variable("supportRichText", &Text::supportRichText)
        .property("preferredWidth", [](const Text& t) { return t.preferredWidth(); })
        .property("preferredHeight", [](const Text& t) { return t.preferredHeight(); });

    // onClick takes a non-const Button because it returns the address of a member that listeners
    // will change.
    r.defineClass<Button>("Engine.UI.Button")
        .variable("interactable", &Button::interactable)
        .property("onClick", [](Button& b) { return &b.onClick; })
        .method("Press", [](Button& b) { b.Press(); });
    // The template arguments are the listener's callback type, the event class and then the types
    // of the event's arguments; a click carries none, so the list ends early.
    bindEventAs<ActionNone, ButtonClickedEvent>(r, "Engine.UI.Button.ButtonClickedEvent");
    // isOn is a property and not a variable so that a script's write runs setIsOn instead of
    // changing a field behind the toggle's back.
    r.defineClass<Toggle>("Engine.UI.Toggle")
        .variable("interactable", &Toggle::interactable)
        .property("isOn", [](const Toggle& t) { return t.isOn(); }, [](Toggle& t, bool on) { t.setIsOn(on); })
        .property("onValueChanged", [](Toggle& t) { return &t.onValueChanged; })
        .method("Press", [](Toggle& t) { t.Press(); });
    // The trailing bool is the argument that listeners receive, matching ActionBool.
    bindEventAs<ActionBool, ToggleEvent, bool>(r, "Engine.UI.Toggle.ToggleEvent");
    // The options list itself is not exposed. Scripts change it through AddOptions, AddOption and
    // ClearOptions, and read it through optionCount and GetOption.
    r.defineClass<Dropdown>("Engine.UI.Dropdown")
        .property("value", [](const Dropdown& d) { return d.value(); }, [](Dropdown& d, int v) { d.setValue(v); })
        .property("optionCount", [](const Dropdown& d) { return int(d.options.size()); })
        .property("captionText", [](const Dropdown& d) { return d.captionText(); })
        .property("onValueChanged", [](Dropdown& d) { return &d.onValueChanged; })
        .method("AddOptions", [](Dropdown& d, std::vector<std::string> texts) { d.AddOptions(texts); })
        .method("AddOption", [](Dropdown& d, std::shared_ptr<OptionData> o) {
            // A null option is dropped, so this path adds no empty entry to the list. The pointer
            // is shared: a later change to the option's text by the script is a change to the same
            // object that the dropdown holds.
            if (o) d.options.push_back(std::move(o));
        })
        .method("GetOption", [](const Dropdown& d, int i) {
            // Indexes start at 0. With three options, 2 gives the last one, while -1 and 3 give
            // null instead of reading outside the vector. The sign is tested before the cast to
            // size_t, which would turn -1 into a huge index.
            return i >= 0 && i < int(d.options.size()) ? d.options[size_t(i)] : nullptr;
        })
        .method("ClearOptions", [](Dropdown& d) { d.ClearOptions(); });
    // Scripts can create options themselves through New, fill in text and image, and then pass
    // them to AddOption.
    r.defineClass<OptionData>("Engine.UI.Dropdown.OptionData")
        .constructor("New")
        .variable("text", &OptionData::text)
        .variable("image", &OptionData::image);
    bindEventAs<ActionInt, DropdownEvent, int>(r, "Engine.UI.Dropdown.DropdownEvent");

    // The validator is stored as a plain function, so the getter wraps it in vellum::Callback with
    // the ValidateInput signature and the setter takes the function back out through fn. The
    // callback type is registered on the same class under the name OnValidateInput.
    r.defineClass<InputField>("Engine.UI.InputField")
        .variable("text", &InputField::text)
        .variable("characterLimit", &InputField::characterLimit)
        .property("contentType", [](const InputField& f) { return int(f.contentType); },
                  [](InputField& f, int t) { f.contentType = InputField::ContentType(t); })
        .property("onValidateInput", [](const InputField& f) { return vellum::Callback<ValidateInput>(f.onValidateInput); },
                  [](InputField& f, vellum::Callback<ValidateInput> v) { f.onValidateInput = v.fn; })
        .property("onValueChanged", [](InputField& f) { return &f.onValueChanged; })
        .property("onEndEdit", [](InputField& f) { return &f.onEndEdit; })
        .method("Append", [](InputField& f, const std::string& typed) { f.Append(typed); })
        .method("Submit", [](InputField& f) { f.Submit(); })
        .callback<ValidateInput>("OnValidateInput");
    // SubmitEvent and OnChangeEvent share the ActionText listener type and differ only in the
    // event class, so a listener written for one also fits the other.
    bindEventAs<ActionText, SubmitEvent, std::string>(r, "Engine.UI.InputField.SubmitEvent");
    bindEventAs<ActionText, OnChangeEvent, std::string>(r, "Engine.UI.InputField.OnChangeEvent");
    // The order must match InputField::ContentType, since contentType casts the int directly: a
    // script that assigns Pin writes 4.
    enumeration(r, "Engine.UI.InputField.ContentType", {"Standard", "IntegerNumber", "DecimalNumber", "Alphanumeric", "Pin"});

    // Both axes of the scroll position are read and written together as one Vector2; changing a
    // single axis means reading the pair, altering it and writing it back.
    r.defineClass<ScrollRect>("Engine.UI.ScrollRect")
        .variable("horizontal", &ScrollRect::horizontal)
        .variable("vertical", &ScrollRect::vertical)
        .property("normalizedPosition", [](const ScrollRect& s) { return s.normalizedPosition(); },
                  [](ScrollRect& s, Vector2 p) { s.setNormalizedPosition(p); })
        .property("onValueChanged", [](ScrollRect& s) { return &s.onValueChanged; });
    bindEventAs<ActionVector2, ScrollRectEvent, Vector2>(r, "Engine.UI.ScrollRect.ScrollRectEvent");
    // value can be written through setValue, but normalizedValue can only be read, so a script
    // moves the slider in units of its own range.
    r.defineClass<Slider>("Engine.UI.Slider")
        .variable("minValue", &Slider::minValue)
        .variable("maxValue", &Slider::maxValue)
        .variable("wholeNumbers", &Slider::wholeNumbers)
        .property("value", [](const Slider& s) { return s.value(); }, [](Slider& s, float v) { s.setValue(v); })
        .property("normalizedValue", [](const Slider& s) { return s.normalizedValue(); })
        .property("onValueChanged", [](Slider& s) { return &s.onValueChanged; });
    bindEventAs<ActionFloat, SliderEvent, float>(r, "Engine.UI.Slider.SliderEvent");
    // Like the slider's, value goes through a setter, and the change event passes a float to an
    // ActionFloat listener.
    r.defineClass<Scrollbar>("Engine.UI.Scrollbar")
        .variable("size", &Scrollbar::size)
        .variable("numberOfSteps", &Scrollbar::numberOfSteps)
        .property("value", [](const Scrollbar& s) { return s.value(); }, [](Scrollbar& s, float v) { s.setValue(v); })
        .property("onValueChanged", [](Scrollbar& s) { return &s.onValueChanged; });
    bindEventAs<ActionFloat, ScrollEvent, float>(r, "Engine.UI.Scrollbar.ScrollEvent");

    r.defineClass<Mask>("Engine.UI.Mask")
        .variable("showMaskGraphic", &Mask::showMaskGraphic)
        .method("IsRaycastLocationValid", [](const Mask& m, Vector2 p) { return m.IsRaycastLocationValid(p); });
    // Binds the members that the three layout groups have in common. The pointer parameter only
    // lets the compiler deduce G; its value is unused, which is why the callers can pass null.
    auto group = [&r]<typename G>(std::string_view path, G*) {
        return r.defineClass<G>(path)
            .variable("paddingLeft", &G::paddingLeft)
            .variable("paddingTop", &G::paddingTop)
            .variable("spacing", &G::spacing)
            .method("SetLayout", [](G& g) { return g.SetLayout(); });
    };
    group("Engine.UI.HorizontalLayoutGroup", static_cast<HorizontalLayoutGroup*>(nullptr));
    group("Engine.UI.VerticalLayoutGroup", static_cast<VerticalLayoutGroup*>(nullptr));
    // The helper returns the class builder, so the two grid settings can be chained onto the
    // shared members.
    group("Engine.UI.GridLayoutGroup", static_cast<GridLayoutGroup*>(nullptr))
        .variable("cellSize", &GridLayoutGroup::cellSize)
        .variable("constraintCount", &GridLayoutGroup::constraintCount);
    using E = LayoutElement;
    r.defineClass<E>("Engine.UI.LayoutElement")
        .variable("minWidth", &E::minWidth)
        .variable("minHeight", &E::minHeight)
        .variable("preferredWidth", &E::preferredWidth)
        .variable("preferredHeight", &E::preferredHeight)
        .variable("flexibleWidth", &E::flexibleWidth)
        .variable("flexibleHeight", &E::flexibleHeight)
        .variable("ignoreLayout", &E::ignoreLayout);
    // onLayoutReapplied is wrapped and unwrapped like the input field's validator, here with the
    // LayoutReapply signature that is registered below as ReapplyCallback.
    r.defineClass<ContentSizeFitter>("Engine.UI.ContentSizeFitter")
        .variable("fitWidth", &ContentSizeFitter::fitWidth)
        .variable("fitHeight", &ContentSizeFitter::fitHeight)
        .variable("preferredWidth", &ContentSizeFitter::preferredWidth)
        .variable("preferredHeight", &ContentSizeFitter::preferredHeight)
        .property("onLayoutReapplied",
                  [](const ContentSizeFitter& f) { return vellum::Callback<LayoutReapply>(f.onLayoutReapplied); },
                  [](ContentSizeFitter& f, vellum::Callback<LayoutReapply> v) { f.onLayoutReapplied = v.fn; })
        .method("SetLayout", [](ContentSizeFitter& f) { return f.SetLayout(); })
        .callback<LayoutReapply>("ReapplyCallback");
    // The two inputs are writable, while scaleFactor is a result and can only be read.
    r.defineClass<CanvasScaler>("Engine.UI.CanvasScaler")
        .variable("referenceResolution", &CanvasScaler::referenceResolution)
        .variable("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .property("scaleFactor", [](const CanvasScaler& s) { return s.scaleFactor(); });
    r.defineClass<Shadow>("Engine.UI.Shadow")
        .variable("effectDistance", &Shadow::effectDistance)
        .variable("useGraphicAlpha", &Shadow::useGraphicAlpha);
    // Adds nothing beyond Shadow: distance and alpha use are bound once, on the base class.
    r.defineClass<Outline, Shadow>("Engine.UI.Outline");
}

}  // namespace moon::engine
