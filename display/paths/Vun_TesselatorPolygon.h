// Polygon tesselator: a closed outline filled by ear clipping (done once, on
// the first fill request) and stroked as a closed poly-line.
#ifndef Vun_TesselatorPolygon_H
#define Vun_TesselatorPolygon_H

#include "Vun_Tesselator.h"

struct lua_State;

namespace Vun {

class TesselatorPolygon : public TesselatorShape {
 public:
  explicit TesselatorPolygon(Vun_Allocator* allocator);

  void GenerateFill(VertexArray& vertices) override;
  void GenerateFillTexture(VertexArray& coords, const Transform& t) override;
  int32_t GetFillPrimitive() const override { return kTriangles; }
  int32_t GetFillVertexCount() override;
  void GenerateStroke(VertexArray& vertices) override;
  int32_t GetStrokeVertexCount() override { return 2 * fContour.Length() + 2; }
  void GetSelfBounds(Rect& rect) override;
  int32_t GetType() const override { return kTypePolygon; }

  // The outline. Changing it through here clears the triangulation state.
  VertexArray& GetContour() { return fContour; }
  const VertexArray& GetContour() const { return fContour; }
  void Invalidate();

  bool IsTriangulated() const { return fTriangulated; }
  bool HasFailed() const { return fFailed; }
  const Vertex2& GetCentre() const { return fCentre; }

  // Ear clipping of input into triangles (three points each, appended to
  // output, each growing bounds). False when the outline has fewer than
  // three points or cannot be finished (self-intersecting or degenerate).
  static bool Triangulate(const VertexArray& input, VertexArray& output, Rect& bounds);

 private:
  void TriangulateIfNeeded();

  VertexArray fContour;
  VertexArray fTriangles;
  Rect fBounds;
  Vertex2 fCentre;
  bool fTriangulated;
  bool fFailed;
  int32_t fFillVertexCount;
};

// Reads the flat vertex table {x1, y1, x2, y2, ...} at index into the
// tesselator's contour, centred on its bounding box. False, with nothing
// read, when the value there is not a table.
bool FillPolygonFromTable(lua_State* L, int index, TesselatorPolygon& tesselator);

} // namespace Vun

#endif // Vun_TesselatorPolygon_H
