// Child placement of the layout groups and the canvas scaler's factor.
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>

#include "engine/screen.h"
#include "engine/ui/canvas.h"

namespace moon::engine {

namespace {
// Places the children of layout groups in a row, a column or grid cells, and works out the canvas
// scale. Each group starts from its own rect's corner, collects the children that take part with
// their sizes, and overwrites their rects in child order. Since a group reads its own rect first,
// an outer group must be laid out before the groups nested in it.
struct Placed {
    RectTransform* rect;
    float width, height;
};

// The children that take part: active, with a rect, not ignoring layout.
std::vector<Placed> participants(GameObject* go) {
    std::vector<Placed> out;
    for (GameObject* child : go->children()) {
        if (!child->activeSelf()) continue;
        auto* rt = child->GetComponent<RectTransform>();
        if (!rt) continue;
        auto* le = child->GetComponent<LayoutElement>();
        if (le && le->ignoreLayout) continue;
        // Zero counts as a set size; a negative one falls back to the rect's current size.
        float w = le && le->preferredWidth >= 0 ? le->preferredWidth : rt->rect.width;
        float h = le && le->preferredHeight >= 0 ? le->preferredHeight : rt->rect.height;
        // The minimum wins over a smaller size: preferred 50 with minimum 80 gives 80.
        if (le) w = std::max(w, le->minWidth), h = std::max(h, le->minHeight);
        out.push_back({rt, w, h});
    }
    return out;
}

Rect origin(GameObject* go) {
    auto* rt = go->GetComponent<RectTransform>();
    return rt ? rt->rect : Rect{};
}
}  // namespace

int HorizontalLayoutGroup::SetLayout() {
    Rect r = origin(gameObject());
    float x = r.x + paddingLeft;
    auto kids = participants(gameObject());
    for (auto& p : kids) {
        p.rect->rect = {x, r.y + paddingTop, p.width, p.height};
        x += p.width + spacing;
    }
    return int(kids.size());
}

int VerticalLayoutGroup::SetLayout() {
    Rect r = origin(gameObject());
    float y = r.y + paddingTop;
    auto kids = participants(gameObject());
    for (auto& p : kids) {
        p.rect->rect = {r.x + paddingLeft, y, p.width, p.height};
        y += p.height + spacing;
    }
    return int(kids.size());
}

int GridLayoutGroup::SetLayout() {
    Rect r = origin(gameObject());
    int columns = constraintCount;
    if (columns <= 0) {
        // The last column needs no gap after it, so one spacing is added back: width 320, no
        // padding, cells of 100 and spacing 10 give 330 / 110 = 3 columns.
        float room = r.width - paddingLeft + spacing;
        columns = std::max(1, int(std::floor(room / std::max(1.0f, cellSize.x + spacing))));
    }
    auto kids = participants(gameObject());
    for (size_t i = 0; i < kids.size(); ++i) {
        int col = int(i) % columns, row = int(i) / columns;
        kids[i].rect->rect = {r.x + paddingLeft + float(col) * (cellSize.x + spacing),
                              r.y + paddingTop + float(row) * (cellSize.y + spacing), cellSize.x, cellSize.y};
    }
    return int(kids.size());
}

float CanvasScaler::scaleFactorFor(float screenWidth, float screenHeight) const {
    // The logarithms below need positive ratios.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screenWidth <= 0 || screenHeight <= 0) return 1;
    float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    float logW = std::log2(screenWidth / referenceResolution.x);
    float logH = std::log2(screenHeight / referenceResolution.y);
    // For 1600 x 600 against 800 x 600 the logs are 1 and 0; a match of 0.5 gives 2^0.5, about
    // 1.41.
    return std::exp2(logW + (logH - logW) * m);
}

float CanvasScaler::scaleFactor() const { return scaleFactorFor(float(Screen::width()), float(Screen::height())); }

}  // namespace moon::engine
