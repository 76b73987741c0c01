// The immediate-mode GUI: controls are declared anew in every pass, and the call that declares
// a control also answers what the user did to it.
//
// PASSES. The player loop runs one pass per frame around the OnGUI phase: beginPass, every
// component's OnGUI, endPass. Controls exist only inside a window's content function, except
// Label(rect, text), which places a label at a fixed place on the screen, outside any window
// (it takes no pointer input).
//
//     void OnGUI() override {
//         rect_ = Gui::Window(0, rect_, [&](int) {
//             Gui::DragWindow({0, 0, 10000, 20});          // the top strip drags the window
//             if (Gui::Button("FPS:30", {Gui::Width(80), Gui::Height(30)})) expand();
//         }, "DEBUGGER");                                   // keep the rect it returns
//     }
//
// COORDINATES. GUI rectangles have their origin at the top-left corner of the screen, y down,
// in pixels. The pointer (Input) is y up; the GUI turns it over with the screen height.
//
// LAYOUT. Inside a window, controls stack top to bottom; BeginHorizontal / EndHorizontal puts
// them side by side, BeginVertical / EndVertical stacks them again. Metrics (fixed, so trees are
// the same on every machine):
//   - a window's content starts kTitleHeight below its top and kPadding in from its sides;
//   - siblings are kSpacing apart; a group in the "box" style (either spelling, "Box" or
//     "box") is padded by kPadding on every side;
//   - labels, toggles, text fields and buttons are kLineHeight high unless Height() is given;
//   - text measures kNarrowWidth per code point, kWideWidth for wide (CJK, full-width) code
//     points; rich-text tags ("<b>", "</b>", "<color=NAME>", "</color>") measure nothing;
//   - in a horizontal group, buttons, text fields, groups and FlexibleSpace without a fixed
//     width share what labels, toggles and fixed widths leave, in equal parts (never below
//     their own text's width); in a vertical group every control is as wide as the group;
//   - a scroll view is as high as Height() says (else its content), its content as wide as the
//     view less kScrollBarWidth, and shifted up by the scroll position;
//   - Space(pixels) is empty room: that high in a vertical stack, that wide in a horizontal group.
//
// INTERACTION. Pointer events of the frame (Input::eventsThisFrame) are replayed at beginPass,
// in order, against the rectangles of the previous pass; the control under the pointer is the
// innermost one whose rectangle, and every enclosing window and scroll view, holds the point.
//   - Button and Toggle act on a release over the control the press was on: Button returns true
//     in that pass, Toggle returns the flipped value.
//   - A press on a window's drag strip drags the window: every later move (and the release)
//     moves it by the pointer's travel; Window returns the moved rectangle.
//   - Scrolling over a scroll view moves its position by kScrollStep pixels per unit (up scrolls
//     toward the top), kept within the content; BeginScrollView returns the new position.
//   - A press on a text field focuses it; typed text goes to the focused field ("\b" removes the
//     last code point), and TextField returns the new text. A press elsewhere removes the focus.
// Controls are matched between passes by the order they are declared in. A long list may declare
// only the rows in view and stand in for the others with Space and skipControls, which counts
// controls as declared without recording them, so every control keeps its number.
//
// RECORDING. Each pass records a widget tree: kind, id (a window's own id, else the control's
// declaration number), rectangle, text with its tags kept, content colour, style, on/off and
// scroll position. tree() is the last finished pass; dumpTree() writes it as indented text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace moon::engine {

enum class GuiKind : uint8_t { Root, Window, DragStrip, Button, Label, Toggle, TextField, ScrollView, Horizontal, Vertical, FlexibleSpace, Space };

std::string_view guiKindName(GuiKind kind);

struct GuiNode {
    GuiKind kind = GuiKind::Root;
    int id = 0;
    Rect rect;  // top-left origin, y down
    std::string text;
    Color color;
    std::string style;
    bool on = false;
    Vector2 scroll;
    float fixedWidth = -1, fixedHeight = -1;  // from Width() / Height(); -1 when not given
    float contentHeight = 0;                  // scroll views: height of what they hold
    std::vector<GuiNode> children;
};

struct GuiOption {
    bool width;
    float value;
};

class Gui {
public:
    static constexpr float kTitleHeight = 20;
    static constexpr float kPadding = 4;
    static constexpr float kSpacing = 4;
    static constexpr float kLineHeight = 20;
    static constexpr float kNarrowWidth = 8;
    static constexpr float kWideWidth = 16;
    static constexpr float kScrollBarWidth = 16;
    static constexpr float kScrollStep = 20;

    // The named colours.
    static constexpr Color kWhite{1, 1, 1, 1};
    static constexpr Color kGray{0.5f, 0.5f, 0.5f, 1};
    static constexpr Color kYellow{1, 0.92f, 0.016f, 1};
    static constexpr Color kRed{1, 0, 0, 1};
    // The colour of the text of controls declared from now on (white at each pass's start).
    static void setContentColor(Color color);
    static Color contentColor();

    static GuiOption Width(float w) { return {true, w}; }
    static GuiOption Height(float h) { return {false, h}; }
    using Options = std::initializer_list<GuiOption>;

    // A window: content(id) declares its controls. Returns rect, moved when it was dragged.
    static Rect Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view title);
    // Inside a window's content: the strip, relative to the window, that drags it.
    static void DragWindow(Rect strip);

    static bool Button(std::string_view text, Options options = {});
    static void Label(std::string_view text, Options options = {});
    static void Label(Rect rect, std::string_view text);
    static bool Toggle(bool value, std::string_view text, Options options = {});
    static std::string TextField(std::string_view text, Options options = {});
    static Vector2 BeginScrollView(Vector2 position, std::string_view style, Options options = {});
    static void EndScrollView();
    static void BeginHorizontal(std::string_view style = {}, Options options = {});
    static void EndHorizontal();
    static void BeginVertical(std::string_view style = {}, Options options = {});
    static void EndVertical();
    static void FlexibleSpace();
    static void Space(float pixels);
    // Counts n controls as declared (n <= 0 counts none); nothing is recorded for them.
    static void skipControls(int n);

    // Pass control, for the player loop (and tests that drive the GUI without one).
    static void beginPass();
    static void endPass();
    // Forgets the last tree, drags, focus and presses.
    static void reset();

    static const GuiNode& tree();
    static std::string dumpTree();
    static std::string dump(const GuiNode& node);
    // The name of a named colour ("white", ...), else "#RRGGBBAA".
    static std::string colorName(Color color);
    // Width of a text under the metrics above.
    static float textWidth(std::string_view text);
};

}  // namespace moon::engine
