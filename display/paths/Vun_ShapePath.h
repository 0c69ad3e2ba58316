// The closed path of a shape: owns the tesselator, caches its output and
// copies it into the fill and stroke geometries only when something changed.
#ifndef Vun_ShapePath_H
#define Vun_ShapePath_H

#include "Vun_DrawPath.h"
#include "Vun_Rect.h"
#include "Vun_Tesselator.h"

namespace Vun {

class Geometry;

class ShapePath : public FillStrokePath {
 public:
  static ShapePath* NewRoundedRect(Vun_Allocator* allocator, float width, float height, float radius);
  static ShapePath* NewCircle(Vun_Allocator* allocator, float radius);
  static ShapePath* NewPolygon(Vun_Allocator* allocator);
  // An empty mesh drawn in the given primitive mode.
  static ShapePath* NewMesh(Vun_Allocator* allocator, int32_t mode);

  // Takes ownership of the tesselator.
  ShapePath(Vun_Allocator* allocator, TesselatorShape* tesselator);
  ~ShapePath() override;

  void Update(RenderData& fillData, const Matrix& srcToDst) override;
  void Draw(Renderer& renderer) const override;
  void Translate(float dx, float dy) override;
  void GetSelfBounds(Rect& rect) const override;
  bool SetSelfBounds(float width, float height) override;

  void UpdateResources(Renderer& renderer) const;
  // Fill texture coordinates generated now.
  void GetTextureVertices(Array<Vertex2>& out);
  static Rect GetTextureBounds(const Array<Vertex2>& vertices);

  // Per-vertex colours; false for an index outside the vertices.
  bool SetFillVertexColor(uint32_t index, uint32_t color);
  uint32_t GetFillVertexCount() const;
  bool SetStrokeVertexColor(uint32_t index, uint32_t color);
  uint32_t GetStrokeVertexCount() const;

  // The fill geometry's: the path makes it with its allocator.
  Vun_Allocator* GetAllocator() const override;
  TesselatorShape* GetTesselator() const { return fTesselator; }
  Geometry* GetFillGeometry() const { return fFillGeometry; }
  // Null until the stroke is first tesselated or coloured.
  Geometry* GetStrokeGeometry() const { return fStrokeParts ? fStrokeParts->fGeometry : nullptr; }
  // Empty while the path keeps no fill vertices.
  const VertexCache& GetFillCache() const;
  const VertexCache& GetStrokeCache() const;

  // Number of fill and stroke tesselations so far.
  uint32_t GetTesselationCount() const { return fTesselationCount; }

 protected:
  // For a subclass that keeps its tesselator inside itself: the tesselator
  // is only remembered here (it may not be built yet) and never deleted.
  // The fill geometry is the path's (deleted or released with it), made with
  // the allocator: the path's allocator is the fill geometry's.
  ShapePath(Vun_Allocator* allocator, TesselatorShape& tesselator, Geometry* fillGeometry);

  // Copies a cache into the fill or the stroke geometry. A path that draws
  // its geometry its own way (the rectangle's corners) writes it here.
  virtual void Write(Geometry& geometry, const VertexCache& cache, const Matrix& srcToDst, uint32_t flags,
                     bool isFill) const;
  void UpdateFill(RenderData& fillData, const Matrix& srcToDst);
  void UpdateStroke(const Matrix& srcToDst);
  void GenerateFillTexture(bool generate);
  // Keeps an attached colour array as long as the geometry's used vertices.
  static void CoverColors(Geometry& geometry, Array<uint32_t>& colors);

  // The stroke's geometry and cache, made when first needed: most shapes
  // never have a stroke.
  struct StrokeParts {
    StrokeParts(Vun_Allocator* allocator, int32_t primitive);
    Geometry* fGeometry;
    VertexCache fCache;
  };
  StrokeParts& Stroke();
  // The fill's cache and indices, made when something is first written to
  // either: a rectangle keeps neither between updates.
  struct FillParts {
    explicit FillParts(Vun_Allocator* allocator) : fCache(allocator), fIndices(allocator) {}
    VertexCache fCache;
    // Only indexed fills have any.
    Array<uint16_t> fIndices;
  };
  FillParts& Fill();
  VertexCache& FillCache() { return Fill().fCache; }

  Geometry* fFillGeometry;
  FillParts* fFillParts;
  StrokeParts* fStrokeParts;
  TesselatorShape* fTesselator;
  bool fFillColorsAttached;
  bool fStrokeColorsAttached;
  bool fOwnsTesselator;
  uint32_t fTesselationCount;
};

// A rectangle path; corner offsets texture the fill with perspective. Its
// tesselator and its fill's four cached vertices are sized once, with the
// path: a scene holds many rectangles.
class RectShapePath : public ShapePath {
 public:
  RectShapePath(Vun_Allocator* allocator, float width, float height);

  void Update(RenderData& fillData, const Matrix& srcToDst) override;
  TesselatorRect& GetRectTesselator() const;
  // Moves the fill's compact corners to where srcToDst puts them, as Update
  // would, when nothing else of the fill waits to be rebuilt: a plain fill,
  // no stroke, no corner offsets, no per-vertex colours, no texture change.
  // False, with nothing written, otherwise or when the corners are no
  // longer an upright box.
  bool MoveFill(const Matrix& srcToDst);

 private:
  void Write(Geometry& geometry, const VertexCache& cache, const Matrix& srcToDst, uint32_t flags,
             bool isFill) const override;

  TesselatorRect fRectTesselator;
};

} // namespace Vun

#endif // Vun_ShapePath_H
