#include "Vun_ShapeObject.h"

#include "Vun_Display.h"
#include "Vun_Geometry.h"
#include "Vun_Paint.h"
#include "Vun_Rect.h"
#include "Vun_Renderer.h"
#include "Vun_Shader.h"
#include "Vun_ShaderFactory.h"
#include "Vun_Tesselator.h"

namespace Vun {

namespace {

constexpr uint16_t kShapeDirtyMask = DisplayObject::kRenderDirtyMask;  // 0x17F

} // namespace

ShapeObject::ShapeObject(ShapePath* path) : DisplayObject(path->GetAllocator()), fPath(path) {
  fPath->SetObserver(this);
}

ShapeObject::ShapeObject(Vun_Allocator* allocator, ShapePath& path)
    : DisplayObject(allocator), fPath(&path) {}

ShapeObject::~ShapeObject() {
  // A subclass that holds its path has cleared fPath by now.
  delete fPath;
  delete fStroke;
}

RenderData& ShapeObject::GetStrokeData() {
  if (!fStroke) {
    fStroke = new StrokeParts;
    // The mask applies to the stroke as to the fill.
    fStroke->fData.SetMaskTexture(fFillData.GetMaskTexture());
    fStroke->fData.SetMaskUniform(fFillData.GetMaskUniform());
  }
  return fStroke->fData;
}

bool ShapeObject::UpdateTransform(const Matrix& parentToDst) {
  const bool changed = DisplayObject::UpdateTransform(parentToDst);
  if (changed) fPath->SetDirty(FillStrokePath::kStrokeSourceVertices | FillStrokePath::kFillSourceVertices);
  return changed;
}

void ShapeObject::Prepare(const Display& display) {
  DisplayObject::Prepare(display);
  if (!IsDirty(kShapeDirtyMask)) return;
  // The object's own alpha, as the touch dispatch judges candidates: a shown
  // shape under a transparent group that takes touches must have its
  // geometry to be hit.
  if (!((IsVisible() && GetAlpha() != 0) || IsHitTestable())) return;

  // The path fills the stroke's render data only while it has a stroke.
  fPath->SetStrokeData(fPath->GetStroke() ? &GetStrokeData() : (fStroke ? &fStroke->fData : nullptr));
  if (IsDirty(kPaintFlag)) {
    fPath->UpdatePaint(fFillData);
    ClearDirty(kPaintFlag);
  }
  if (IsDirty(kGeometryFlag)) {
    fPath->Update(fFillData, GetSrcToDstMatrix());
    ClearDirty(kGeometryFlag);
  }
  if (IsDirty(kColorFlag)) {
    fPath->UpdateColor(fFillData, GetEffectiveAlpha());
    ClearDirty(kColorFlag);
  }
  ClearDirty(0x20);
  fPath->SetStrokeData(nullptr);
  if (IsDirty(kProgramFlag)) {
    if (ShaderFactory* factory = display.GetShaderFactory()) {
      Rect bounds;
      fPath->GetSelfBounds(bounds);
      int width = 0;
      int height = 0;
      if (!bounds.IsEmpty()) {
        width = static_cast<int>(bounds.xMax - bounds.xMin);
        height = static_cast<int>(bounds.yMax - bounds.yMin);
      }
      if (Paint* fill = fPath->GetFill()) {
        fFillShader = fill->GetShader(*factory);
        if (fFillShader) fFillShader->Prepare(fFillData, width, height, GetProgramMod());
      }
      if (Paint* stroke = fPath->GetStroke()) {
        Shader* shader = stroke->GetShader(*factory);
        if (shader) {
          RenderData& data = GetStrokeData();
          fStroke->fShader = shader;
          shader->Prepare(data, width, height, GetProgramMod());
        } else if (fStroke) {
          fStroke->fShader = nullptr;
        }
      }
    }
    ClearDirty(kProgramFlag);
  }
}

void ShapeObject::Draw(Renderer& renderer) const {
  const bool draw = ShouldDrawCumulative();
  if (!draw) return;
  fPath->UpdateResources(renderer);
  // Until the object is prepared again after a paint or effect changed, its
  // shaders and programs may be gone: nothing is drawn.
  if (IsDirty(kProgramFlag)) return;
  if (fPath->HasFill() && fFillShader && fFillData.fProgram && fFillData.fGeometry) {
    fFillShader->Draw(renderer, fFillData);
  }
  if (fPath->HasStroke() && fStroke && fStroke->fShader && fStroke->fData.fProgram && fStroke->fData.fGeometry) {
    fStroke->fShader->Draw(renderer, fStroke->fData);
  }
}

void ShapeObject::PrefetchDrawData() const {
  if (const Paint* fill = fPath->GetFill()) __builtin_prefetch(fill);
  if (const Geometry* geometry = fFillData.fGeometry) {
    // A rectangle's fill keeps its corners past the geometry's first line.
    const char* p = reinterpret_cast<const char*>(geometry);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + sizeof(QuadGeometry) - 1);
  }
}

