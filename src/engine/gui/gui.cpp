// The immediate-mode GUI: the pass's recorder, the replay of the frame's pointer events against
// the last pass, the layout at the end of a pass and the tree's text dump.
#include "engine/gui/gui.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/input.h"
#include "engine/screen.h"
#include "engine/utf8_text.h"

namespace moon::engine {
namespace {

// Records the controls of a pass as a tree, lays the tree out when the pass ends, and uses it to
// find what the next frame's pointer events hit. beginPass replays the events against the last
// tree and stores the outcomes by number; controls pick up their outcome while they are being
// declared, and endPass turns the new tree into the last one. Numbers follow the order of
// declaration, so a click reaches its control only if the passes declare their controls in the
// same order. Everything lives in one shared state, and calls must run as beginPass, windows with
// their content, endPass.
struct GuiState {
    GuiNode last;
    GuiNode current;
    std::vector<GuiNode*> stack;
    int nextId = 0;
    Color color = Gui::kWhite;
    // What the frame's events did, keyed by control number (windows by their own id).
    std::set<int> clicked;
    // Distance each window was dragged this frame; Window takes its entry out when it applies it.
    std::map<int, Vector2> windowMoves;
    std::map<int, float> scrollMoves;
    // A view's content is measured after its Begin call has returned, so the limit for this pass
    // has to come from the pass before.
    std::map<int, float> scrollExtent;  // from the last pass: how far each view can scroll
    std::string typed;
    // Carried across frames.
    int pressed = -1;
    // Number of the text field that receives typed text, -1 for none; a press anywhere else clears
    // it.
    int focused = -1;
    int draggedWindow = -1;
    Vector2 dragFrom;
    Vector2 pointer;  // where the pointer was last seen, in GUI space
    // The child lists of the tree before the last one, emptied with their room kept. A pass
    // takes them for its own lists, so one shaped like the pass before grows none.
    std::vector<std::vector<GuiNode>> spare;
};

GuiState& gs() {
    static GuiState s;
    return s;
}

bool isBox(std::string_view style) { return style == "Box" || style == "box"; }

bool isGroup(GuiKind k) { return k == GuiKind::Horizontal || k == GuiKind::Vertical || k == GuiKind::ScrollView; }

bool holds(const Rect& r, Vector2 p) { return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height; }

struct Hit {
    const GuiNode* node = nullptr;
    const GuiNode* scrollView = nullptr;
    int window = -1;
};

// Walks the children from last to first, so of two that overlap the later one wins. The first
// child holding the point settles the search, even if nothing inside it is hit; the group itself
// is then the result. Children are tried only inside their group's rectangle, so content scrolled
// out of a view cannot be hit. Nested views overwrite scrollView, which leaves the innermost.
void hitIn(const GuiNode& n, Vector2 p, Hit& hit) {
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
        const GuiNode& c = *it;
        if (!holds(c.rect, p)) continue;
        if (c.kind == GuiKind::ScrollView) hit.scrollView = &c;
        hit.node = &c;
        if (isGroup(c.kind)) hitIn(c, p, hit);
        return;
    }
}

// Windows declared later lie on top, and the topmost one under the point hides those below it.
// Placed labels are passed over. A drag strip beats the controls it covers, because the controls
// are searched only when no strip holds the point.
Hit hitTest(const GuiNode& root, Vector2 p) {
    Hit hit;
    for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) {
        const GuiNode& w = *it;
        if (w.kind != GuiKind::Window || !holds(w.rect, p)) continue;  // a drag strip wider than its window ends at the window
        hit.window = w.id;
        hit.node = &w;
        for (const GuiNode& c : w.children)
            if (c.kind == GuiKind::DragStrip && holds(c.rect, p)) hit.node = &c;
        if (hit.node == &w) hitIn(w, p, hit);
        return hit;
    }
    return hit;
}

