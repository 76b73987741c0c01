// Value ranges and change announcements of the controls.
#include "engine/ui/selectables.h"

#include <algorithm>
#include <cmath>

namespace moon::engine {

// Keeps control values in range and announces changes. A setter adjusts the value, returns if it
// equals the stored one, stores it and only then invokes the event, so a listener reading the
// control sees the new value. Presses require an interactable, enabled control; setters do not.
void Button::Press() {
    if (interactable && enabled()) onClick.Invoke();
}

void Toggle::setIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    onValueChanged.Invoke(on);
}

void Toggle::Press() {
    if (interactable && enabled()) setIsOn(!isOn_);
}

void Dropdown::setValue(int v) {
    int top = std::max(0, int(options.size()) - 1);
    v = std::clamp(v, 0, top);
    if (v == value_) return;
    value_ = v;
    onValueChanged.Invoke(v);
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const auto& t : texts) options.push_back(std::make_shared<OptionData>(OptionData{t, ""}));
}

void Dropdown::ClearOptions() {
    options.clear();
    // Goes back to 0 without invoking onValueChanged.
    value_ = 0;
}

std::string Dropdown::captionText() const {
    return value_ < int(options.size()) && options[size_t(value_)] ? options[size_t(value_)]->text : std::string();
}

void Slider::setValue(float v) {
    // NaN never equals the stored value, so it would pass the change test every time.
    if (std::isnan(v)) return;
    // Allows minValue above maxValue, which clamp itself does not.
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    if (v == value_) return;
    value_ = v;
    onValueChanged.Invoke(v);
}

float Slider::normalizedValue() const {
    return maxValue == minValue ? 0.0f : (value_ - minValue) / (maxValue - minValue);
}

void Scrollbar::setValue(float v) {
    if (std::isnan(v)) return;
    v = std::clamp(v, 0.0f, 1.0f);
    // With 5 steps, 0.6 * 4 = 2.4 rounds to 2, giving 0.5.
    if (numberOfSteps > 1) v = std::round(v * float(numberOfSteps - 1)) / float(numberOfSteps - 1);
    if (v == value_) return;
    value_ = v;
    onValueChanged.Invoke(v);
}

void ScrollRect::setNormalizedPosition(Vector2 p) {
    Vector2 next = position_;
    // A NaN on one axis leaves the other free to move.
    if (horizontal && !std::isnan(p.x)) next.x = std::clamp(p.x, 0.0f, 1.0f);
    if (vertical && !std::isnan(p.y)) next.y = std::clamp(p.y, 0.0f, 1.0f);
    if (next == position_) return;
    position_ = next;
    onValueChanged.Invoke(next);
}

}  // namespace moon::engine
