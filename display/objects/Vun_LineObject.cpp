/*
 * Turns a poly-line's points into a triangle strip and draws it with one paint. The path keeps
 * three stages: points, a cache of tesselated vertices, and the geometry holding those vertices
 * after the matrix. Two sets of dirty bits drive the work, the path's own for what to rebuild and
 * the object's for which step of Prepare to run. Setters only mark bits; UpdateTransform must come
 * before Prepare, which rebuilds what is marked, and Draw then uses the geometry, program and
 * shader left in the render data.
 */
#include "Vun_LineObject.h"

#include "Vun_Display.h"
#include "Vun_Geometry.h"
#include "Vun_Matrix.h"
#include "Vun_Paint.h"
#include "Vun_Renderer.h"
#include "Vun_Shader.h"
#include "Vun_ShaderFactory.h"
#include "Vun_Tesselator.h"

#include <cmath>

namespace Vun {

namespace {

// Fills the colour slots of vertices that were given no colour of their own.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Bits that make a line worth preparing (geometry, paint, colour, transform,
// program, 0x20, mask, container).
constexpr uint16_t kLineDirtyMask = DisplayObject::kRenderDirtyMask;  // 0x17F

} // namespace

// ---------------------------------------------------------------------------
// StrokePath

StrokePath::StrokePath(Vun_Allocator* allocator)
    : fStroke(nullptr),
      fGeometry(new Geometry(allocator, Geometry::kTriangleStrip, 0, 0, false)),
      fCache(allocator),
      fPoints(allocator),
      fWidth(0.0f),
      fDirty(kStroke),
      fColorsAttached(false) {
  fBounds.SetEmpty();
}

Vun_Allocator* StrokePath::GetAllocator() const {
  return fGeometry->GetAllocator();
}

StrokePath::~StrokePath() {
  delete fStroke;
  // The renderer may still hold the geometry for a frame in flight.
  if (fObserver) {
    fObserver->QueueRelease(fGeometry);
  } else {
    delete fGeometry;
  }
}

// Needs a stroke paint; Update checks for one first. Each stage clears its own bit and sets the
// one that tells Update what to copy. With a bitmap paint, kStroke (0x4) becomes kSourceVertices
// and kStrokeTexture (0x9), and the texture stage then leaves kSourceVertices and kSourceTexture
// (0x3).
void StrokePath::UpdateStroke() {
  const bool textured = fStroke->AsPaint(Paint::kBitmap) != nullptr;
  TesselatorLine line(&fPoints, TesselatorLine::kOpen);
  // Half the width goes to each side of the points: a width of 6 reaches 3 out both ways.
  line.SetInnerWidth(0.5f * fWidth);
  line.SetOuterWidth(0.5f * fWidth);
  if (fDirty & kStroke) {
    fCache.fVertices.Empty();
    line.GenerateStroke(fCache.fVertices);
    fDirty = static_cast<uint8_t>((fDirty & ~kStroke) | kSourceVertices | (textured ? kStrokeTexture : 0));
    // Update runs in Prepare's geometry step, ahead of the colour step, so the rebuilt vertices
    // get their colour in the same pass.
    if (fObserver) fObserver->Invalidate(DisplayObject::kColorFlag);
  }
  // A changed texture transform alone redoes the texture coordinates and leaves the cached
  // vertices as they are. This has to follow the vertex stage, whose vertex count it uses.
  if (textured && ((fDirty & kStrokeTexture) || (fStroke->GetDirty() & Paint::kTextureTransformFlag))) {
    fStroke->ClearDirty(Paint::kTextureTransformFlag);
    fCache.fTexVertices.Empty();
    line.GenerateStrokeTexture(fCache.fTexVertices, fCache.fVertices.Length());
    fDirty = static_cast<uint8_t>((fDirty & ~kStrokeTexture) | kSourceTexture);
  }
}

void StrokePath::Update(RenderData& renderData, const Matrix& srcToDst) {
  // Without a paint the dirty bits stay set, so the work is done once there is one.
  if (!fStroke) return;
  UpdateStroke();
  // Only the marked parts are passed on. After a mere move that is kSourceVertices: the cached
  // vertices go through the new matrix without tesselating again.
  FillStrokePath::UpdateGeometry(*fGeometry, fCache, srcToDst, fDirty & (kSourceVertices | kSourceTexture), nullptr);
  fDirty = static_cast<uint8_t>(fDirty & ~(kSourceVertices | kSourceTexture));
  // A line that grew keeps a colour for each of its vertices.
  if (fColorsAttached) {
    const int32_t used = static_cast<int32_t>(fGeometry->GetVerticesUsed());
    while (fCache.fColors.Length() < used) fCache.fColors.Append(kWhite);
  }
  renderData.fGeometry = fGeometry;
}

// Shifts the vertices already in the geometry, not the points or the cache, so the next update
// from the cache overwrites the shift.
void StrokePath::Translate(float dx, float dy) {
  Geometry::Vertex* v = fGeometry->GetVertexData();
  for (uint32_t i = 0; i < fGeometry->GetVerticesUsed(); ++i) {
    v[i].x += dx;
    v[i].y += dy;
  }
}

void StrokePath::GetSelfBounds(Rect& rect) const {
  rect = fBounds.Outset(fWidth + 1.0f);
}

void StrokePath::SetStroke(Paint* paint) {
  // Setting the same paint again must stop here, or the delete below would free the paint being
  // kept.
  if (paint == fStroke) return;
  if (fStroke) {
    delete fStroke;
  } else {
    fDirty = static_cast<uint8_t>(fDirty | kStroke | kStrokeTexture);
  }
  fStroke = paint;
  if (paint) paint->SetObserver(fObserver);
}

void StrokePath::SetWidth(float width) {
  fWidth = (width > 0.0f) ? width : 0.0f;  // NaN fails the comparison: 0
  fDirty = static_cast<uint8_t>(fDirty | kStroke);
}

void StrokePath::Append(int32_t index, const Vertex2& point) {
  if (index > fPoints.Length()) index = -1;
  fPoints.Insert(index, point);
  fBounds.Union(point);
  fDirty = static_cast<uint8_t>(fDirty | kStroke);
}

void StrokePath::RemovePoint(int32_t index) {
  if (index < 0 || index >= fPoints.Length()) return;
  const Vertex2 removed = fPoints[index];
  fPoints.Remove(index, 1);
  if (!fBounds.ContainsPoint(removed.x, removed.y)) {
    fBounds.SetEmpty();
    for (int32_t i = 0; i < fPoints.Length(); ++i) fBounds.Union(fPoints[i]);
  }
  fDirty = static_cast<uint8_t>(fDirty | kStroke);
}

bool StrokePath::HasStroke() const {
  // The colour's top byte is its alpha: 0x00FFFFFF counts as no stroke.
  return fStroke && fWidth > 0.0f && (fStroke->GetColor() >> 24) != 0;
}

uint32_t StrokePath::GetStrokeVertexCount() const {
  // Until the new points are tesselated the count is worked out from them: 3 points give 8.
  if (fDirty & kStroke) return static_cast<uint32_t>(2 * fPoints.Length() + 2);
  return fGeometry->GetVerticesAllocated();
}

bool StrokePath::SetStrokeVertexColor(uint32_t index, uint32_t color) {
  fGeometry->AttachPerVertexColors(&fCache.fColors, GetStrokeVertexCount());
  // From now on Update also pads the colours, as a longer line has more vertices than were filled
  // here.
  fColorsAttached = true;
  const int32_t used = static_cast<int32_t>(fGeometry->GetVerticesUsed());
  while (fCache.fColors.Length() < used) fCache.fColors.Append(kWhite);
  return fGeometry->SetVertexColor(index, color);
}

// ---------------------------------------------------------------------------
// LineObject

LineObject::LineObject(StrokePath* path) : DisplayObject(path->GetAllocator()), fPath(path) {
  fPath->SetObserver(this);
  SetClassName("LineObject");
}

LineObject::~LineObject() {
  // Runs while the DisplayObject part still exists, which the path's destructor needs to queue its
  // geometry through its observer.
  delete fPath;
}

bool LineObject::UpdateTransform(const Matrix& parentToDst) {
  const bool changed = DisplayObject::UpdateTransform(parentToDst);
  // The cached vertices go through the new matrix on the next update.
  if (changed) fPath->SetDirty(StrokePath::kSourceVertices);
  return changed;
}

void LineObject::Prepare(const Display& display) {
  DisplayObject::Prepare(display);
  if (!IsDirty(kLineDirtyMask)) return;
  // Returns before the flags below are cleared, so a hidden line's changes wait until it is
  // prepared again.
  if (!((IsVisible() && GetEffectiveAlpha() != 0) || IsHitTestable())) return;

  Paint* stroke = fPath->GetStroke();
  if (IsDirty(kPaintFlag)) {
    if (stroke) stroke->UpdatePaint(fStrokeData);
    ClearDirty(kPaintFlag);
  }
  // Must precede the colour step, which needs the geometry that Update puts in the render data.
  if (IsDirty(kGeometryFlag)) {
    fPath->Update(fStrokeData, GetSrcToDstMatrix());
    ClearDirty(kGeometryFlag);
  }
  if (IsDirty(kColorFlag)) {
    if (stroke && fStrokeData.fGeometry) stroke->UpdateColor(*fStrokeData.fGeometry, GetEffectiveAlpha());
    ClearDirty(kColorFlag);
  }
  ClearDirty(0x20);
  if (IsDirty(kProgramFlag)) {
    Rect bounds;
    fPath->GetSelfBounds(bounds);
    int width = 0;
    int height = 0;
    if (!bounds.IsEmpty()) {
      // Fractions are cut off: bounds 10.9 wide give 10.
      width = static_cast<int>(bounds.xMax - bounds.xMin);
      height = static_cast<int>(bounds.yMax - bounds.yMin);
    }
    if (stroke) {
      if (ShaderFactory* factory = display.GetShaderFactory()) {
        fStrokeShader = stroke->GetShader(*factory);
        if (fStrokeShader) fStrokeShader->Prepare(fStrokeData, width, height, 0);
      }
    }
    ClearDirty(kProgramFlag);
  }
}

void LineObject::Draw(Renderer& renderer) const {
  const bool draw = ShouldDrawCumulative();
  if (!draw) return;
  fPath->UpdateResources(renderer);
  // Until the line is prepared again after its paint changed, its shader may
  // be gone: nothing is drawn.
  if (IsDirty(kProgramFlag)) return;
  if (fPath->GetStroke() && fPath->GetWidth() > 0.0f && fPath->HasStroke() && fStrokeShader &&
      fStrokeData.fProgram && fStrokeData.fGeometry) {
    fStrokeShader->Draw(renderer, fStrokeData);
  }
}

void LineObject::GetSelfBounds(Rect& rect) const {
  fPath->GetSelfBounds(rect);
}

bool LineObject::ShouldOffsetWithAnchor() const {
  if (IsProperty(kIsV1Compatibility)) return DisplayObject::ShouldOffsetWithAnchor();
  return fAnchorSegments;
}

void LineObject::SetAnchorSegments(bool on) {
  if (on == fAnchorSegments) return;
  Invalidate(kGeometryFlag | kTransformFlag | kMaskFlag | kStageBoundsFlag);
  fAnchorSegments = on;
}

void LineObject::SetStroke(Paint* paint) {
  Paint* old = fPath->GetStroke();
  // Compared before fPath->SetStroke deletes the old paint. Bit 0x4 is added only when the colours
  // differ.
  uint16_t bits = Paint::ColorDiffers(old, paint) ? 0x16 : 0x12;
  // Update did nothing while there was no paint, so the geometry still has to be built.
  if (paint && !old) bits |= kGeometryFlag;
  Invalidate(bits);
  fPath->SetStroke(paint);
  // These came from the old paint. With program and shader null, Draw skips the line until Prepare
  // has fetched new ones.
  fStrokeData.fProgram = nullptr;
  fStrokeData.fFillTexture0 = nullptr;
  fStrokeData.ClearPaintExtras();
  fStrokeShader = nullptr;
}

void LineObject::SetStrokeColor(uint32_t color) {
  if (Paint* stroke = fPath->GetStroke()) {
    stroke->SetColor(color);
    Invalidate(kGeometryFlag | kColorFlag);
  }
}

void LineObject::SetStrokeWidth(float width) {
  if (width == fPath->GetWidth()) return;
  fPath->SetWidth(width);
  Invalidate(kGeometryFlag | kStageBoundsFlag);
}

void LineObject::Append(float x, float y) {
  const Matrix& m = GetMatrix();
  Vertex2 point{x, y};
  if (!m.IsIdentity()) {
    // On a line moved to (100, 50), the point (130, 70) is stored as (30, 20). Rotation and scale
    // are not undone.
    point.x -= m.Get(Matrix::kTx);
    point.y -= m.Get(Matrix::kTy);
  }
  fPath->Append(-1, point);
  Invalidate(kGeometryFlag | kStageBoundsFlag);
}

void LineObject::SetBlend(RenderTypes::BlendType type) {
  if (Paint* stroke = fPath->GetStroke()) stroke->SetBlend(type);
}

RenderTypes::BlendType LineObject::GetBlend() const {
  const Paint* stroke = fPath->GetStroke();
  return stroke ? stroke->GetBlend() : static_cast<RenderTypes::BlendType>(0);
}

bool LineObject::SetStrokeVertexColor(uint32_t index, uint32_t color) {
  return fPath->SetStrokeVertexColor(index, color);
}

} // namespace Vun