void replayEvents(GuiState& s) {
    const float h = float(Screen::height());
    for (const InputEvent& e : Input::eventsThisFrame()) {
        // Input counts y from the bottom and the GUI from the top: on a screen 600 high, an event
        // at y 580 is at 20 here.
        Vector2 p{e.x, h - e.y};
        auto moveDrag = [&] {
            if (s.draggedWindow < 0) return;
            // Adds just the step since the last event and moves the reference point along, so
            // several moves in one frame sum up: 10 to 14 to 20 gives 4 + 6 = 10.
            s.windowMoves[s.draggedWindow] = s.windowMoves[s.draggedWindow] + (p - s.dragFrom);
            s.dragFrom = p;
        };
        if (e.action == InputAction::Down || e.action == InputAction::Move || e.action == InputAction::Up) s.pointer = p;
        switch (e.action) {
            case InputAction::Down: {
                // The rectangles are those of the last pass for the whole replay; a window dragged
                // by an earlier event of this frame is still found at its old place.
                Hit hit = hitTest(s.last, p);
                // Window ids and control numbers are apart: a window itself is never pressed.
                s.pressed = hit.node && hit.node->kind != GuiKind::Window ? hit.node->id : -1;
                s.focused = hit.node && hit.node->kind == GuiKind::TextField ? hit.node->id : -1;
                if (hit.node && hit.node->kind == GuiKind::DragStrip) {
                    s.draggedWindow = hit.window;
                    s.dragFrom = p;
                }
                break;
            }
            case InputAction::Move: moveDrag(); break;
            case InputAction::Up: {
                // The release may lie further on than the last move, so that distance is added
                // before the drag ends.
                moveDrag();
                s.draggedWindow = -1;
                Hit hit = hitTest(s.last, p);
                // A click needs press and release on the same control number. The two may fall in
                // different frames, with another tree in between, which is why numbers are
                // compared and not nodes.
                if (hit.node && hit.node->kind != GuiKind::Window && hit.node->id == s.pressed &&
                    (hit.node->kind == GuiKind::Button || hit.node->kind == GuiKind::Toggle))
                    s.clicked.insert(s.pressed);
                s.pressed = -1;
                break;
            }
            case InputAction::Scroll: {
                // For a scroll event e.y is the wheel's amount and not a place, so the pointer's
                // last seen position decides which view moves. A positive amount lowers the
                // offset, towards the top of the content.
                Hit hit = hitTest(s.last, s.pointer);
                if (hit.scrollView) s.scrollMoves[hit.scrollView->id] -= e.y * Gui::kScrollStep;
                break;
            }
            case InputAction::Text: s.typed += e.text; break;
        }
    }
}

// A new node at the end of parent's children. A list's first child brings it a spare list.
GuiNode& append(GuiState& s, GuiNode& parent) {
    // Zero capacity means the list never had room of its own; one that has room keeps it. The
    // returned reference holds until the next append to the same parent, which may move the nodes.
    if (parent.children.capacity() == 0 && !s.spare.empty()) {
        parent.children = std::move(s.spare.back());
        s.spare.pop_back();
    }
    return parent.children.emplace_back();
}

// Moves the child lists of a tree that is done with to the spare lists, the last and deepest
// first: taken from the back, they come in the order a pass of the same shape asks for them.
void recycle(GuiNode& n, std::vector<std::vector<GuiNode>>& spare) {
    if (n.children.capacity() == 0) return;
    // Children go first, since clearing the list destroys them along with any lists they still
    // own. For a root with windows A and B the spares end up as B, A, root, and are taken from the
    // back as root, A, B.
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) recycle(*it, spare);
    n.children.clear();
    spare.push_back(std::move(n.children));
}

GuiNode& open() {
    auto& s = gs();
    // The stack holds the root, then the window, then the open groups, so a depth below 2 means no
    // window is open. Its pointers stay valid because only the innermost open node gets new
    // children; the lists that hold the open nodes themselves do not grow meanwhile.
    if (s.stack.size() < 2) throw std::logic_error("GUI controls are declared inside a window's content");
    return *s.stack.back();
}

