/*
 * Turns a shape's tesselator output into fill and stroke geometry, redoing only the stages whose
 * dirty bits are set. A kFill, kFillIndices or kStroke bit makes the tesselator refill a cache,
 * which sets a matching "source" bit; Write then copies the cache into the geometry and the source
 * bits are cleared. Fill and stroke parts are allocated on first use, so code that reads them has
 * to cope with null. RectShapePath follows the same route but takes its corners straight from the
 * tesselator and frees the fill cache after each update.
 */
#include "Vun_ShapePath.h"

#include "Vun_Geometry.h"
#include "Vun_MDisplayObserver.h"
#include "Vun_Matrix.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_RenderData.h"
#include "Vun_Renderer.h"
#include "Vun_ShapeAdapter.h"
#include "Vun_ShapeAdapterMesh.h"
#include "Vun_Tesselator.h"
#include "Vun_TesselatorMesh.h"
#include "Vun_TesselatorPolygon.h"
#include "Vun_Transform.h"

#include <algorithm>

namespace Vun {

namespace {

Geometry::Mode ModeOf(int32_t primitive) {
  return static_cast<Geometry::Mode>(primitive);
}

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Lets the cache getters return a reference when no parts exist, without allocating any. It is
// shared between paths and must stay empty.
const VertexCache& NoVertices() {
  static const VertexCache kNone(nullptr);
  return kNone;
}

} // namespace

ShapePath* ShapePath::NewRoundedRect(Vun_Allocator* allocator, float width, float height, float radius) {
  ShapePath* path = new ShapePath(allocator, new TesselatorRoundedRect(width, height, radius));
  path->SetAdapter(&ShapeAdapterRoundedRect::Constant());
  return path;
}

ShapePath* ShapePath::NewCircle(Vun_Allocator* allocator, float radius) {
  ShapePath* path = new ShapePath(allocator, new TesselatorCircle(radius));
  path->SetAdapter(&ShapeAdapterCircle::Constant());
  return path;
}

ShapePath* ShapePath::NewPolygon(Vun_Allocator* allocator) {
  ShapePath* path = new ShapePath(allocator, new TesselatorPolygon(allocator));
  path->SetAdapter(&ShapeAdapterPolygon::Constant());
  return path;
}

// The tesselator passes into the path's ownership through the pointer constructor, and the adapter
// is a shared static that the path must not delete.
ShapePath* ShapePath::NewMesh(Vun_Allocator* allocator, int32_t mode) {
  ShapePath* path = new ShapePath(allocator, new TesselatorMesh(allocator, mode));
  path->SetAdapter(&ShapeAdapterMesh::Constant());
  return path;
}

ShapePath::ShapePath(Vun_Allocator* allocator, TesselatorShape* tesselator)
    : ShapePath(allocator, *tesselator,
                new Geometry(allocator, ModeOf(tesselator->GetFillPrimitive()), 0, 0,
                             tesselator->GetFillPrimitive() == Geometry::kIndexedTriangles)) {
  // Has to come after the delegated constructor, which sets the flag to false for tesselators that
  // belong to someone else.
  fOwnsTesselator = true;
}

// Only the tesselator's address is stored. RectShapePath passes a member that is not constructed
// yet, so calling into the tesselator here would read uninitialised data.
ShapePath::ShapePath(Vun_Allocator* /*allocator*/, TesselatorShape& tesselator, Geometry* fillGeometry)
    : fFillGeometry(fillGeometry),
      fFillParts(nullptr),
      fStrokeParts(nullptr),
      fTesselator(&tesselator),
      fFillColorsAttached(false),
      fStrokeColorsAttached(false),
      fOwnsTesselator(false),
      fTesselationCount(0) {}

Vun_Allocator* ShapePath::GetAllocator() const {
  return fFillGeometry->GetAllocator();
}

ShapePath::~ShapePath() {
  // The renderer may still hold the geometries for a frame in flight.
  Geometry* stroke = fStrokeParts ? fStrokeParts->fGeometry : nullptr;
  // With an observer the geometries are queued for release instead of deleted, and the pointers
  // must not be used by the path afterwards.
  if (fObserver) {
    if (stroke) fObserver->QueueRelease(stroke);
    fObserver->QueueRelease(fFillGeometry);
  } else {
    delete stroke;
    delete fFillGeometry;
  }
  // StrokeParts has no destructor that frees its geometry, which is why the pointer was taken out
  // and dealt with first.
  delete fStrokeParts;
  delete fFillParts;
  if (fOwnsTesselator) delete fTesselator;
}

ShapePath::StrokeParts::StrokeParts(Vun_Allocator* allocator, int32_t primitive)
    : fGeometry(new Geometry(allocator, ModeOf(primitive), 0, 0, false)), fCache(allocator) {}

// The stroke primitive is asked for once, when the parts are made, and the geometry keeps that
// mode for later strokes.
ShapePath::StrokeParts& ShapePath::Stroke() {
  if (!fStrokeParts) fStrokeParts = new StrokeParts(GetAllocator(), fTesselator->GetStrokePrimitive());
  return *fStrokeParts;
}

const VertexCache& ShapePath::GetStrokeCache() const {
  return fStrokeParts ? fStrokeParts->fCache : NoVertices();
}

// Creates the parts on demand, so code that only wants to look should use GetFillCache, which
// allocates nothing.
ShapePath::FillParts& ShapePath::Fill() {
  if (!fFillParts) fFillParts = new FillParts(GetAllocator());
  return *fFillParts;
}

const VertexCache& ShapePath::GetFillCache() const {
  return fFillParts ? fFillParts->fCache : NoVertices();
}

void ShapePath::CoverColors(Geometry& geometry, Array<uint32_t>& colors) {
  // A regenerated outline may have more vertices than the colours were sized
  // for (a stroke can outgrow its estimate): new vertices are white.
  const int32_t used = static_cast<int32_t>(geometry.GetVerticesUsed());
  while (colors.Length() < used) colors.Append(kWhite);
}

// Rebuilds the fill's texture coordinates from nothing. The paint's transform is read when
// generate is set or the paint reports a texture change; otherwise, or without a fill, the default
// transform is used.
void ShapePath::GenerateFillTexture(bool generate) {
  Transform t;
  Paint* fill = fFill;
  if (fill && (generate || (fill->GetDirty() & Paint::kTextureTransformFlag))) {
    fill->ClearDirty(Paint::kTextureTransformFlag);
    fill->GetTextureTransform(t);
    if (PlatformBitmap* bitmap = fill->GetBitmap()) {
      // The scale must reach the tesselator before GenerateFillTexture below, which multiplies its
      // coordinates by it.
      fTesselator->SetTextureScale(bitmap->GetNormalizationU(), bitmap->GetNormalizationV());
      const int degrees = bitmap->DegreesToUpright();
      if (degrees != 0) t.Rotate(static_cast<float>(degrees));
    }
  }
  Array<Vertex2>& uvs = FillCache().fTexVertices;
  uvs.Empty();
  fTesselator->GenerateFillTexture(uvs, t);
  // The paint's own adjustment comes last because it works on the finished coordinates.
  if (fill) fill->ApplyUVTransform(uvs);
}

// Needs a fill. The stages run in dependency order: new vertices mark the texture stage of a
// textured fill, so that test has to follow the vertex stage for both to finish in one update.
void ShapePath::UpdateFill(RenderData& fillData, const Matrix& srcToDst) {
  const bool textured = fFill->IsTextureType();
  if (fDirty & kFill) {
    Array<Vertex2>& vertices = FillCache().fVertices;
    vertices.Empty();
    fTesselator->GenerateFill(vertices);
    ++fTesselationCount;
    ClearDirty(kFill);
    SetDirty(kFillSourceVertices);
    if (textured) SetDirty(kFillTexture);
    if (fObserver) fObserver->Invalidate(MDisplayObserver::kColorFlag);
  }
  if (fDirty & kFillIndices) {
    Array<uint16_t>& indices = Fill().fIndices;
    indices.Empty();
    fTesselator->GenerateFillIndices(indices);
    ClearDirty(kFillIndices);
    SetDirty(kFillSourceIndices);
  }
  if (fDirty & kFillTexture) {
    GenerateFillTexture(textured);
    ClearDirty(kFillTexture);
    SetDirty(kFillSourceTexture);
  }
  // Translates the path's source bits into the mask bits that Write understands, so that unchanged
  // parts of the geometry are left alone.
  const uint32_t flags = ((fDirty & kFillSourceVertices) ? kVerticesMask : 0u) |
                         ((fDirty & kFillSourceTexture) ? kTexVerticesMask : 0u) |
                         ((fDirty & kFillSourceIndices) ? kIndicesMask : 0u);
  const VertexCache& cache = GetFillCache();
  Write(*fFillGeometry, cache, srcToDst, flags, true);
  // Follows Write because the used vertex count is only current after it. The parts exist here:
  // attaching colours creates them, and RectShapePath::Update keeps them while colours are
  // attached.
  if (fFillColorsAttached) CoverColors(*fFillGeometry, fFillParts->fCache.fColors);
  fillData.fGeometry = fFillGeometry;
  ClearDirty(kFillSourceVertices | kFillSourceTexture | kFillSourceIndices);
}

void ShapePath::Write(Geometry& geometry, const VertexCache& cache, const Matrix& srcToDst, uint32_t flags,
                      bool isFill) const {
  // Indices belong to the fill alone; a stroke, or a fill without parts, passes null.
  UpdateGeometry(geometry, cache, srcToDst, flags, isFill && fFillParts ? &fFillParts->fIndices : nullptr);
}

// Needs a stroke. The widths live in the path, so they are handed to the tesselator before
// anything is generated from them.
void ShapePath::UpdateStroke(const Matrix& srcToDst) {
  const bool textured = fStroke->AsPaint(Paint::kBitmap) != nullptr;
  StrokeParts& parts = Stroke();
  Geometry* const strokeGeometry = parts.fGeometry;
  VertexCache& strokeCache = parts.fCache;
  fTesselator->SetInnerWidth(fInnerStrokeWidth);
  fTesselator->SetOuterWidth(fOuterStrokeWidth);
  if (fDirty & kStroke) {
    strokeCache.fVertices.Empty();
    fTesselator->GenerateStroke(strokeCache.fVertices);
    ++fTesselationCount;
    ClearDirty(kStroke);
    SetDirty(kStrokeSourceVertices);
    if (textured) SetDirty(kStrokeTexture);
    if (fObserver) fObserver->Invalidate(MDisplayObserver::kColorFlag);
  }
  if (textured && ((fDirty & kStrokeTexture) || (fStroke->GetDirty() & Paint::kTextureTransformFlag))) {
    fStroke->ClearDirty(Paint::kTextureTransformFlag);
    strokeCache.fTexVertices.Empty();
    // Runs after the vertex stage since it makes coordinates for the number of vertices now in the
    // cache.
    fTesselator->GenerateStrokeTexture(strokeCache.fTexVertices, strokeCache.fVertices.Length());
    ClearDirty(kStrokeTexture);
    SetDirty(kStrokeSourceTexture);
  }
  const uint32_t flags = fDirty & (kStrokeSourceVertices | kStrokeSourceTexture);
  Write(*strokeGeometry, strokeCache, srcToDst, flags, false);
  if (fStrokeColorsAttached) CoverColors(*strokeGeometry, strokeCache.fColors);
  if (fStrokeData) fStrokeData->fGeometry = strokeGeometry;
  ClearDirty(kStrokeSourceVertices | kStrokeSourceTexture);
}

void ShapePath::Update(RenderData& fillData, const Matrix& srcToDst) {
  FillStrokePath::Update(fillData, srcToDst);
  if (fFill) UpdateFill(fillData, srcToDst);
  if (fStroke) UpdateStroke(srcToDst);
}

void ShapePath::Draw(Renderer& /*renderer*/) const {
  // Shapes draw through their object's render data.
}

void ShapePath::UpdateResources(Renderer& renderer) const {
  // Only geometry stored on the GPU is queued, and only for a fill or stroke the path actually
  // has.
  if (HasFill() && fFillGeometry->GetStoredOnGPU()) renderer.QueueUpdate(fFillGeometry);
  Geometry* stroke = GetStrokeGeometry();
  if (HasStroke() && stroke && stroke->GetStoredOnGPU()) renderer.QueueUpdate(stroke);
}

// Shifts the vertices already in the geometries, which avoids tesselating again for a plain move.
void ShapePath::Translate(float dx, float dy) {
  FillStrokePath::Translate(dx, dy);
  fFillGeometry->Translate(dx, dy);
  if (fStroke && fStrokeParts) fStrokeParts->fGeometry->Translate(dx, dy);
}

void ShapePath::GetSelfBounds(Rect& rect) const {
  fTesselator->GetSelfBounds(rect);
  // Only the outer width extends past the outline; the inner width lies within it. A circle of
  // radius 50 with an outer width of 3 reaches to 53.
  if (fStroke && fOuterStrokeWidth != 0) rect = rect.Outset(static_cast<float>(fOuterStrokeWidth));
}

// A tesselator that refuses the size returns false, and then nothing is marked dirty.
bool ShapePath::SetSelfBounds(float width, float height) {
  if (!fTesselator->SetSelfBounds(width, height)) return false;
  SetDirty(kFill | kStroke);
  return true;
}

// Fills the caller's array and leaves the path's cache and dirty bits alone. The paint's dirty bit
// is not cleared either, so a pending texture change still reaches the next update.
void ShapePath::GetTextureVertices(Array<Vertex2>& out) {
  Transform t;
  if (fFill && fFill->IsTextureType()) {
    fFill->GetTextureTransform(t);
    if (PlatformBitmap* bitmap = fFill->GetBitmap()) {
      fTesselator->SetTextureScale(bitmap->GetNormalizationU(), bitmap->GetNormalizationV());
      const int degrees = bitmap->DegreesToUpright();
      if (degrees != 0) t.Rotate(static_cast<float>(degrees));
    }
  }
  out.Empty();
  fTesselator->GenerateFillTexture(out, t);
}

// An empty array gives the default Rect.
Rect ShapePath::GetTextureBounds(const Array<Vertex2>& vertices) {
  Rect r;
  const Vertex2* p = vertices.ReadAccess();
  for (int32_t i = 0; i < vertices.Length(); ++i) r.Union(p[i]);
  return r;
}

// Before the first write the geometry may have no vertices allocated, and the tesselator's count
// is used instead.
uint32_t ShapePath::GetFillVertexCount() const {
  const uint32_t n = fFillGeometry->GetVerticesAllocated();
  return n ? n : static_cast<uint32_t>(fTesselator->GetFillVertexCount());
}

uint32_t ShapePath::GetStrokeVertexCount() const {
  const uint32_t n = fStrokeParts ? fStrokeParts->fGeometry->GetVerticesAllocated() : 0u;
  return n ? n : static_cast<uint32_t>(fTesselator->GetStrokeVertexCount());
}

// Can be called before the first update. Colours are attached first, then extended over the used
// vertices, so that the index can be set on an array of full length.
bool ShapePath::SetFillVertexColor(uint32_t index, uint32_t color) {
  Array<uint32_t>& colors = FillCache().fColors;
  fFillGeometry->AttachPerVertexColors(&colors, GetFillVertexCount());
  fFillColorsAttached = true;
  CoverColors(*fFillGeometry, colors);
  return fFillGeometry->SetVertexColor(index, color);
}

bool ShapePath::SetStrokeVertexColor(uint32_t index, uint32_t color) {
  // Makes the stroke parts even when the path has no stroke yet, so the colours wait in the cache
  // for it.
  StrokeParts& parts = Stroke();
  parts.fGeometry->AttachPerVertexColors(&parts.fCache.fColors, GetStrokeVertexCount());
  fStrokeColorsAttached = true;
  CoverColors(*parts.fGeometry, parts.fCache.fColors);
  return parts.fGeometry->SetVertexColor(index, color);
}

// ---------------------------------------------------------------------------
// RectShapePath

RectShapePath::RectShapePath(Vun_Allocator* allocator, float width, float height)
    : ShapePath(allocator, fRectTesselator, new QuadGeometry(allocator)),
      fRectTesselator(width, height) {
  SetAdapter(&ShapeAdapterRect::Constant());
  // The stroke's vertices come with the first stroke: most rectangles have
  // none. The fill always has four corners and four texture coordinates; its
  // geometry holds the four vertices in its own block, compact while they
  // are an upright box of one colour.
  // The corners come from the tesselator whenever the fill is written (see
  // Write), and the texture coordinates are written into the geometry when
  // they are made and not needed again until they are made anew, so the
  // path keeps no buffer for either in between (see Update).
  fFillGeometry->Resize(static_cast<uint32_t>(fRectTesselator.GetFillVertexCount()), false);
}

// The cast holds because the constructor passes a TesselatorRect to the base class.
TesselatorRect& RectShapePath::GetRectTesselator() const {
  return *static_cast<TesselatorRect*>(fTesselator);
}

void RectShapePath::Update(RenderData& fillData, const Matrix& srcToDst) {
  // Corner offsets decide only whether FillStrokePath::Update runs first; fill and stroke are
  // brought up to date either way.
  if (!GetRectTesselator().HasOffsets()) {
    ShapePath::Update(fillData, srcToDst);
  } else {
    if (fFill) UpdateFill(fillData, srcToDst);
    if (fStroke) UpdateStroke(srcToDst);
  }
  // Freed at once, the cache and its buffers are the ones the next
  // rectangle's vertices are made in: many rectangles made together leave no
  // holes behind. Per-vertex colours live in the cache and keep it.
  if (!fFillParts) return;
  // Without colours or an index buffer the whole block goes. Setting the pointer to null matters:
  // Fill() then makes a new one, and MoveFill accepts only a path that has none.
  if (!fFillColorsAttached && fFillParts->fIndices.Capacity() == 0) {
    delete fFillParts;
    fFillParts = nullptr;
    return;
  }
  VertexCache& cache = fFillParts->fCache;
  if (cache.fVertices.Capacity() > 0) cache.fVertices.FreeBuffer();
  if (cache.fTexVertices.Capacity() > 0) cache.fTexVertices.FreeBuffer();
}

bool RectShapePath::MoveFill(const Matrix& srcToDst) {
  constexpr uint16_t kFillPending =
      kFillSourceVertices | kFillSourceTexture | kFill | kFillTexture | kFillSourceIndices | kFillIndices;
  // Each condition rules out a case where moving four corners would not be enough. A pending bit,
  // for instance, means the geometry still holds old data that Update must replace, and an offset
  // means the corners are no longer a plain box.
  if (!fFill || fStroke || fFillParts || fFillColorsAttached || (fDirty & kFillPending) != 0 ||
      (fFill->GetDirty() & Paint::kTextureTransformFlag) != 0 || GetRectTesselator().HasOffsets() ||
      !fFillGeometry->IsCompact() || fFillGeometry->GetVerticesUsed() != 4) {
    return false;
  }
  Vertex2 strip[4];
  GetRectTesselator().GetFillStrip(strip);
  return MoveCompactCorners(*fFillGeometry, strip, srcToDst);
}

// For the fill, the vertices in the cache are ignored and the corners are fetched from the
// tesselator, which is what allows Update to free that cache. The stroke takes the usual route
// with the index bit removed.
void RectShapePath::Write(Geometry& geometry, const VertexCache& cache, const Matrix& srcToDst, uint32_t flags,
                          bool isFill) const {
  const TesselatorRect& rect = GetRectTesselator();
  if (!isFill) {
    UpdateGeometry(geometry, cache, srcToDst, flags & ~static_cast<uint32_t>(kIndicesMask), nullptr);
    return;
  }
  if (flags & (kVerticesMask | kTexVerticesMask)) {
    Vertex2 strip[4];
    rect.GetFillStrip(strip);
    WriteVertices(geometry, strip, 4, cache.fTexVertices.ReadAccess(),
                  static_cast<uint32_t>(cache.fTexVertices.Length()), srcToDst, flags);
  }
  // The factors may only be applied to coordinates that were written just above. Running this on a
  // vertex-only update would multiply u and v a second time.
  if (!(flags & kTexVerticesMask) || !rect.HasOffsets()) return;
  Geometry::Edit edit(geometry);
  Geometry::Vertex* v = edit.Vertices();
  const uint32_t n = std::min<uint32_t>(geometry.GetVerticesUsed(), 4u);
  for (uint32_t i = 0; i < n; ++i) {
    // Projective texturing divides u and v by q for each pixel, so both are multiplied by it here.
    // A corner with u = 1 and q = 2 stores 2 and reads back as 1, while between the corners the
    // division produces the perspective.
    const float q = rect.GetPerspectiveFactor(static_cast<int32_t>(i));
    v[i].u *= q;
    v[i].v *= q;
    v[i].q = q;
  }
}

} // namespace Vun
