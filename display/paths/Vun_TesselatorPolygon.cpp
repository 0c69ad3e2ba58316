/*
 * Turns a closed outline into triangles and texture coordinates for the fill, and hands the same
 * outline to a line tesselator for the stroke. A script's flat number table is loaded into the
 * contour and centred. The first request for fill, texture coordinates or bounds clips the
 * contour, and the triangles or the failure are kept until Invalidate(), so a contour edited later
 * needs that call before its fill changes.
 */
#include "Vun_TesselatorPolygon.h"

#include "Vun_Matrix.h"
#include "Vun_Transform.h"

#include "lua.h"

#include <vector>

namespace Vun {

namespace {

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Whether corner (u, v, w) of the remaining outline is an ear: convex, with
// no other remaining point inside or on its triangle.
bool IsEar(const Vertex2* p, const std::vector<int32_t>& index, int32_t u, int32_t v, int32_t w, int32_t nv) {
  const Vertex2& a = p[index[u]];
  const Vertex2& b = p[index[v]];
  const Vertex2& c = p[index[w]];
  // This is twice the signed area of the corner's triangle. Reflex, straight and almost flat
  // corners fall below the threshold, given the positive winding that Triangulate() sets up.
  if (Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y) < 1e-10f) return false;
  for (int32_t k = 0; k < nv; ++k) {
    if (k == u || k == v || k == w) continue;
    const Vertex2& q = p[index[k]];
    // A point on the inner side of all three edges blocks the ear. Zero counts as inside, so
    // another point at the same place as a corner blocks it too.
    if (Cross(c.x - b.x, c.y - b.y, q.x - b.x, q.y - b.y) >= 0.0f &&
        Cross(a.x - c.x, a.y - c.y, q.x - c.x, q.y - c.y) >= 0.0f &&
        Cross(b.x - a.x, b.y - a.y, q.x - a.x, q.y - a.y) >= 0.0f) {
      return false;
    }
  }
  return true;
}

} // namespace

TesselatorPolygon::TesselatorPolygon(Vun_Allocator* allocator)
    : fContour(allocator), fTriangles(allocator), fBounds(), fCentre{0.0f, 0.0f},
      fTriangulated(false), fFailed(false), fFillVertexCount(-1) {}

void TesselatorPolygon::Invalidate() {
  fTriangles.Empty();
  fBounds.SetEmpty();
  fTriangulated = false;
  fFailed = false;
  fFillVertexCount = -1;
}

bool TesselatorPolygon::Triangulate(const VertexArray& input, VertexArray& output, Rect& bounds) {
  const int32_t n = input.Length();
  if (n < 3) return false;
  const Vertex2* p = input.ReadAccess();

  float area = 0.0f;
  // Shoelace sum, whose sign gives the winding: (0,0), (1,0), (1,1), (0,1) sum to 2, halved to 1.
  // An outline without positive area is read backwards below, to suit IsEar().
  for (int32_t i = 0, prev = n - 1; i < n; prev = i++) area += p[prev].x * p[i].y - p[prev].y * p[i].x;
  area *= 0.5f;

  std::vector<int32_t> index(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) index[static_cast<size_t>(i)] = (area > 0.0f) ? i : n - 1 - i;

  int32_t nv = n;
  // Budget of two rounds over the remaining points, refilled after each clipped ear. When two
  // rounds find no ear, it runs out and the loop ends instead of circling for ever.
  int32_t count = 2 * nv;
  int32_t v = nv - 1;
  while (nv > 2) {
    if (--count < 0) return false;
    const int32_t u = (v < nv) ? v : 0;
    v = (u + 1 < nv) ? u + 1 : 0;
    const int32_t w = (v + 1 < nv) ? v + 1 : 0;
    if (IsEar(p, index, u, v, w, nv)) {
      for (int32_t k : {u, v, w}) {
        const Vertex2& point = p[index[static_cast<size_t>(k)]];
        output.Append(point);
        bounds.Union(point);
      }
      index.erase(index.begin() + v);
      --nv;
      count = 2 * nv;
    }
  }
  return true;
}