// Groups, spaces and drag strips take a number here just as buttons do, so adding or leaving out
// any of them shifts the numbers of what follows.
GuiNode& add(GuiKind kind, std::string_view text, Gui::Options options) {
    auto& s = gs();
    GuiNode& n = append(s, open());
    n.kind = kind;
    n.id = s.nextId++;
    n.text = text;
    n.color = s.color;
    // Negative sizes become 0, because a negative fixed size stands for "not set" in the layout.
    for (const GuiOption& o : options) (o.width ? n.fixedWidth : n.fixedHeight) = std::max(0.f, o.value);
    return n;
}

void close(GuiKind kind, const char* what) {
    auto& s = gs();
    // Depth 3 is the root, a window and one group, so an unmatched End can never pop the window
    // itself. The kind must match too: EndVertical inside an open horizontal group throws.
    if (s.stack.size() < 3 || s.stack.back()->kind != kind)
        throw std::logic_error(fmt::format("GUI {} without its Begin", what));
    s.stack.pop_back();
}

// Layout.

float naturalWidth(const GuiNode& n) {
    // A fixed width wins over the content, even when it is 0.
    if (n.fixedWidth >= 0) return n.fixedWidth;
    const float pad = isBox(n.style) ? 2 * Gui::kPadding : 0;
    switch (n.kind) {
        case GuiKind::Label: return Gui::textWidth(n.text);
        case GuiKind::Button:
        case GuiKind::TextField: return Gui::textWidth(n.text) + 2 * Gui::kPadding;
        case GuiKind::Toggle: return Gui::kLineHeight + (n.text.empty() ? 0 : Gui::kSpacing + Gui::textWidth(n.text));
        case GuiKind::Horizontal: {
            float w = 0;
            for (auto& c : n.children) w += naturalWidth(c);
            // Gaps lie between children, so three children have two; the test for an empty list
            // keeps the unsigned size from wrapping.
            if (!n.children.empty()) w += Gui::kSpacing * float(n.children.size() - 1);
            return w + pad;
        }
        case GuiKind::Vertical:
        case GuiKind::ScrollView: {
            float w = 0;
            for (auto& c : n.children) w = std::max(w, naturalWidth(c));
            return w + pad + (n.kind == GuiKind::ScrollView ? Gui::kScrollBarWidth : 0);
        }
        default: return 0;
    }
}

// Tells which children of a row share its leftover width. Labels, toggles and spaces keep their
// natural width, as does anything with a fixed one.
bool stretches(const GuiNode& n) {
    if (n.fixedWidth >= 0) return false;
    return n.kind == GuiKind::Button || n.kind == GuiKind::TextField || n.kind == GuiKind::FlexibleSpace || isGroup(n.kind);
}

float layout(GuiNode& n, float x, float y, float w);

// Places children one below the other and returns the height they take. Every child adds a gap
// after itself and the last one is taken off again, so heights a and b give a + gap + b, and no
// children give 0. A flexible space has no height of its own here but still brings its gap.
float stackVertically(std::vector<GuiNode>& children, float x, float y, float w) {
    float cy = y;
    bool any = false;
    for (auto& c : children) {
        if (c.kind == GuiKind::DragStrip) continue;  // placed by its window
        float cw = c.fixedWidth >= 0 ? c.fixedWidth : w;
        cy += layout(c, x, cy, cw) + Gui::kSpacing;
        any = true;
    }
    return any ? cy - y - Gui::kSpacing : 0;
}

