// Tesselators turn the parameters of one shape into the vertex lists that a
// shape path caches: fill vertices (object space, y down), fill texture
// coordinates, stroke vertices (triangle strips of (inner, outer) pairs) and
// stroke texture coordinates. Generators append to the list they are given;
// callers empty it first.
#ifndef Vun_Tesselator_H
#define Vun_Tesselator_H

#include "Vun_Array.h"
#include "Vun_Rect.h"
#include "Vun_Vertex2.h"

#include <cstdint>

namespace Vun {

class Transform;

using VertexArray = Array<Vertex2>;
using IndexArray = Array<uint16_t>;

class Tesselator {
 public:
  // Primitive numbers shared with the geometry.
  enum Primitive : int32_t {
    kTriangleStrip = 0,
    kTriangleFan = 1,
    kTriangles = 2,
    kIndexedTriangles = 3,
    kLineLoop = 4,
    kLines = 5,
  };

  enum Type : int32_t {
    kTypeLine = 1,
    kTypeCircle = 2,
    kTypePolygon = 3,
    kTypeRect = 4,
    kTypeRoundedRect = 5,
    kTypeMesh = 6,
  };

  Tesselator();
  virtual ~Tesselator();

  Tesselator(const Tesselator&) = delete;
  Tesselator& operator=(const Tesselator&) = delete;

  virtual void GenerateStroke(VertexArray& vertices) = 0;
  // One (0.5, 1), (0.5, 0) pair per (inner, outer) vertex pair.
  virtual void GenerateStrokeTexture(VertexArray& coords, int32_t vertexCount);
  virtual void GetSelfBounds(Rect& rect) = 0;
  virtual int32_t GetStrokePrimitive() const { return kTriangleStrip; }
  virtual int32_t GetStrokeVertexCount() = 0;
  virtual int32_t GetType() const = 0;

  // Negative widths are ignored.
  void SetInnerWidth(float w);
  void SetOuterWidth(float w);
  // Half of w on each side.
  void SetWidth(float w);
  float GetInnerWidth() const { return fInnerWidth; }
  float GetOuterWidth() const { return fOuterWidth; }

  // Subdivision depth in [1, 8] of the quarter arcs for a radius. A negative,
  // NaN or huge radius gives 8.
  static int32_t DepthForRadius(float radius);

  // Quarter q (0..3) runs from kQuarterStart[q] to kQuarterStart[q + 1].
  static const Vertex2 kQuarterPoints[5];

 protected:
  // The arc of the unit circle from p to q at recursion level k, as a strip
  // fanning from the origin.
  void AppendFilledArc(VertexArray& out, const Vertex2& p, const Vertex2& q, int32_t k) const;
  // The start and interior points of the arc from p to q (each twice with
  // pairs).
  void AppendArcPoints(VertexArray& out, const Vertex2& p, const Vertex2& q, int32_t k, bool pairs) const;
  // Scales pair members by the inner and the outer radius, from index first.
  static void ScalePairs(VertexArray& out, int32_t first, float innerRadius, float outerRadius);

  int32_t fSubdivisionDepth;
  float fInnerWidth;
  float fOuterWidth;
};

class TesselatorShape : public Tesselator {
 public:
  TesselatorShape();

  virtual void GenerateFill(VertexArray& vertices) = 0;
  virtual void GenerateFillTexture(VertexArray& coords, const Transform& t) = 0;
  virtual void GenerateFillIndices(IndexArray& /*indices*/) {}
  virtual int32_t GetFillPrimitive() const { return kTriangleStrip; }
  virtual int32_t GetFillVertexCount() = 0;
  virtual bool SetSelfBounds(float /*width*/, float /*height*/) { return false; }
  virtual void GetSelfBoundsWithoutOffsets(Rect& rect) { GetSelfBounds(rect); }

  // Normalisation factors of the fill bitmap; 0 means no scaling.
  void SetTextureScale(float u, float v) { fTextureScaleU = u; fTextureScaleV = v; }
  float GetTextureScaleU() const { return fTextureScaleU; }
  float GetTextureScaleV() const { return fTextureScaleV; }

 protected:
  // Multiplies the points from first on by the texture scale (a factor below
  // 2^-23 counts as 1); nothing when both factors are that small.
  void ApplyTextureScale(VertexArray& coords, int32_t first) const;

  float fTextureScaleU;
  float fTextureScaleV;
};

class TesselatorCircle : public TesselatorShape {
 public:
  explicit TesselatorCircle(float radius);

  void GenerateFill(VertexArray& vertices) override;
  void GenerateFillTexture(VertexArray& coords, const Transform& t) override;
  int32_t GetFillVertexCount() override;
  void GenerateStroke(VertexArray& vertices) override;
  int32_t GetStrokeVertexCount() override;
  void GetSelfBounds(Rect& rect) override;
  int32_t GetType() const override { return kTypeCircle; }