void TesselatorPolygon::TriangulateIfNeeded() {
  if (fTriangulated || fFailed) return;
  fBounds.SetEmpty();
  if (Triangulate(fContour, fTriangles, fBounds)) {
    fTriangulated = true;
    fCentre = fBounds.GetCenter();
  } else {
    fFailed = true;
    // Some ears may have been appended before the clipping gave up, so the partial triangles and
    // bounds are dropped.
    fTriangles.Empty();
    fBounds.SetEmpty();
  }
}

void TesselatorPolygon::GenerateFill(VertexArray& vertices) {
  TriangulateIfNeeded();
  if (!fTriangulated) return;
  const Vertex2* items = fTriangles.ReadAccess();
  for (int32_t i = 0; i < fTriangles.Length(); ++i) vertices.Append(items[i]);
}

void TesselatorPolygon::GenerateFillTexture(VertexArray& coords, const Transform& t) {
  TriangulateIfNeeded();
  float sx = 0.0f;
  float sy = 0.0f;
  if (fBounds.NotEmpty()) {
    sx = fBounds.xMax - fBounds.xMin;
    sy = fBounds.yMax - fBounds.yMin;
  }
  // Empty bounds (a failed triangulation) leave no points to scale.
  const float fx = sx > 0.0f ? 1.0f / sx : 0.0f;
  // With a centred contour 200 wide and no transform, x = -100 maps to 0 and x = 100 to 1. A zero
  // extent gives 0.5 instead of a division by zero.
  const float fy = sy > 0.0f ? 1.0f / sy : 0.0f;
  const int32_t first = coords.Length();
  const Vertex2* items = fTriangles.ReadAccess();
  const int32_t count = fTriangles.Length();
  if (t.IsIdentity()) {
    for (int32_t i = 0; i < count; ++i) coords.Append(Vertex2{items[i].x * fx + 0.5f, items[i].y * fy + 0.5f});
    return;
  }
  Matrix m;
  m.Scale(t.GetXScale() * fx, t.GetYScale() * fy);
  m.Rotate(-t.GetRotation());
  m.Translate(t.GetX() + 0.5f, t.GetY() + 0.5f);
  for (int32_t i = 0; i < count; ++i) coords.Append(items[i]);
  if (count > 0) m.Apply(coords.WriteAccess() + first, count);
}

int32_t TesselatorPolygon::GetFillVertexCount() {
  if (fFillVertexCount < 0) {
    if (fTriangulated || fFailed) {
      fFillVertexCount = fTriangles.Length();
    } else {
      // Counts into a throwaway array, so asking for the count leaves the triangulation state as
      // it was.
      VertexArray triangles(fContour.Allocator());
      Rect bounds;
      fFillVertexCount = Triangulate(fContour, triangles, bounds) ? triangles.Length() : 0;
    }
  }
  return fFillVertexCount;
}

void TesselatorPolygon::GenerateStroke(VertexArray& vertices) {
  TesselatorLine line(&fContour, TesselatorLine::kClosed);
  line.SetInnerWidth(fInnerWidth);
  line.SetOuterWidth(fOuterWidth);
  line.GenerateStroke(vertices);
}

void TesselatorPolygon::GetSelfBounds(Rect& rect) {
  TriangulateIfNeeded();
  rect = fBounds;
}

bool FillPolygonFromTable(lua_State* L, int index, TesselatorPolygon& tesselator) {
  if (!lua_istable(L, index)) return false;
  // The pushes below would shift a relative index, so it is made absolute: -1 with three values on
  // the stack becomes 3.
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;

  VertexArray& contour = tesselator.GetContour();
  const int n = static_cast<int>(lua_objlen(L, index));
  if (n >= 2) {
    const int pairs = n / 2;
    Rect bounds;
    for (int k = 0; k < pairs; ++k) {
      lua_rawgeti(L, index, 2 * k + 1);
      const float x = static_cast<float>(lua_tonumber(L, -1));
      lua_rawgeti(L, index, 2 * k + 2);
      const float y = static_cast<float>(lua_tonumber(L, -1));
      lua_pop(L, 2);
      contour.Append(Vertex2{x, y});
      bounds.Union(x, y);
    }
    const Vertex2 centre = bounds.GetCenter();
    // This moves the whole contour, including points it held before the call, so the centring fits
    // a contour that was empty on entry.
    Vertex2_Translate(contour.WriteAccess(), contour.Length(), -centre.x, -centre.y);
  }
  tesselator.Invalidate();
  return true;
}

} // namespace Vun