// Gives a node its rectangle in GUI space and returns its height. Widths come down from the
// parent, while heights come up from the children, so a group knows its height only after its
// children are placed.
float layout(GuiNode& n, float x, float y, float w) {
    const float pad = isBox(n.style) ? Gui::kPadding : 0;
    float h = 0;
    switch (n.kind) {
        case GuiKind::Vertical: h = stackVertically(n.children, x + pad, y + pad, w - 2 * pad) + 2 * pad; break;
        case GuiKind::ScrollView: {
            // Children are placed as if the view were shifted up by the scroll offset, so their
            // rectangles are where they appear and hit tests need no correction. The scroll bar's
            // width is always set aside, and scroll.x does not move anything.
            n.contentHeight = stackVertically(n.children, x + pad, y + pad - n.scroll.y, w - 2 * pad - Gui::kScrollBarWidth);
            h = n.contentHeight + 2 * pad;
            break;
        }
        case GuiKind::Horizontal: {
            float fixed = 0;
            int shares = 0;
            for (auto& c : n.children) {
                if (stretches(c)) ++shares;
                else fixed += naturalWidth(c);
            }
            // What is left after gaps and unstretched children is split evenly: 300 inside with
            // 100 fixed and two stretching children gives 100 each.
            float inner = w - 2 * pad - (n.children.empty() ? 0 : Gui::kSpacing * float(n.children.size() - 1));
            float share = shares ? std::max(0.f, (inner - fixed) / float(shares)) : 0;
            float cx = x + pad, tallest = 0;
            for (auto& c : n.children) {
                // A stretching child never gets less than its natural width. The others are not
                // narrowed to make up for it, so a crowded row can run past its own width.
                float cw = stretches(c) ? std::max(c.kind == GuiKind::FlexibleSpace ? 0.f : naturalWidth(c), share) : naturalWidth(c);
                tallest = std::max(tallest, layout(c, cx, y + pad, cw));
                cx += cw + Gui::kSpacing;
            }
            h = tallest + 2 * pad;
            break;
        }
        case GuiKind::FlexibleSpace: h = 0; break;
        default: h = Gui::kLineHeight; break;
    }
    // Applied after the children are placed, so a fixed height changes the group's rectangle but
    // not theirs. This is how a scroll view becomes shorter than its content.
    if (n.fixedHeight >= 0) h = n.fixedHeight;
    n.rect = {x, y, w, h};
    return h;
}

void collectExtents(const GuiNode& n, std::map<int, float>& out) {
    // How far the view can scroll: content 500 high in a view of 200 without a box gives 300, and
    // content that fits gives 0.
    if (n.kind == GuiKind::ScrollView) out[n.id] = std::max(0.f, n.contentHeight + (isBox(n.style) ? 2 * Gui::kPadding : 0) - n.rect.height);
    for (auto& c : n.children) collectExtents(c, out);
}

std::string number(float v) { return fmt::format("{}", v); }

// Keeps a node on one line of the dump. The bytes are read as unsigned, so those of UTF-8
// sequences are not mistaken for control characters and pass through unchanged.
void escapeInto(std::string& out, std::string_view text) {
    for (unsigned char ch : text) {
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (ch < 0x20 || ch == 0x7f) out += fmt::format("\\x{:02x}", ch);
                else out += char(ch);
        }
    }
}

void dumpInto(std::string& out, const GuiNode& n, int depth) {
    out.append(size_t(depth) * 2, ' ');
    out += fmt::format("{} {} [{},{} {}x{}]", guiKindName(n.kind), n.id, number(n.rect.x), number(n.rect.y),
                       number(n.rect.width), number(n.rect.height));
    const bool texty = n.kind == GuiKind::Button || n.kind == GuiKind::Label || n.kind == GuiKind::Toggle ||
                       n.kind == GuiKind::TextField;
    if (texty || n.kind == GuiKind::Window) {
        out += " \"";
        escapeInto(out, n.text);
        out += '"';
    }
    if (texty) {
        out += ' ';
        out += Gui::colorName(n.color);
    }
    if (!n.style.empty()) {
        out += " style=";
        out += n.style;
    }
    if (n.kind == GuiKind::Toggle) out += n.on ? " on" : " off";
    if (n.kind == GuiKind::ScrollView) out += fmt::format(" scroll={},{}", number(n.scroll.x), number(n.scroll.y));
    out += '\n';
    for (auto& c : n.children) dumpInto(out, c, depth + 1);
}

