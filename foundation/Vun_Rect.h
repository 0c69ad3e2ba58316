// Float rectangle {xMin, yMin, xMax, yMax}. A rect is empty when xMin holds
// 2^31; the other fields of an empty rect mean nothing. Operations do not
// normalise: keeping xMin <= xMax and yMin <= yMax is the caller's business.
#ifndef Vun_Rect_H
#define Vun_Rect_H

#include "Vun_Vertex2.h"

namespace Vun {

struct Rect {
    // 2^31 (bit pattern 0x4F000000): the xMin of an empty rect.
    static constexpr float kEmptyMarker = 2147483648.0f;

    float xMin;
    float yMin;
    float xMax;
    float yMax;

    constexpr Rect() : xMin(kEmptyMarker), yMin(0.0f), xMax(0.0f), yMax(0.0f) {}
    constexpr Rect(float x0, float y0, float x1, float y1) : xMin(x0), yMin(y0), xMax(x1), yMax(y1) {}

    void SetEmpty() { xMin = kEmptyMarker; }
    bool NotEmpty() const { return xMin != kEmptyMarker; }
    bool IsEmpty() const { return xMin == kEmptyMarker; }
    bool HasZeroArea() const { return xMin == xMax || yMin == yMax; }

    // {-hw, -hh, hw, hh}
    void Initialize(float halfWidth, float halfHeight);
    void InitializeFromCenter(float cx, float cy, float width, float height);

    void Translate(float dx, float dy);
    void Scale(float sx, float sy);

    // An empty rect becomes the zero-size rect at the point.
    void Union(float x, float y);
    void Union(const Vertex2& p) { Union(p.x, p.y); }
    void Union(const Rect& other);
    // Becomes empty unless both are non-empty and overlap strictly.
    void Intersect(const Rect& other);
    bool Intersects(const Rect& other) const {
        return NotEmpty() && other.NotEmpty()
            && other.xMin < xMax && xMin < other.xMax
            && other.yMin < yMax && other.yMax > yMin;
    }

    // Strict: points on the edges are outside.
    bool ContainsPoint(float x, float y) const;
    // Edges included.
    bool Contains(const Rect& other) const;
    // Inclusive: points on the edges hit.
    bool HitTest(float x, float y) const;

    Vertex2 GetCenter() const;
    // (xMin, yMin), (xMin, yMax), (xMax, yMin), (xMax, yMax)
    void GetCorners(Vertex2 corners[4]) const;
    void CenterOnOrigin();
    // An empty rect gives {-m, -m, m, m}.
    Rect Outset(float margin) const;
};

} // namespace Vun

#endif // Vun_Rect_H
