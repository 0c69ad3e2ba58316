/*
 * Moves, combines and tests float rectangles. Translate, Scale, the unions and the containment
 * tests check the empty marker first, because arithmetic on xMin would destroy it and the other
 * fields of an empty rect hold leftovers. Intersect relies on Intersects for the same check.
 */
#include "Vun_Rect.h"

#include <algorithm>

namespace Vun {

void Rect::Initialize(float halfWidth, float halfHeight) {
    xMin = -halfWidth;
    yMin = -halfHeight;
    xMax = halfWidth;
    yMax = halfHeight;
}

void Rect::InitializeFromCenter(float cx, float cy, float width, float height) {
    const float hw = width * 0.5f;
    const float hh = height * 0.5f;
    xMin = cx - hw;
    yMin = cy - hh;
    xMax = cx + hw;
    yMax = cy + hh;
}

void Rect::Translate(float dx, float dy) {
    if (IsEmpty()) return;
    xMin += dx;
    yMin += dy;
    xMax += dx;
    yMax += dy;
}

void Rect::Scale(float sx, float sy) {
    // Scaling the marker by 0.5 would leave 2^30, an ordinary xMin. A negative factor reverses the
    // edges: x from 1 to 2 times -1 gives xMin -1 and xMax -2.
    if (IsEmpty()) return;
    xMin *= sx;
    xMax *= sx;
    yMin *= sy;
    yMax *= sy;
}

void Rect::Union(float x, float y) {
    // Taking min and max with an empty rect would let its leftover yMin, xMax and yMax into the
    // result.
    if (IsEmpty()) {
        xMin = xMax = x;
        yMin = yMax = y;
        return;
    }
    xMin = std::min(xMin, x);
    yMin = std::min(yMin, y);
    xMax = std::max(xMax, x);
    yMax = std::max(yMax, y);
}

void Rect::Union(const Rect& other) {
    if (other.IsEmpty()) return;
    if (IsEmpty()) {
        *this = other;
        return;
    }
    xMin = std::min(xMin, other.xMin);
    yMin = std::min(yMin, other.yMin);
    xMax = std::max(xMax, other.xMax);
    yMax = std::max(yMax, other.yMax);
}

void Rect::Intersect(const Rect& other) {
    // Rects that merely touch, such as x from 0 to 1 and x from 1 to 2, do not overlap and give an
    // empty result.
    if (!Intersects(other)) {
        SetEmpty();
        return;
    }
    xMin = std::max(xMin, other.xMin);
    yMin = std::max(yMin, other.yMin);
    xMax = std::min(xMax, other.xMax);
    yMax = std::min(yMax, other.yMax);
}

bool Rect::ContainsPoint(float x, float y) const {
    return NotEmpty() && xMin < x && x < xMax && yMin < y && y < yMax;
}

bool Rect::Contains(const Rect& other) const {
    return NotEmpty() && other.NotEmpty()
        && xMin <= other.xMin && other.xMax <= xMax
        && yMin <= other.yMin && other.yMax <= yMax;
}

bool Rect::HitTest(float x, float y) const {
    // A zero-size rect hits its own point here, whereas ContainsPoint finds nothing in it.
    return NotEmpty() && xMin <= x && x <= xMax && yMin <= y && y <= yMax;
}

Vertex2 Rect::GetCenter() const {
    return Vertex2{(xMin + xMax) * 0.5f, (yMin + yMax) * 0.5f};
}

void Rect::GetCorners(Vertex2 corners[4]) const {
    corners[0] = Vertex2{xMin, yMin};
    corners[1] = Vertex2{xMin, yMax};
    corners[2] = Vertex2{xMax, yMin};
    corners[3] = Vertex2{xMax, yMax};
}

void Rect::CenterOnOrigin() {
    // Expects a non-empty rect: {2, 3, 6, 9} has half sizes 2 and 3 and becomes {-2, -3, 2, 3}.
    const float hw = (xMax - xMin) * 0.5f;
    const float hh = (yMax - yMin) * 0.5f;
    Initialize(hw, hh);
}

Rect Rect::Outset(float margin) const {
    if (IsEmpty()) return Rect(-margin, -margin, margin, margin);
    return Rect(xMin - margin, yMin - margin, xMax + margin, yMax + margin);
}

} // namespace Vun