// Tells which code points take the wide advance, mainly East Asian ones: U+4E2D falls in the
// second range. The halfwidth forms from U+FF61 on are left out and count as narrow.
bool wide(uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Length of a rich-text tag starting at text[i], or 0.
size_t tagLength(std::string_view text, size_t i) {
    for (std::string_view t : {"<b>", "</b>", "</color>"})
        if (text.substr(i, t.size()) == t) return t.size();
    if (text.substr(i, 7) == "<color=") {
        size_t end = text.find('>', i + 7);
        // The colour must not be empty: "<color=red>" has its end at 10 and gives 11, while
        // "<color=>" gives 0 and is measured as plain text.
        if (end != std::string_view::npos && end > i + 7) return end - i + 1;
    }
    return 0;
}

}  // namespace

std::string_view guiKindName(GuiKind kind) {
    switch (kind) {
        case GuiKind::Root: return "root";
        case GuiKind::Window: return "window";
        case GuiKind::DragStrip: return "drag";
        case GuiKind::Button: return "button";
        case GuiKind::Label: return "label";
        case GuiKind::Toggle: return "toggle";
        case GuiKind::TextField: return "textfield";
        case GuiKind::ScrollView: return "scrollview";
        case GuiKind::Horizontal: return "horizontal";
        case GuiKind::Vertical: return "vertical";
        case GuiKind::FlexibleSpace: return "flexible";
        case GuiKind::Space: return "space";
    }
    return "?";
}

// Nodes copy the colour when they are declared, so a change affects later ones only. It carries
// over from window to window until the next beginPass sets it back to white.
void Gui::setContentColor(Color color) { gs().color = color; }
Color Gui::contentColor() { return gs().color; }

// Records a window, runs its content and returns the rectangle with this frame's drag applied. The
// move is used once and not remembered here, so the caller must pass the returned rectangle in the
// next pass or the window jumps back.
Rect Gui::Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view title) {
    auto& s = gs();
    if (s.stack.size() != 1) throw std::logic_error("GUI windows are declared in a pass, outside other windows");
    if (auto it = s.windowMoves.find(id); it != s.windowMoves.end()) {
        rect.x += it->second.x;
        rect.y += it->second.y;
        s.windowMoves.erase(it);
    }
    GuiNode& w = append(s, s.current);
    w.kind = GuiKind::Window;
    w.id = id;
    w.rect = rect;
    w.text = title;
    w.color = s.color;
    s.stack.push_back(&w);
    try {
        if (content) content(id);
    } catch (...) {
        // Drops the window and any group left open from the stack, so a caller that catches the
        // error can go on declaring windows in this pass. What was recorded so far stays in the
        // tree.
        s.stack.resize(1);
        throw;
    }
    // Checked before the stack is cut back, which would hide an open group, but thrown after, so
    // the pass is left in order.
    const bool balanced = s.stack.size() == 2;
    s.stack.resize(1);
    if (!balanced) throw std::logic_error(fmt::format("GUI window {} left a group open", id));
    return rect;
}

// The strip is given relative to the window, whose rectangle already includes this frame's drag.
// Its place is set here because the layout skips drag strips.
void Gui::DragWindow(Rect strip) {
    auto& s = gs();
    if (s.stack.size() != 2) throw std::logic_error("DragWindow belongs at the top of a window's content");
    const Rect& w = s.stack.back()->rect;
    GuiNode& n = add(GuiKind::DragStrip, {}, {});
    n.rect = {w.x + strip.x, w.y + strip.y, strip.width, strip.height};
}

