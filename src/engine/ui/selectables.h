// The UI toolkit's controls: buttons, toggles, drop-downs, sliders, scroll bars and scroll views.
// Each keeps its value within its range and announces a change through its event (a value set
// to what it already is announces nothing). Controls that are not interactable ignore presses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui/ui_events.h"

namespace moon::engine {

class Button : public Behaviour {
public:
    bool interactable = true;
    ButtonClickedEvent onClick;
    // A click: onClick runs when interactable.
    void Press();
};

class Toggle : public Behaviour {
public:
    bool interactable = true;
    ToggleEvent onValueChanged;
    bool isOn() const { return isOn_; }
    void setIsOn(bool on);
    void Press();  // flips isOn when interactable

private:
    bool isOn_ = false;
};

struct OptionData {
    std::string text;
    std::string image;  // sprite name
};

class Dropdown : public Behaviour {
public:
    DropdownEvent onValueChanged;
    std::vector<std::shared_ptr<OptionData>> options;
    int value() const { return value_; }
    // Clamped to the options (0 when there are none).
    void setValue(int v);
    void AddOptions(const std::vector<std::string>& texts);
    void ClearOptions();
    std::string captionText() const;

private:
    int value_ = 0;
};

class Slider : public Behaviour {
public:
    SliderEvent onValueChanged;
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    float value() const { return value_; }
    void setValue(float v);  // clamped to min..max, rounded when wholeNumbers
    float normalizedValue() const;

private:
    float value_ = 0;
};

class Scrollbar : public Behaviour {
public:
    ScrollEvent onValueChanged;
    float size = 0.2f;       // the handle's share of the track, 0..1
    int numberOfSteps = 0;   // 0: continuous
    float value() const { return value_; }
    void setValue(float v);  // clamped to 0..1, snapped to the steps

private:
    float value_ = 0;
};

class ScrollRect : public Behaviour {
public:
    ScrollRectEvent onValueChanged;
    bool horizontal = true;
    bool vertical = true;
    Vector2 normalizedPosition() const { return position_; }
    // Clamped to 0..1 per axis; an axis that does not scroll stays where it is.
    void setNormalizedPosition(Vector2 p);

private:
    Vector2 position_{0, 1};
};

}  // namespace moon::engine
