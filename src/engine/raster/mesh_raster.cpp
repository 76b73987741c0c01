// Edge-function rasteriser with a consistent tie rule on shared edges.
#include "engine/raster/mesh_raster.h"

#include <algorithm>
#include <cmath>

namespace moon::engine {
namespace {

// Draws each triangle by walking the pixels of its bounding box and testing their centres against
// the three edges. The same three edge values decide coverage, settle ties on shared edges and,
// divided by the area, weight the texture coordinates. Triangles are drawn in index order with no
// depth test, so later ones blend over earlier ones.
struct P {
    float x, y;
};

// Twice the signed area of a, b, p, and zero when p is on the line: (0,0), (4,0), (0,3) gives 12
// for a triangle of area 6.
float edge(P a, P b, P p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Of the two triangles sharing an edge, exactly one sees it with this direction, so a centre on
// the edge goes to that one.
bool owns(P a, P b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dy > 0 || (dy == 0 && dx < 0);
}

uint8_t toByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

}  // namespace

void drawMesh(Frame& f, const MeshData& mesh, const GameObject& go, const Texture2D* texture, Color tint) {
    if (f.width <= 0 || f.height <= 0) return;
    const Vector3 position = go.position();
    const Quaternion rotation = go.rotation();
    const Vector3 scale = go.lossyScale();
    auto toFrame = [&](int32_t i) {
        Vector3 w = position + rotation * Vector3::scale(scale, mesh.vertices[size_t(i)]);
        return P{w.x, float(f.height) - w.y};
    };
    auto uvOf = [&](int32_t i) { return size_t(i) < mesh.uv.size() ? mesh.uv[size_t(i)] : Vector2{}; };
    const int32_t count = int32_t(mesh.vertices.size());
    // An incomplete group at the end is ignored: 7 indices draw two triangles.
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        int32_t ia = mesh.triangles[t], ib = mesh.triangles[t + 1], ic = mesh.triangles[t + 2];
        if (ia < 0 || ib < 0 || ic < 0 || ia >= count || ib >= count || ic >= count) continue;
        P a = toFrame(ia), b = toFrame(ib), c = toFrame(ic);
        Vector2 ua = uvOf(ia), ub = uvOf(ib), uc = uvOf(ic);
        float area = edge(a, b, c);
        if (!(std::fabs(area) > 0)) continue;  // degenerate or not finite
        if (area < 0) {
            // Either winding is drawn. Turning every triangle to a positive area lets the inside
            // test check one sign, and owns() needs neighbours wound alike. The texture
            // coordinates must swap along with their vertices.
            std::swap(b, c);
            std::swap(ub, uc);
            area = -area;
        }
        const float minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
        const float minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
        // Also keeps the int conversions below in range: std::min limits x1 only from above, so a
        // maxX far below zero would not fit without this test.
        if (!(maxX >= 0 && maxY >= 0 && minX <= float(f.width) && minY <= float(f.height))) continue;
        // Clamped as floats first: a far-off vertex does not fit an int.
        const int x0 = int(std::max(0.0f, std::floor(minX))), x1 = int(std::min(float(f.width - 1), std::ceil(maxX)));
        const int y0 = int(std::max(0.0f, std::floor(minY))), y1 = int(std::min(float(f.height - 1), std::ceil(maxY)));
        const bool ownBC = owns(b, c), ownCA = owns(c, a), ownAB = owns(a, b);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const P p{float(x) + 0.5f, float(y) + 0.5f};
                const float w0 = edge(b, c, p), w1 = edge(c, a, p), w2 = edge(a, b, p);
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                if ((w0 == 0 && !ownBC) || (w1 == 0 && !ownCA) || (w2 == 0 && !ownAB)) continue;
                // Each weight comes from the edge opposite its vertex, and the three add up to 1:
                // at vertex a, l0 is 1 and the others are 0.
                const float l0 = w0 / area, l1 = w1 / area, l2 = w2 / area;
                const float u = l0 * ua.x + l1 * ub.x + l2 * uc.x;
                const float v = l0 * ua.y + l1 * ub.y + l2 * uc.y;
                const Color32 s = texture ? texture->sample(u, v) : Color32{255, 255, 255, 255};
                const float alpha = float(s.a) / 255 * std::clamp(tint.a, 0.0f, 1.0f);
                if (alpha <= 0) continue;
                uint8_t* d = f.pixel(x, y);
                const float src[3] = {float(s.r) / 255 * tint.r, float(s.g) / 255 * tint.g, float(s.b) / 255 * tint.b};
                // White at alpha 0.5 over black gives 127.5, which rounds to 128. Tint channels
                // may exceed 1 and brighten the texture, since clamping happens only in toByte.
                for (int k = 0; k < 3; ++k) d[k] = toByte(src[k] * alpha + float(d[k]) / 255 * (1 - alpha));
                d[3] = toByte(alpha + float(d[3]) / 255 * (1 - alpha));
            }
        }
    }
}

}  // namespace moon::engine