bool Gui::Button(std::string_view text, Options options) {
    GuiNode& n = add(GuiKind::Button, text, options);
    return gs().clicked.contains(n.id);
}

void Gui::Label(std::string_view text, Options options) { add(GuiKind::Label, text, options); }

// Takes a control number like any other control, so it shifts those declared after it.
void Gui::Label(Rect rect, std::string_view text) {
    auto& s = gs();
    if (s.stack.size() != 1) throw std::logic_error("a placed label is declared in a pass, outside windows");
    GuiNode& n = append(s, s.current);
    n.kind = GuiKind::Label;
    n.id = s.nextId++;
    n.rect = rect;
    n.text = text;
    n.color = s.color;
}

bool Gui::Toggle(bool value, std::string_view text, Options options) {
    GuiNode& n = add(GuiKind::Toggle, text, options);
    n.on = value;
    // The node keeps the value passed in, so in the pass of the click the tree still shows the old
    // state; the new one appears once the caller passes it back.
    return gs().clicked.contains(n.id) ? !value : value;
}

std::string Gui::TextField(std::string_view text, Options options) {
    auto& s = gs();
    GuiNode& n = add(GuiKind::TextField, text, options);
    // The typed text goes to the focused field and is then used up. Without a focused field it is
    // dropped when the next pass begins.
    if (s.focused == n.id && !s.typed.empty()) {
        for (char c : s.typed) {
            // Text is edited at its end only. A backspace removes a whole code point: for C3 A9
            // first A9 goes, then C3. On an empty text it does nothing.
            if (c != '\b') {
                n.text += c;
                continue;
            }
            // Drop the last code point: continuation bytes, then its lead byte.
            while (!n.text.empty() && (uint8_t(n.text.back()) & 0xC0) == 0x80) n.text.pop_back();
            if (!n.text.empty()) n.text.pop_back();
        }
        s.typed.clear();
    }
    return n.text;
}

Vector2 Gui::BeginScrollView(Vector2 position, std::string_view style, Options options) {
    auto& s = gs();
    GuiNode& n = add(GuiKind::ScrollView, {}, options);
    n.style = std::string(style);
    // The wheel's step is added before the clamp, so it cannot push the offset out of range. A
    // number without an extent from the last pass has limit 0, so a view in its first pass starts
    // at the top whatever position is given.
    if (auto it = s.scrollMoves.find(n.id); it != s.scrollMoves.end()) position.y += it->second;
    float extent = 0;
    if (auto it = s.scrollExtent.find(n.id); it != s.scrollExtent.end()) extent = it->second;
    position.x = std::max(0.f, position.x);
    position.y = std::clamp(position.y, 0.f, std::max(extent, 0.f));
    n.scroll = position;
    s.stack.push_back(&n);
    return position;
}

void Gui::EndScrollView() { close(GuiKind::ScrollView, "EndScrollView"); }

void Gui::BeginHorizontal(std::string_view style, Options options) {
    GuiNode& n = add(GuiKind::Horizontal, {}, options);
    n.style = std::string(style);
    gs().stack.push_back(&n);
}

void Gui::EndHorizontal() { close(GuiKind::Horizontal, "EndHorizontal"); }

void Gui::BeginVertical(std::string_view style, Options options) {
    GuiNode& n = add(GuiKind::Vertical, {}, options);
    n.style = std::string(style);
    gs().stack.push_back(&n);
}

void Gui::EndVertical() { close(GuiKind::Vertical, "EndVertical"); }

void Gui::FlexibleSpace() { add(GuiKind::FlexibleSpace, {}, {}); }

void Gui::Space(float pixels) {
    // The direction follows the enclosing group. In a row the space gets a width and zero height,
    // so it does not make the row taller; elsewhere it gets a height and its width stays unset.
    const bool across = open().kind == GuiKind::Horizontal;
    GuiNode& n = add(GuiKind::Space, {}, {});
    pixels = std::max(0.f, pixels);
    n.fixedWidth = across ? pixels : -1;
    n.fixedHeight = across ? 0 : pixels;
}