void ShapeObject::GetSelfBounds(Rect& rect) const {
  fPath->GetSelfBounds(rect);
}

bool ShapeObject::HitTest(float x, float y) {
  const bool hittable = IsHitTestable();
  if (fPath->GetFill() && (fPath->HasFill() || hittable) && fFillData.fGeometry &&
      fFillData.fGeometry->HitTest(x, y)) {
    return true;
  }
  if (fPath->GetStroke() && (fPath->HasStroke() || hittable)) {
    // No stroke geometry yet: nothing tesselated to hit.
    const Geometry* stroke = fPath->GetStrokeGeometry();
    return stroke && stroke->HitTest(x, y);
  }
  return false;
}

void ShapeObject::SetSelfBounds(float width, float height) {
  if (fPath->SetSelfBounds(width, height)) {
    Invalidate(kGeometryFlag | kTransformFlag | kStageBoundsFlag);
  } else {
    DisplayObject::SetSelfBounds(width, height);
  }
}

void ShapeObject::DidSetMask(BitmapMask* mask, Uniform* uniform) {
  Texture* texture = mask ? mask->GetPaint().GetTexture() : nullptr;
  fFillData.SetMaskTexture(texture);
  fFillData.SetMaskUniform(texture ? uniform : nullptr);
  if (fStroke) {
    fStroke->fData.SetMaskTexture(fFillData.GetMaskTexture());
    fStroke->fData.SetMaskUniform(fFillData.GetMaskUniform());
  }
}

void ShapeObject::ResetRenderData(RenderData& data) {
  data.fProgram = nullptr;
  data.fFillTexture0 = nullptr;
  data.ClearPaintExtras();
}

void ShapeObject::SetFill(Paint* paint) {
  Paint* old = fPath->GetFill();
  uint16_t bits = Paint::ColorDiffers(old, paint) ? 0x16 : 0x12;
  if (paint && !old) bits |= kGeometryFlag;
  Paint* probe = paint ? paint : old;
  if (probe && probe->AsPaint(Paint::kGradient)) bits |= kGeometryFlag;
  if ((paint && paint->AsPaint(Paint::kImageSheet)) || (old && old->AsPaint(Paint::kImageSheet))) {
    bits |= kGeometryFlag;
    fPath->SetDirty(FillStrokePath::kFillTexture);
  }
  Invalidate(bits);
  fPath->SetFill(paint);
  ResetRenderData(fFillData);
  fFillShader = nullptr;
}

void ShapeObject::SetStroke(Paint* paint) {
  Paint* old = fPath->GetStroke();
  uint16_t bits = Paint::ColorDiffers(old, paint) ? 0x16 : 0x12;
  if (paint && !old) bits |= kGeometryFlag;
  Invalidate(bits);
  fPath->SetStroke(paint);
  if (fStroke) {
    ResetRenderData(fStroke->fData);
    fStroke->fShader = nullptr;
  }
}

