/*
 * Computes the vertices and texture coordinates of circles, rounded rectangles, rectangles and
 * polylines, appending them to arrays supplied by the caller. Round shapes are built on the unit
 * circle by halving quarter arcs, then scaled and shifted into place. Strokes are strips of vertex
 * pairs, inner edge first and outer edge second, and the widths must be set before they are
 * generated. fSubdivisionDepth carries the recursion limit to the arc helpers and is put back to 0
 * afterwards. A fill and its texture coordinates have to come out in the same order and number, so
 * they share their generating code or order.
 */
#include "Vun_Tesselator.h"

#include "Vun_Matrix.h"
#include "Vun_Transform.h"

#include <algorithm>
#include <cmath>

namespace Vun {

namespace {

// Widths, texture scales, radii and corner offsets smaller than this are treated as zero.
constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23

// 2 cos(pi / 2^(k+2)): the midpoint of an arc of level k is (p + q) / D[k].
constexpr float kDivisors[8] = {
    1.4142135f, 1.847759f, 1.9615705f, 1.9903694f,
    1.9975909f, 1.9993976f, 1.9998494f, 1.9999623f,
};

Vertex2 ArcMidpoint(const Vertex2& p, const Vertex2& q, int32_t k) {
  const float d = kDivisors[std::clamp(k, 0, 7)];
  return Vertex2{(p.x + q.x) / d, (p.y + q.y) / d};
}

constexpr Vertex2 kCentre{0.0f, 0.0f};

float Cross(const Vertex2& a, const Vertex2& b) { return a.x * b.y - a.y * b.x; }

Vertex2 Sub(const Vertex2& a, const Vertex2& b) { return Vertex2{a.x - b.x, a.y - b.y}; }

float Length(const Vertex2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Transforms only the entries from first on, leaving what the caller already had in the array
// untouched.
void ApplyMatrix(const Matrix& m, VertexArray& coords, int32_t first) {
  const int32_t count = coords.Length() - first;
  if (count > 0) m.Apply(coords.WriteAccess() + first, count);
}

} // namespace

// The first point is repeated at the end so that quarter q can run from entry q to q + 1 without
// wrapping.
const Vertex2 Tesselator::kQuarterPoints[5] = {
    {1.0f, 0.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {0.0f, -1.0f}, {1.0f, 0.0f},
};

// ---------------------------------------------------------------------------
// Tesselator

Tesselator::Tesselator() : fSubdivisionDepth(0), fInnerWidth(0.0f), fOuterWidth(0.0f) {}

Tesselator::~Tesselator() = default;

// A negative or NaN width is ignored and the previous one stays in force.
void Tesselator::SetInnerWidth(float w) {
  if (w > 0.0f || std::fabs(w) < kEpsilon) fInnerWidth = w;
}

void Tesselator::SetOuterWidth(float w) {
  if (w > 0.0f || std::fabs(w) < kEpsilon) fOuterWidth = w;
}

// Centres the stroke on the outline: a width of 6 puts 3 on either side.
void Tesselator::SetWidth(float w) {
  const float half = w * 0.5f;
  if (half > 0.0f || std::fabs(half) < kEpsilon) {
    fInnerWidth = half;
    fOuterWidth = half;
  }
}

// Chooses how many times a quarter arc is halved, from 1 to 8, growing with the logarithm of the
// radius.
int32_t Tesselator::DepthForRadius(float radius) {
  // The radius truncates toward zero to an unsigned 32-bit count. Values
  // that have no such count (NaN, below zero after truncation, 2^32 and up)
  // take the deepest subdivision instead of an undefined conversion.
  const float truncated = std::trunc(radius);
  if (!(truncated >= 0.0f) || truncated >= 4294967296.0f) return 8;
  const uint32_t n = static_cast<uint32_t>(truncated);
  int32_t level = -1;
  // Finds the position of the highest set bit, or -1 for zero. A radius of 100 lies between 64 and
  // 128, giving 6, and the step below lowers it to 5. A radius of 0.5 gives -1, which the clamp
  // raises to 1.
  for (uint32_t v = n; v != 0; v >>= 1) ++level;
  if (radius > 7.0f) --level;
  return std::clamp(level, 1, 8);
}

// Emits rim points alternating with the centre, continuing a strip whose last two vertices are p
// and the centre. The pairs repeated after each half add only triangles without area, but the
// vertex count formulas include them. With n levels left it appends 4 * (2^n - 1) vertices.
void Tesselator::AppendFilledArc(VertexArray& out, const Vertex2& p, const Vertex2& q, int32_t k) const {
  const Vertex2 m = ArcMidpoint(p, q, k);
  if (k + 1 < fSubdivisionDepth) {
    AppendFilledArc(out, p, m, k + 1);
    out.Append(m);
    out.Append(kCentre);
    AppendFilledArc(out, m, q, k + 1);
    out.Append(q);
    out.Append(kCentre);
  } else {
    out.Append(m);
    out.Append(kCentre);
    out.Append(q);
    out.Append(kCentre);
  }
}

// Emits the start and the midpoints but not q, which is the start of the next arc; the caller has
// to add the final point. With pairs set, each point is doubled so that ScalePairs can spread the
// copies to the two edges.
void Tesselator::AppendArcPoints(VertexArray& out, const Vertex2& p, const Vertex2& q, int32_t k, bool pairs) const {
  const Vertex2 m = ArcMidpoint(p, q, k);
  if (k + 1 < fSubdivisionDepth) {
    AppendArcPoints(out, p, m, k + 1, pairs);
    AppendArcPoints(out, m, q, k + 1, pairs);
  } else {
    out.Append(p);
    if (pairs) out.Append(p);
    out.Append(m);
    if (pairs) out.Append(m);
  }
}

// Parity is counted from first, so the result is right whatever the array held before. Even
// entries become the inner edge, odd ones the outer.
void Tesselator::ScalePairs(VertexArray& out, int32_t first, float innerRadius, float outerRadius) {
  Vertex2* items = out.WriteAccess();
  for (int32_t i = first; i < out.Length(); ++i) {
    const float s = ((i - first) % 2 == 0) ? innerRadius : outerRadius;
    items[i].x *= s;
    items[i].y *= s;
  }
}

// Follows the pair order of the strokes: v is 1 on the inner edge and 0 on the outer. An odd last
// vertex gets no coordinate.
void Tesselator::GenerateStrokeTexture(VertexArray& coords, int32_t vertexCount) {
  if (vertexCount < 2) return;
  for (int32_t i = 0; i < vertexCount / 2; ++i) {
    coords.Append(Vertex2{0.5f, 1.0f});
    coords.Append(Vertex2{0.5f, 0.0f});
  }
}

// ---------------------------------------------------------------------------
// TesselatorShape

TesselatorShape::TesselatorShape() : fTextureScaleU(0.0f), fTextureScaleV(0.0f) {}

// Scales about the origin, so it must run before the coordinates are shifted into the 0 to 1
// range. A scale below kEpsilon means none was set and leaves that axis unchanged.
void TesselatorShape::ApplyTextureScale(VertexArray& coords, int32_t first) const {
  if (fTextureScaleU < kEpsilon && fTextureScaleV < kEpsilon) return;
  const float su = fTextureScaleU < kEpsilon ? 1.0f : fTextureScaleU;
  const float sv = fTextureScaleV < kEpsilon ? 1.0f : fTextureScaleV;
  Vertex2* items = coords.WriteAccess();
  for (int32_t i = first; i < coords.Length(); ++i) {
    items[i].x *= su;
    items[i].y *= sv;
  }
}

// ---------------------------------------------------------------------------
// Circle

TesselatorCircle::TesselatorCircle(float radius) : fRadius(radius) {}

void TesselatorCircle::AppendUnitFill(VertexArray& vertices) {
  fSubdivisionDepth = DepthForRadius(fRadius);
  // The opening pair gives the first arc the rim point and centre it continues from.
  vertices.Append(kQuarterPoints[0]);
  vertices.Append(kCentre);
  for (int q = 0; q < 4; ++q) AppendFilledArc(vertices, kQuarterPoints[q], kQuarterPoints[q + 1], 0);
  fSubdivisionDepth = 0;
}

void TesselatorCircle::GenerateFill(VertexArray& vertices) {
  const int32_t first = vertices.Length();
  AppendUnitFill(vertices);
  Vertex2_Scale(vertices.WriteAccess() + first, vertices.Length() - first, fRadius, fRadius);
}

// Reuses the unit fill, which depends on the same radius as GenerateFill, so that each vertex gets
// its coordinate.
void TesselatorCircle::GenerateFillTexture(VertexArray& coords, const Transform& t) {
  const int32_t first = coords.Length();
  AppendUnitFill(coords);
  ApplyTextureScale(coords, first);
  if (t.IsIdentity()) {
    Vertex2* items = coords.WriteAccess();
    for (int32_t i = first; i < coords.Length(); ++i) {
      // Maps -1..1 to 0..1. With a texture scale of 0.5, x = 1 has already become 0.5 and ends at
      // 0.75, so the texture is scaled about its middle.
      items[i].x = (items[i].x + 1.0f) * 0.5f;
      items[i].y = (items[i].y + 1.0f) * 0.5f;
    }
    return;
  }
  Matrix m;
  m.Scale(t.GetXScale() * 0.5f, t.GetYScale() * 0.5f);
  m.Rotate(-t.GetRotation());
  m.Translate(t.GetX() + 0.5f, t.GetY() + 0.5f);
  ApplyMatrix(m, coords, first);
}

// Four arcs of 4 * (2^depth - 1) vertices plus the opening pair. A radius of 100 has depth 5 and
// gives 16 * 31 + 2 = 498.
int32_t TesselatorCircle::GetFillVertexCount() {
  return 16 * ((1 << DepthForRadius(fRadius)) - 1) + 2;
}

void TesselatorCircle::GenerateStroke(VertexArray& vertices) {
  // A stroke wider than the circle collapses its inner edge to the centre instead of crossing to
  // the other side.
  const float innerRadius = std::max(fRadius - fInnerWidth, 0.0f);
  const float outerRadius = fRadius + fOuterWidth;
  const int32_t first = vertices.Length();
  fSubdivisionDepth = DepthForRadius(outerRadius);
  for (int q = 0; q < 4; ++q) AppendArcPoints(vertices, kQuarterPoints[q], kQuarterPoints[q + 1], 0, true);
  // The arcs leave out their last point, so the first pair is repeated to close the ring.
  vertices.Append(kQuarterPoints[0]);
  vertices.Append(kQuarterPoints[0]);
  fSubdivisionDepth = 0;
  ScalePairs(vertices, first, innerRadius, outerRadius);
}

// An estimate based on the radius alone, while GenerateStroke subdivides by the outer radius.
// Radius 100 gives 8 * 32 + 2 = 258, but with an outer width of 30 the outer radius of 130 has
// depth 6 and produces 514.
int32_t TesselatorCircle::GetStrokeVertexCount() {
  return 8 * (1 << DepthForRadius(fRadius)) + 2;
}

void TesselatorCircle::GetSelfBounds(Rect& rect) {
  rect = Rect(-fRadius, -fRadius, fRadius, fRadius);
}

// ---------------------------------------------------------------------------
// Rounded rectangle

TesselatorRoundedRect::TesselatorRoundedRect(float width, float height, float radius)
    : fHalfWidth(width * 0.5f), fHalfHeight(height * 0.5f), fRadius(radius) {}

// Limits the radius to half the shorter side, where opposite corners meet: a 40 by 20 box asked
// for 15 gets 10. A box without a positive width and height gets 0.
float TesselatorRoundedRect::ClampedRadius() const {
  const float limit = std::min(fHalfWidth, fHalfHeight);
  // NaN falls to 0 rather than through both comparisons.
  if (!(fRadius > 0.0f)) return 0.0f;
  return (limit > 0.0f) ? std::min(fRadius, limit) : 0.0f;
}

void TesselatorRoundedRect::GenerateFill(VertexArray& vertices) {
  const float r = ClampedRadius();
  const float hw = fHalfWidth;
  const float hh = fHalfHeight;
  // Without rounding, four corners in strip order are enough.
  if (std::fabs(r) < kEpsilon) {
    vertices.Append(Vertex2{-hw, -hh});
    vertices.Append(Vertex2{-hw, hh});
    vertices.Append(Vertex2{hw, -hh});
    vertices.Append(Vertex2{hw, hh});
    return;
  }

  const int32_t first = vertices.Length();
  fSubdivisionDepth = DepthForRadius(r);
  // Each quarter starts with its own rim and centre pair. Once the quarters are moved apart, the
  // triangles joining one to the next cover the straight bands between the corners.
  for (int q = 0; q < 4; ++q) {
    vertices.Append(kQuarterPoints[q]);
    vertices.Append(kCentre);
    AppendFilledArc(vertices, kQuarterPoints[q], kQuarterPoints[q + 1], 0);
  }
  fSubdivisionDepth = 0;
  const int32_t count = vertices.Length() - first;
  Vertex2* items = vertices.WriteAccess() + first;
  Vertex2_Scale(items, count, r, r);

  const float a = hw - r;
  const float b = hh - r;
  // Centres of the four corner arcs, in the order of the quarters. A 200 by 100 box with radius 10
  // has a = 90 and b = 40.
  const Vertex2 shifts[4] = {{a, b}, {-a, b}, {-a, -b}, {a, -b}};
  const int32_t block = count / 4;
  for (int q = 0; q < 4; ++q) Vertex2_Translate(items + q * block, block, shifts[q].x, shifts[q].y);

  // Closes the band between the last quarter and the first.
  vertices.Append(Vertex2{hw, b});
  vertices.Append(Vertex2{a, b});
  // Repeating this point makes triangles without area, which lets the same strip go on to the
  // inner rectangle left open by the corners and bands.
  vertices.Append(Vertex2{a, b});
  vertices.Append(Vertex2{-a, b});
  vertices.Append(Vertex2{a, -b});
  vertices.Append(Vertex2{-a, -b});
}

// Generates the fill itself into coords and then maps positions to texture space, which keeps the
// two arrays in step.
void TesselatorRoundedRect::GenerateFillTexture(VertexArray& coords, const Transform& t) {
  const int32_t first = coords.Length();
  GenerateFill(coords);
  ApplyTextureScale(coords, first);
  const float fx = 1.0f / (2.0f * fHalfWidth);
  const float fy = 1.0f / (2.0f * fHalfHeight);
  if (t.IsIdentity()) {
    Vertex2* items = coords.WriteAccess();
    for (int32_t i = first; i < coords.Length(); ++i) {
      // For a width of 200, x = -100 maps to 0 and x = 100 to 1.
      items[i].x = (items[i].x + fHalfWidth) * fx;
      items[i].y = (items[i].y + fHalfHeight) * fy;
    }
    return;
  }
  Matrix m;
  m.Scale(t.GetXScale() * fx, t.GetYScale() * fy);
  m.Rotate(-t.GetRotation());
  m.Translate(t.GetX() + 0.5f, t.GetY() + 0.5f);
  ApplyMatrix(m, coords, first);
}

int32_t TesselatorRoundedRect::GetFillVertexCount() {
  const float r = ClampedRadius();
  if (std::fabs(r) < kEpsilon) return 4;
  // Four quarters of 2 + 4 * (2^depth - 1) vertices plus the six closing ones. A radius of 10 has
  // depth 2: 4 * 14 + 6 = 62.
  return 16 * (1 << DepthForRadius(r)) - 2;
}

void TesselatorRoundedRect::GenerateStroke(VertexArray& vertices) {
  const float radius = fRadius;
  const float innerRadius = std::max(radius - fInnerWidth, 0.0f);
  const float outerRadius = radius + fOuterWidth;
  const int32_t first = vertices.Length();
  fSubdivisionDepth = DepthForRadius(outerRadius);
  for (int q = 0; q < 4; ++q) {
    AppendArcPoints(vertices, kQuarterPoints[q], kQuarterPoints[q + 1], 0, true);
    // The arc's end point is added here because the next quarter is shifted to a different corner.
    // The strip between the two pairs forms the straight side.
    vertices.Append(kQuarterPoints[q + 1]);
    vertices.Append(kQuarterPoints[q + 1]);
  }
  vertices.Append(kQuarterPoints[0]);
  vertices.Append(kQuarterPoints[0]);
  fSubdivisionDepth = 0;
  ScalePairs(vertices, first, innerRadius, outerRadius);

  const float a = fHalfWidth - radius;
  const float b = fHalfHeight - radius;
  const Vertex2 shifts[4] = {{a, b}, {-a, b}, {-a, -b}, {a, -b}};
  Vertex2* items = vertices.WriteAccess() + first;
  // The closing pair is kept out of the division into four equal blocks and moved separately with
  // the first corner, where it started.
  const int32_t body = vertices.Length() - first - 2;
  const int32_t block = body / 4;
  for (int q = 0; q < 4; ++q) Vertex2_Translate(items + q * block, block, shifts[q].x, shifts[q].y);
  Vertex2_Translate(items + body, 2, shifts[0].x, shifts[0].y);
}

int32_t TesselatorRoundedRect::GetStrokeVertexCount() {
  // Per quarter 2 * 2^depth arc vertices and an end pair, plus the closing pair. As with the
  // circle, the depth comes from the radius without the outer width.
  return 8 * (1 << DepthForRadius(fRadius)) + 10;
}

void TesselatorRoundedRect::GetSelfBounds(Rect& rect) {
  rect = Rect(-fHalfWidth, -fHalfHeight, fHalfWidth, fHalfHeight);
}

// A negative size leaves that dimension as it was; the result is true even then.
bool TesselatorRoundedRect::SetSelfBounds(float width, float height) {
  if (!(width < 0.0f)) fHalfWidth = width * 0.5f;
  if (!(height < 0.0f)) fHalfHeight = height * 0.5f;
  return true;
}

// ---------------------------------------------------------------------------
// Rectangle

TesselatorRect::TesselatorRect(float width, float height)
    : fHalfWidth(width * 0.5f), fHalfHeight(height * 0.5f), fOffsetMask(0), fCorners(nullptr) {}

TesselatorRect::~TesselatorRect() {
  delete fCorners;
}

// Even indices are x offsets and odd ones y, two per corner. Other indices are ignored. The corner
// block is allocated with the first value that needs storing, so plain rectangles do without it.
void TesselatorRect::SetOffset(int32_t i, float value) {
  if (i < 0 || i >= 8) return;
  if (!fCorners) {
    // A plain zero leaves the corners as they are; -0 is kept as given.
    if (value == 0.0f && !std::signbit(value)) return;
    fCorners = new Corners;
  }
  fCorners->fOffsets[i] = value;
  const uint8_t bit = static_cast<uint8_t>(1u << i);
  // Bit i of the mask stays set while offset i is large enough to matter, so setting a value back
  // to zero clears it although the block remains.
  if (std::fabs(value) >= kEpsilon) {
    fOffsetMask |= bit;
  } else {
    fOffsetMask &= static_cast<uint8_t>(~bit);
  }
}

// Goes round the outline, starting at (-hw, -hh) and going on to (-hw, hh). GetFillStrip swaps the
// last two for drawing.
void TesselatorRect::GetCorners(Vertex2 corners[4]) const {
  const float hw = fHalfWidth;
  const float hh = fHalfHeight;
  static const float kNone[8] = {};
  const float* o = fCorners ? fCorners->fOffsets : kNone;
  corners[0] = Vertex2{-hw + o[0], -hh + o[1]};
  corners[1] = Vertex2{-hw + o[2], hh + o[3]};
  corners[2] = Vertex2{hw + o[4], hh + o[5]};
  corners[3] = Vertex2{hw + o[6], -hh + o[7]};
}

// Derives each corner's texture factor from where the diagonals cross. The corners must be
// current, so GenerateFillTexture calls this each time it runs with offsets.
void TesselatorRect::UpdatePerspectiveFactors() {
  if (!fCorners) fCorners = new Corners;
  Vertex2 p[4];
  GetCorners(p);
  const Vertex2& p1 = p[0];
  const Vertex2& p2 = p[1];
  const Vertex2& p3 = p[2];
  const Vertex2& p4 = p[3];

  // t is the crossing's position along the diagonal from p1 to p3: 0.5 for a plain rectangle.
  const float t = Cross(Sub(p2, p1), Sub(p4, p1)) / Cross(Sub(p2, p4), Sub(p3, p1));
  const Vertex2 at{p1.x + t * (p3.x - p1.x), p1.y + t * (p3.y - p1.y)};
  const float d1 = Length(Sub(at, p1));
  const float d2 = Length(Sub(p2, at));
  const float d3 = Length(Sub(p3, at));
  const float d4 = Length(Sub(p4, at));
  // Each factor is the corner's distance to the crossing divided by that of the opposite corner,
  // plus one. The order is the strip's, so p4 comes before p3. Equal distances give 2 everywhere,
  // which has no visible effect; with d1 = 1 and d3 = 3, p1 gets about 1.33 and p3 gets 4.
  const float q[4] = {d1 / d3 + 1.0f, d2 / d4 + 1.0f, d4 / d2 + 1.0f, d3 / d1 + 1.0f};

  // Parallel diagonals, or a corner on the diagonals' crossing, leave no
  // usable perspective: texture the quad affinely instead of with infinite
  // or undefined factors.
  for (float v : q) {
    if (!std::isfinite(v)) {
      for (float& f : fCorners->fQ) f = 1.0f;
      return;
    }
  }
  for (int i = 0; i < 4; ++i) fCorners->fQ[i] = q[i];
}

void TesselatorRect::GetFillStrip(Vertex2 strip[4]) const {
  const float hw = fHalfWidth;
  const float hh = fHalfHeight;
  if (!HasOffsets()) {
    strip[0] = Vertex2{-hw, -hh};
    strip[1] = Vertex2{-hw, hh};
    strip[2] = Vertex2{hw, -hh};
    strip[3] = Vertex2{hw, hh};
    return;
  }
  Vertex2 p[4];
  GetCorners(p);
  strip[0] = p[0];
  strip[1] = p[1];
  // A strip needs the corners in zigzag order. Left in outline order, the two triangles would
  // overlap and leave part of the quad empty.
  strip[2] = p[3];
  strip[3] = p[2];
}

void TesselatorRect::GenerateFill(VertexArray& vertices) {
  Vertex2 strip[4];
  GetFillStrip(strip);
  for (const Vertex2& p : strip) vertices.Append(p);
}

// The four coordinates match the order of GetFillStrip. Perspective factors are only refreshed
// here, and RectShapePath::Write applies them to the coordinates afterwards.
void TesselatorRect::GenerateFillTexture(VertexArray& coords, const Transform& t) {
  if (HasOffsets()) UpdatePerspectiveFactors();
  const int32_t first = coords.Length();
  coords.Append(Vertex2{0.0f, 0.0f});
  coords.Append(Vertex2{0.0f, 1.0f});
  coords.Append(Vertex2{1.0f, 0.0f});
  coords.Append(Vertex2{1.0f, 1.0f});

  const bool hasScale = fTextureScaleU >= kEpsilon || fTextureScaleV >= kEpsilon;
  const bool identity = t.IsIdentity();
  if (identity && !hasScale) return;

  Matrix m;
  // The unit square is centred on the origin first, so that scale and rotation act about the
  // middle of the texture. With a scale of 0.5, u = 1 goes to 0.5, then 0.25, and ends at 0.75.
  m.Translate(-0.5f, -0.5f);
  if (hasScale) {
    m.Scale(fTextureScaleU < kEpsilon ? 1.0f : fTextureScaleU, fTextureScaleV < kEpsilon ? 1.0f : fTextureScaleV);
  }
  if (!identity) {
    m.Scale(t.GetXScale(), t.GetYScale());
    m.Rotate(-t.GetRotation());
    m.Translate(t.GetX(), t.GetY());
  }
  m.Translate(0.5f, 0.5f);
  ApplyMatrix(m, coords, first);
}

void TesselatorRect::GenerateStroke(VertexArray& vertices) {
  // Moved corners may meet at any angle, so the joins are left to a closed TesselatorLine, which
  // has its own widths and must be given them.
  if (HasOffsets()) {
    Array<Vertex2> corners(vertices.Allocator());
    Vertex2 p[4];
    GetCorners(p);
    for (const Vertex2& c : p) corners.Append(c);
    TesselatorLine line(&corners, TesselatorLine::kClosed);
    line.SetInnerWidth(fInnerWidth);
    line.SetOuterWidth(fOuterWidth);
    line.GenerateStroke(vertices);
    return;
  }
  const float hw = fHalfWidth;
  const float hh = fHalfHeight;
  const float i = fInnerWidth;
  const float o = fOuterWidth;
  // Five inner and outer pairs, the last repeating the first to close the strip. A 100 by 60 box
  // with an inner width of 2 and an outer width of 3 starts with (-48,-28) and (-53,-33).
  vertices.Append(Vertex2{-hw + i, -hh + i});
  vertices.Append(Vertex2{-hw - o, -hh - o});
  vertices.Append(Vertex2{-hw + i, hh - i});
  vertices.Append(Vertex2{-hw - o, hh + o});
  vertices.Append(Vertex2{hw - i, hh - i});
  vertices.Append(Vertex2{hw + o, hh + o});
  vertices.Append(Vertex2{hw - i, -hh + i});
  vertices.Append(Vertex2{hw + o, -hh - o});
  vertices.Append(Vertex2{-hw + i, -hh + i});
  vertices.Append(Vertex2{-hw - o, -hh - o});
}

void TesselatorRect::GetSelfBounds(Rect& rect) {
  rect = Rect(-fHalfWidth, -fHalfHeight, fHalfWidth, fHalfHeight);
  if (!HasOffsets()) return;
  Vertex2 p[4];
  GetCorners(p);
  // The plain box stays part of the result, so corners pulled inwards do not shrink the bounds.
  for (const Vertex2& c : p) rect.Union(c);
}

void TesselatorRect::GetSelfBoundsWithoutOffsets(Rect& rect) {
  rect = Rect(-fHalfWidth, -fHalfHeight, fHalfWidth, fHalfHeight);
}

bool TesselatorRect::SetSelfBounds(float width, float height) {
  if (!(width < 0.0f)) fHalfWidth = width * 0.5f;
  if (!(height < 0.0f)) fHalfHeight = height * 0.5f;
  return true;
}

// ---------------------------------------------------------------------------
// Line

TesselatorLine::TesselatorLine(const VertexArray* points, Mode mode)
    : fPoints(points), fMode(mode), fDirIn{0.0f, 0.0f}, fNormalIn{0.0f, 0.0f} {}

// One pair per join and a closing pair: 10 for a rectangle. Sharp turns add two more vertices each
// and straight points add none, so the generated count can differ.
int32_t TesselatorLine::GetStrokeVertexCount() {
  const int32_t n = fPoints ? fPoints->Length() : 0;
  return 2 * n + 2;
}

// The normal n points to the inner side, so the inner vertex is p plus n and the outer one p minus
// n.
void TesselatorLine::AppendEndPair(VertexArray& out, const Vertex2& p, const Vertex2& n) const {
  out.Append(Vertex2{p.x + n.x * fInnerWidth, p.y + n.y * fInnerWidth});
  out.Append(Vertex2{p.x - n.x * fOuterWidth, p.y - n.y * fOuterWidth});
}

// Adds the corner at p between the remembered incoming direction and the segment to q, then
// remembers that segment for the next call. Returns the number of vertices added, or -1 for none,
// which happens for a segment without length and for one that runs straight on.
int32_t TesselatorLine::AppendJoin(VertexArray& out, const Vertex2& p, const Vertex2& q) {
  const Vertex2 delta = Sub(q, p);
  const float len = Length(delta);
  // A segment of no length (a repeated point) has no direction: it is
  // skipped like one whose length is not a number.
  if (!(len > 0.0f) || !std::isfinite(len)) return -1;

  const Vertex2 dOut{delta.x / len, delta.y / len};
  const Vertex2 nOut{dOut.y, -dOut.x};
  const Vertex2 dIn = fDirIn;
  const Vertex2 nIn = fNormalIn;
  const float a = fInnerWidth;
  const float b = fOuterWidth;

  const float dot = dOut.x * dIn.x + dOut.y * dIn.y;
  // By the half-angle formula this is the squared sine of half the turn: 0 when going straight on,
  // 0.5 for a right angle and 1 for a full reversal.
  const float s2 = (1.0f - dot) * 0.5f;
  int32_t appended = -1;
  if (std::fabs(s2) >= kEpsilon) {
    const float s = std::sqrt(std::max(s2, 0.0f));
    // The limit is the sine of 87 degrees, a turn of 174 degrees. Beyond it the mitre would be
    // extremely long, and c would come close to zero in the divisions below.
    bool bevel = s > 0.9986295f;
    Vertex2 m{0.0f, 0.0f};
    float mi = 0.0f;
    float mo = 0.0f;
    float cross = 0.0f;
    if (!bevel) {
      const float c = std::sqrt(std::max((dot + 1.0f) * 0.5f, 0.0f));
      cross = dOut.y * dIn.x - dOut.x * dIn.y;
      const float w = cross > 0.0f ? -s : s;
      // The bisector of the two normals, found by turning the incoming normal through half the
      // turn; the sign of cross picks the direction.
      m = Vertex2{dIn.y * c - dIn.x * w, -dIn.x * c - dIn.y * w};
      // Dividing by the cosine stretches the width to where the offset edges meet. A right angle
      // with a width of 2 gives 2.83 along the bisector, which is 2 along each axis.
      mi = a / c;
      mo = b / c;
      const float l2 = len * len;
      // A mitre longer than the outgoing segment would overshoot its far end, so the corner is cut
      // flat.
      if (l2 < mi * mi || l2 < mo * mo) bevel = true;
    }
    if (bevel) {
      AppendEndPair(out, p, nIn);
      AppendEndPair(out, p, nOut);
      appended = 4;
    } else if (s < 0.9659258f) {
      out.Append(Vertex2{p.x + m.x * mi, p.y + m.y * mi});
      out.Append(Vertex2{p.x - m.x * mo, p.y - m.y * mo});
      appended = 2;
    } else if (cross > 0.0f) {
      // For sharper turns only the inside of the bend keeps its mitre point, used twice, while the
      // outside is cut flat between the two normals. A positive cross puts the inside on the
      // outer-width edge.
      const Vertex2 inner{p.x - m.x * mo, p.y - m.y * mo};
      out.Append(Vertex2{p.x + nIn.x * a, p.y + nIn.y * a});
      out.Append(inner);
      out.Append(Vertex2{p.x + nOut.x * a, p.y + nOut.y * a});
      out.Append(inner);
      appended = 4;
    } else {
      const Vertex2 inner{p.x + m.x * mi, p.y + m.y * mi};
      out.Append(inner);
      out.Append(Vertex2{p.x - nIn.x * b, p.y - nIn.y * b});
      out.Append(inner);
      out.Append(Vertex2{p.x - nOut.x * b, p.y - nOut.y * b});
      appended = 4;
    }
  }
  // Updated even when nothing was added, so that many slight bends, each below the threshold, do
  // not leave the direction out of date.
  fNormalIn = nOut;
  fDirIn = dOut;
  return appended;
}

// Closed lines need at least three points and open ones two; with fewer, or with no segment that
// has a length, nothing is appended.
void TesselatorLine::GenerateStroke(VertexArray& vertices) {
  if (!fPoints) return;
  const int32_t count = fPoints->Length();
  const Vertex2* pts = fPoints->ReadAccess();

  auto direction = [&](int32_t from, int32_t to, Vertex2& d) {
    const Vertex2 delta = Sub(pts[to], pts[from]);
    const float len = Length(delta);
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    d = Vertex2{delta.x / len, delta.y / len};
    return true;
  };

  if (fMode == kOpen) {
    if (count < 2) return;
    // The first segment with a length sets the starting direction; repeated
    // points before it add nothing.
    Vertex2 d{0.0f, 0.0f};
    bool found = false;
    for (int32_t i = 0; i + 1 < count && !found; ++i) found = direction(i, i + 1, d);
    if (!found) return;
    fDirIn = d;
    fNormalIn = Vertex2{d.y, -d.x};
    AppendEndPair(vertices, pts[0], fNormalIn);
    for (int32_t i = 1; i <= count - 2; ++i) AppendJoin(vertices, pts[i], pts[i + 1]);
    // Uses the normal left by the last segment with a length, so repeated points at the end do not
    // spoil the cap. Three points in a straight line give just the two end pairs, four vertices.
    AppendEndPair(vertices, pts[count - 1], fNormalIn);
    return;
  }

  if (count < 3) return;
  // Incoming direction at the last point: the last segment with a length
  // that ends there, walking back around the loop.
  Vertex2 d{0.0f, 0.0f};
  bool found = false;
  for (int32_t k = 0; k < count && !found; ++k) {
    // With four points, k = 0 tests the segment from 2 to 3, k = 1 the one from 1 to 2, and so on
    // round the loop.
    const int32_t to = (count - 1 - k + count) % count;
    const int32_t from = (to - 1 + count) % count;
    found = direction(from, to, d);
  }
  if (!found) return;
  fDirIn = d;
  fNormalIn = Vertex2{d.y, -d.x};

  const int32_t first = vertices.Length();
  // The corner at the last point opens the strip and is made again at the end, so that the strip
  // finishes on the vertices it began with.
  AppendJoin(vertices, pts[count - 1], pts[0]);
  for (int32_t i = 0; i <= count - 2; ++i) AppendJoin(vertices, pts[i], pts[i + 1]);
  const int32_t last = AppendJoin(vertices, pts[count - 1], pts[0]);
  // When that corner adds nothing, because it is straight or the last point repeats the first, the
  // strip began at a later corner. Its first pair is appended again to close the loop.
  if (last < 0 && vertices.Length() - first > 1) {
    const Vertex2 v0 = vertices[first];
    const Vertex2 v1 = vertices[first + 1];
    vertices.Append(v0);
    vertices.Append(v1);
  }
}

} // namespace Vun