// Uses up the numbers of controls that are not declared, so later ones keep theirs. A list of 100
// one-button rows showing rows 10 to 19 skips 10 before them and 80 after. The call to open is
// there for its check that a window is open.
void Gui::skipControls(int n) {
    open();
    if (n > 0) gs().nextId += n;
}

void Gui::beginPass() {
    auto& s = gs();
    // Last frame's outcomes must go before the replay fills in new ones. The pressed control, the
    // focus, the drag and the pointer stay, since a press or drag can last over many frames.
    s.clicked.clear();
    s.windowMoves.clear();
    s.scrollMoves.clear();
    s.typed.clear();
    replayEvents(s);
    s.current = GuiNode{};
    s.stack.assign(1, &s.current);
    s.nextId = 0;
    s.color = kWhite;
}

void Gui::endPass() {
    auto& s = gs();
    for (GuiNode& w : s.current.children) {
        if (w.kind != GuiKind::Window) continue;  // placed labels keep their rectangles
        float x = w.rect.x + kPadding, y = w.rect.y + kTitleHeight;
        // Content starts below the title and is as wide as the window less its padding. The window
        // keeps its declared height however tall the content becomes.
        stackVertically(w.children, x, y, std::max(0.f, w.rect.width - 2 * kPadding));
    }
    s.current.rect = {0, 0, float(Screen::width()), float(Screen::height())};
    // Lists this pass did not take are let go, so the spares never outgrow one tree.
    s.spare.clear();
    // The old tree gives up its lists before the new one replaces it; the other way round they
    // would be freed.
    recycle(s.last, s.spare);
    s.last = std::move(s.current);
    s.current = GuiNode{};
    // With an empty stack, controls and windows declared before the next beginPass throw.
    s.stack.clear();
    s.scrollExtent.clear();
    collectExtents(s.last, s.scrollExtent);
}

void Gui::reset() { gs() = GuiState{}; }

const GuiNode& Gui::tree() { return gs().last; }

std::string Gui::dump(const GuiNode& node) {
    std::string out;
    if (node.kind == GuiKind::Root) {
        // The root gets no line of its own, so windows and placed labels start at the left margin.
        for (auto& c : node.children) dumpInto(out, c, 0);
    } else {
        dumpInto(out, node, 0);
    }
    return out;
}

std::string Gui::dumpTree() { return dump(gs().last); }

std::string Gui::colorName(Color c) {
    // Compares exactly, so a colour even slightly off a named one prints as hex digits.
    auto same = [&](Color k) { return c.r == k.r && c.g == k.g && c.b == k.b && c.a == k.a; };
    if (same(kWhite)) return "white";
    if (same(kGray)) return "gray";
    if (same(kYellow)) return "yellow";
    if (same(kRed)) return "red";
    // Clamps and rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, printed as 80.
    auto byte = [](float v) { return int(std::clamp(v, 0.f, 1.f) * 255 + 0.5f); };
    return fmt::format("#{:02X}{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// Sums the advance of each code point. Rich-text tags add nothing, and a "<" that starts no known
// tag counts as an ordinary character.
float Gui::textWidth(std::string_view text) {
    float w = 0;
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            if (size_t t = tagLength(text, i)) {
                i += t;
                continue;
            }
        }
        size_t len = utf8SequenceLength(bytes, i);
        if (len == 0) {  // an ill-formed byte draws as one replacement character
            w += kNarrowWidth;
            ++i;
            continue;
        }
        uint32_t cp = bytes[i];
        if (len > 1) {
            cp &= 0xFFu >> (len + 1);
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        w += wide(cp) ? kWideWidth : kNarrowWidth;
        i += len;
    }
    return w;
}

}  // namespace moon::engine
