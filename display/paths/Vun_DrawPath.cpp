/*
 * Holds the parts shared by drawable paths: the link to Lua, the fill and stroke paints, and the
 * writing of cached vertices into geometry. DrawPath keeps its adapter and its proxy in one field,
 * fAdapterOrProxy, where kProxyBit marks a proxy. FillStrokePath owns its paints unless the fill
 * is weak, and gathers changes as dirty flags. UpdateGeometry makes room for indices, lets
 * WriteVertices transform and store the points, then copies the indices.
 */
#include "Vun_DrawPath.h"

#include "Vun_Geometry.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_Matrix.h"
#include "Vun_Paint.h"
#include "Vun_RenderData.h"

#include <algorithm>

namespace Vun {

// ---------------------------------------------------------------------------
// DrawPath

DrawPath::DrawPath() : fObserver(nullptr), fAdapterOrProxy(0) {}

DrawPath::~DrawPath() {
  if (LuaUserdataProxy* proxy = GetProxy()) {
    // Lua keeps a dead path: its keys read as nothing from now on.
    DetachProxy();
    // DetachProxy has already read the adapter back out of the proxy; that must happen before the
    // reference is released, as the proxy may not outlive it.
    proxy->DetachUserdata();
    proxy->ReleaseOwnReference();
  }
}

const MLuaUserdataAdapter* DrawPath::GetAdapter() const {
  // Once a proxy exists it takes the field's place, and the adapter is kept in the proxy instead.
  if (LuaUserdataProxy* proxy = GetProxy()) return proxy->GetAdapter();
  return reinterpret_cast<const MLuaUserdataAdapter*>(fAdapterOrProxy);
}

void DrawPath::SetAdapter(const MLuaUserdataAdapter* adapter) {
  if (LuaUserdataProxy* proxy = GetProxy()) {
    proxy->SetAdapter(adapter);
  } else {
    fAdapterOrProxy = reinterpret_cast<uintptr_t>(adapter);
  }
}

void DrawPath::PushProxy(lua_State* L) {
  LuaUserdataProxy* proxy = GetProxy();
  if (!proxy) {
    proxy = LuaUserdataProxy::New(L, this);
    // The adapter is still in fAdapterOrProxy here; the next line overwrites it with the marked
    // proxy pointer.
    proxy->SetAdapter(GetAdapter());
    fAdapterOrProxy = reinterpret_cast<uintptr_t>(proxy) | kProxyBit;
  }
  proxy->Push(L);
}

// Needs a live proxy, since GetAdapter reads through it before the field is overwritten.
void DrawPath::DetachProxy() {
  // The adapter stays for a proxy made later.
  fAdapterOrProxy = reinterpret_cast<uintptr_t>(GetAdapter());
}

// ---------------------------------------------------------------------------
// FillStrokePath

FillStrokePath::FillStrokePath()
    : fFill(nullptr), fStroke(nullptr), fStrokeData(nullptr), fFlags(0), fDirty(kFill),
      fInnerStrokeWidth(0), fOuterStrokeWidth(0) {}

FillStrokePath::~FillStrokePath() {
  delete fStroke;
  // A weak fill belongs to someone else; the stroke has no such mode and is always deleted.
  if (!(fFlags & kFillWeak)) delete fFill;
}

// Carries a changed texture transform from the paints over to the path's own flags. The paints'
// flags are only read here, not cleared.
void FillStrokePath::UpdatePaints() {
  if (fFill && (fFill->GetDirty() & Paint::kTextureTransformFlag)) SetDirty(kFillTexture);
  if (fStroke && (fStroke->GetDirty() & Paint::kTextureTransformFlag)) SetDirty(kStrokeTexture);
}

void FillStrokePath::Update(RenderData& /*renderData*/, const Matrix& /*srcToDst*/) {
  UpdatePaints();
}

void FillStrokePath::Translate(float /*dx*/, float /*dy*/) {
  // Paints keep their texture transform in texture space: moving the path
  // leaves them as they are.
}

bool FillStrokePath::SetSelfBounds(float /*width*/, float /*height*/) {
  return false;
}

// Takes ownership of paint even when the fill is locked: a refused paint is deleted, unless it is
// the current fill, which must survive.
void FillStrokePath::SetFill(Paint* paint) {
  if (fFlags & kFillLocked) {
    if (paint != fFill) delete paint;
    return;
  }
  // Without this return the current fill would be deleted and then stored again.
  if (paint == fFill) return;
  if (!fFill) {
    SetDirty(kFill | kFillTexture);
  } else if (!(fFlags & kFillWeak)) {
    delete fFill;
  }
  fFill = paint;
  if (paint) paint->SetObserver(fObserver);
}

void FillStrokePath::SetStroke(Paint* paint) {
  if (paint == fStroke) return;
  if (!fStroke) {
    SetDirty(kStroke | kStrokeTexture);
  } else {
    delete fStroke;
  }
  fStroke = paint;
  if (paint) paint->SetObserver(fObserver);
}

void FillStrokePath::SwapFill(FillStrokePath& other) {
  std::swap(fFill, other.fFill);
  // Each paint must report to the path that now holds it, so both observers are set anew after the
  // swap.
  if (fFill) fFill->SetObserver(fObserver);
  if (other.fFill) other.fFill->SetObserver(other.fObserver);
  SetDirty(kFill);
}

void FillStrokePath::SetFillWeak(bool weak) {
  fFlags = static_cast<uint8_t>(weak ? (fFlags | kFillWeak) : (fFlags & ~kFillWeak));
}

void FillStrokePath::SetFillLocked(bool locked) {
  fFlags = static_cast<uint8_t>(locked ? (fFlags | kFillLocked) : (fFlags & ~kFillLocked));
}

void FillStrokePath::SetInnerStrokeWidth(uint8_t width) {
  fInnerStrokeWidth = width;
  SetDirty(kStroke);
}

void FillStrokePath::SetOuterStrokeWidth(uint8_t width) {
  fOuterStrokeWidth = width;
  SetDirty(kStroke);
}

bool FillStrokePath::HasFill() const {
  // The top byte of the colour decides: a fill of 0x00FFFFFF counts as none, 0x01FFFFFF counts as
  // a fill.
  return fFill && (fFill->GetColor() >> 24) != 0;
}

bool FillStrokePath::HasStroke() const {
  const uint8_t width = static_cast<uint8_t>(fInnerStrokeWidth + fOuterStrokeWidth);
  return fStroke && (fStroke->GetColor() >> 24) != 0 && width != 0;
}

// The fill goes into the caller's render data and the stroke into the path's own fStrokeData; a
// stroke without that data is skipped.
void FillStrokePath::UpdatePaint(RenderData& fillData) {
  if (fFill) fFill->UpdatePaint(fillData);
  if (fStroke && fStrokeData) fStroke->UpdatePaint(*fStrokeData);
}

void FillStrokePath::UpdateColor(RenderData& fillData, uint8_t alpha) {
  if (fFill && fillData.fGeometry) fFill->UpdateColor(*fillData.fGeometry, alpha);
  if (fStroke && fStrokeData && fStrokeData->fGeometry) fStroke->UpdateColor(*fStrokeData->fGeometry, alpha);
}

void FillStrokePath::UpdateGeometry(Geometry& geometry, const VertexCache& cache, const Matrix& srcToDst,
                                    uint32_t flags, const Array<uint16_t>* indices) {
  if (flags == 0) return;
  const uint32_t vertexCount = static_cast<uint32_t>(cache.fVertices.Length());
  const uint32_t indexCount = indices ? static_cast<uint32_t>(indices->Length()) : 0u;
  if (geometry.GetIndicesAllocated() < indexCount) {
    // The larger vertex count is passed so that growing the indices never shrinks the vertices:
    // with 4 needed, 10 allocated and 6 indices, the call asks for 10 and 6.
    geometry.Resize(std::max(vertexCount, geometry.GetVerticesAllocated()), indexCount, true);
  }
  WriteVertices(geometry, cache.fVertices.ReadAccess(), vertexCount, cache.fTexVertices.ReadAccess(),
                static_cast<uint32_t>(cache.fTexVertices.Length()), srcToDst, flags);

  if ((flags & kIndicesMask) && indices) {
    const uint16_t* src = indices->ReadAccess();
    Geometry::Index* dst = geometry.GetIndexData();
    for (uint32_t i = 0; i < indexCount; ++i) dst[i] = src[i];
    geometry.Invalidate();
  }
  // Set even when no indices were copied; a null list gives 0.
  geometry.SetIndicesUsed(indexCount);
}

bool FillStrokePath::MoveCompactCorners(Geometry& geometry, const Vertex2* points, const Matrix& srcToDst) {
  float x[4], y[4];
  for (uint32_t i = 0; i < 4; ++i) {
    // Works on a copy, because Apply changes the point in place and the cached points must stay
    // untransformed.
    Vertex2 p = points[i];
    srcToDst.Apply(p);
    x[i] = p.x;
    y[i] = p.y;
  }
  return geometry.MoveCompactQuad(x, y);
}

void FillStrokePath::WriteVertices(Geometry& geometry, const Vertex2* points, uint32_t vertexCount, const Vertex2* uvs,
                                   uint32_t uvCount, const Matrix& srcToDst, uint32_t flags) {
  // Room is made before the edit begins, so the vertex pointer taken from it refers to the resized
  // storage.
  if (geometry.GetVerticesAllocated() < vertexCount) {
    geometry.Resize(vertexCount, geometry.GetIndicesAllocated(), true);
  }
  // A moved rectangle: its compact corners are rewritten in place while
  // they stay an upright box.
  if (4 == vertexCount && kVerticesMask == flags && geometry.IsCompact() &&
      MoveCompactCorners(geometry, points, srcToDst)) {
    geometry.SetVerticesUsed(4);
    return;
  }
  Geometry::Edit edit(geometry);
  Geometry::Vertex* out = edit.Vertices();
  for (uint32_t i = 0; i < vertexCount; ++i) {
    // Only the flagged parts are written, so a change of position leaves the texture coordinates
    // as they were, and the reverse. With fewer uvs than vertices, the remaining vertices keep
    // their old coordinates.
    if (flags & kVerticesMask) {
      Vertex2 p = points[i];
      srcToDst.Apply(p);
      out[i].x = p.x;
      out[i].y = p.y;
      out[i].z = 0.0f;
    }
    if ((flags & kTexVerticesMask) && i < uvCount) {
      out[i].u = uvs[i].x;
      out[i].v = uvs[i].y;
      out[i].q = 1.0f;
    }
  }
  geometry.SetVerticesUsed(vertexCount);
}

} // namespace Vun