void ShapeObject::SetFillColor(uint32_t color) {
  if (Paint* fill = fPath->GetFill()) {
    fill->SetColor(color);
    Invalidate(kGeometryFlag | kColorFlag);
  }
}

void ShapeObject::SetStrokeColor(uint32_t color) {
  if (Paint* stroke = fPath->GetStroke()) {
    stroke->SetColor(color);
    Invalidate(kGeometryFlag | kColorFlag);
  }
}

uint8_t ShapeObject::GetStrokeWidth() const {
  return static_cast<uint8_t>(fPath->GetInnerStrokeWidth() + fPath->GetOuterStrokeWidth());
}

void ShapeObject::SetInnerStrokeWidth(uint8_t width) {
  fPath->SetInnerStrokeWidth(width);
  Invalidate(kGeometryFlag | kStageBoundsFlag);
}

void ShapeObject::SetOuterStrokeWidth(uint8_t width) {
  fPath->SetOuterStrokeWidth(width);
  Invalidate(kGeometryFlag | kStageBoundsFlag);
}

void ShapeObject::SetBlend(RenderTypes::BlendType type) {
  if (Paint* fill = fPath->GetFill()) fill->SetBlend(type);
  if (Paint* stroke = fPath->GetStroke()) stroke->SetBlend(type);
}

RenderTypes::BlendType ShapeObject::GetBlend() const {
  const Paint* fill = fPath->GetFill();
  return fill ? fill->GetBlend() : static_cast<RenderTypes::BlendType>(0);
}

bool ShapeObject::SetFillVertexColor(uint32_t index, uint32_t color) {
  const bool changed = fPath->SetFillVertexColor(index, color);
  if (changed) Invalidate(kColorFlag);
  return changed;
}

bool ShapeObject::SetStrokeVertexColor(uint32_t index, uint32_t color) {
  const bool changed = fPath->SetStrokeVertexColor(index, color);
  if (changed) Invalidate(kColorFlag);
  return changed;
}

// ---------------------------------------------------------------------------
// RectShapeObject

RectShapeObject* RectShapeObject::New(Vun_Allocator* allocator, float width, float height) {
  return new RectShapeObject(allocator, width, height);
}

RectShapeObject::RectShapeObject(Vun_Allocator* allocator, float width, float height)
    : ShapeObject(allocator, fRectPath), fRectPath(allocator, width, height) {
  fRectPath.SetObserver(this);
}

RectShapeObject::~RectShapeObject() {
  // The path is a member, gone with this part of the object.
  fPath = nullptr;
}

bool RectShapeObject::UpdateTransform(const Matrix& parentToDst) {
  if (!DisplayObject::UpdateTransform(parentToDst)) return false;
  // One culled last frame is most likely culled again: its corners wait for
  // the frame that draws it, as Prepare leaves them.
  if (IsOffScreen() || !fRectPath.MoveFill(GetSrcToDstMatrix())) {
    fRectPath.SetDirty(FillStrokePath::kStrokeSourceVertices | FillStrokePath::kFillSourceVertices);
    return true;
  }
  // A moved plain rectangle has its corners written here, while its block is
  // at hand. With them written, the geometry update of Prepare would do
  // nothing more than hand the fill geometry to the render data, which it
  // already holds: the geometry is clean unless a paint change waits, whose
  // update comes first and may ask more of the fill.
  fRectPath.SetDirty(FillStrokePath::kStrokeSourceVertices);
  if (!IsDirty(kPaintFlag) && fFillData.fGeometry == fRectPath.GetFillGeometry()) {
    ClearDirty(kGeometryFlag);
  }
  return true;
}

void RectShapeObject::GetSelfBoundsForAnchor(Rect& rect) const {
  fRectPath.GetRectTesselator().GetSelfBoundsWithoutOffsets(rect);
}

int RectShapeObject::GetProgramMod() const {
  return fRectPath.GetRectTesselator().HasOffsets() ? 1 : 0;
}

} // namespace Vun