  float GetRadius() const { return fRadius; }
  void SetRadius(float r) { fRadius = r; }

 private:
  // The fill of the unit circle.
  void AppendUnitFill(VertexArray& vertices);

  float fRadius;
};

class TesselatorRoundedRect : public TesselatorShape {
 public:
  TesselatorRoundedRect(float width, float height, float radius);

  void GenerateFill(VertexArray& vertices) override;
  void GenerateFillTexture(VertexArray& coords, const Transform& t) override;
  int32_t GetFillVertexCount() override;
  void GenerateStroke(VertexArray& vertices) override;
  int32_t GetStrokeVertexCount() override;
  void GetSelfBounds(Rect& rect) override;
  bool SetSelfBounds(float width, float height) override;
  int32_t GetType() const override { return kTypeRoundedRect; }

  float GetHalfWidth() const { return fHalfWidth; }
  float GetHalfHeight() const { return fHalfHeight; }
  float GetRadius() const { return fRadius; }
  void SetHalfWidth(float hw) { fHalfWidth = hw; }
  void SetHalfHeight(float hh) { fHalfHeight = hh; }
  void SetRadius(float r) { fRadius = r; }

 private:
  float ClampedRadius() const;

  float fHalfWidth;
  float fHalfHeight;
  float fRadius;
};

class TesselatorRect : public TesselatorShape {
 public:
  TesselatorRect(float width, float height);
  ~TesselatorRect() override;

  TesselatorRect(const TesselatorRect&) = delete;
  TesselatorRect& operator=(const TesselatorRect&) = delete;

  void GenerateFill(VertexArray& vertices) override;
  // The fill's four vertices in the order GenerateFill gives them (a strip).
  void GetFillStrip(Vertex2 strip[4]) const;
  void GenerateFillTexture(VertexArray& coords, const Transform& t) override;
  int32_t GetFillVertexCount() override { return 4; }
  void GenerateStroke(VertexArray& vertices) override;
  int32_t GetStrokeVertexCount() override { return 10; }
  void GetSelfBounds(Rect& rect) override;
  void GetSelfBoundsWithoutOffsets(Rect& rect) override;
  bool SetSelfBounds(float width, float height) override;
  int32_t GetType() const override { return kTypeRect; }

  float GetHalfWidth() const { return fHalfWidth; }
  float GetHalfHeight() const { return fHalfHeight; }
  void SetHalfWidth(float hw) { fHalfWidth = hw; }
  void SetHalfHeight(float hh) { fHalfHeight = hh; }

  // i = 0..7 for x1, y1, x2, y2, x3, y3, x4, y4. Corner 1 is top-left, 2
  // bottom-left, 3 bottom-right, 4 top-right.
  void SetOffset(int32_t i, float value);
  float GetOffset(int32_t i) const { return (fCorners && i >= 0 && i < 8) ? fCorners->fOffsets[i] : 0.0f; }
  bool HasOffsets() const { return fOffsetMask != 0; }
  uint8_t GetOffsetMask() const { return fOffsetMask; }

  // Perspective factor of fill vertex i (0..3); 1 until computed.
  float GetPerspectiveFactor(int32_t i) const { return (fCorners && i >= 0 && i < 4) ? fCorners->fQ[i] : 1.0f; }
  // Recomputes the factors from the moved corners. A quadrilateral whose
  // diagonals do not cross at a single inner point gives 1 for all four.
  void UpdatePerspectiveFactors();

  // P1 (top-left), P2 (bottom-left), P3 (bottom-right), P4 (top-right).
  void GetCorners(Vertex2 corners[4]) const;

 private:
  // The corner offsets and the perspective factors they give, made when an
  // offset is first set: most rectangles keep their corners.
  struct Corners {
    float fQ[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float fOffsets[8] = {};
  };

  float fHalfWidth;
  float fHalfHeight;
  uint8_t fOffsetMask;
  Corners* fCorners;
};

class TesselatorLine : public Tesselator {
 public:
  enum Mode : int32_t { kOpen = 0, kClosed = 1 };

  TesselatorLine(const VertexArray* points, Mode mode);

  void GenerateStroke(VertexArray& vertices) override;
  int32_t GetStrokeVertexCount() override;
  void GetSelfBounds(Rect& /*rect*/) override {}
  int32_t GetType() const override { return kTypeLine; }

  void SetPoints(const VertexArray* points) { fPoints = points; }
  void SetMode(Mode mode) { fMode = mode; }

 private:
  // The join at p towards q; the number of vertices appended, -1 for none.
  int32_t AppendJoin(VertexArray& out, const Vertex2& p, const Vertex2& q);
  void AppendEndPair(VertexArray& out, const Vertex2& p, const Vertex2& n) const;

  const VertexArray* fPoints;
  Mode fMode;
  // Join state of the generation in progress.
  Vertex2 fDirIn;
  Vertex2 fNormalIn;
};

} // namespace Vun

#endif // Vun_Tesselator_H
