// The outline a display object is drawn from. DrawPath knows the object
// that draws it and gives scripts a userdata view of itself; FillStrokePath
// adds the fill and stroke paints and the dirty bits that tell the concrete
// path what to rebuild, and the shared copy of cached vertices into a
// geometry.
#ifndef Vun_DrawPath_H
#define Vun_DrawPath_H

#include "Vun_Allocator.h"
#include "Vun_Array.h"
#include "Vun_Vertex2.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class MDisplayObserver;
class Geometry;
class LuaUserdataProxy;
class Matrix;
class MLuaUserdataAdapter;
class Paint;
struct Rect;
class RenderData;
class Renderer;

// Object-space output of a tesselator, kept between generations.
struct VertexCache {
  explicit VertexCache(Vun_Allocator* allocator)
      : fVertices(allocator), fTexVertices(allocator), fColors(allocator) {}

  Array<Vertex2> fVertices;
  Array<Vertex2> fTexVertices;
  Array<uint32_t> fColors;
};

class DrawPath {
 public:
  DrawPath();
  virtual ~DrawPath();

  DrawPath(const DrawPath&) = delete;
  DrawPath& operator=(const DrawPath&) = delete;

  virtual void Update(RenderData& renderData, const Matrix& srcToDst) = 0;
  virtual void Draw(Renderer& renderer) const = 0;
  virtual void Translate(float dx, float dy) = 0;
  virtual void GetSelfBounds(Rect& rect) const = 0;

  // The path's userdata, made with its adapter on first use.
  void PushProxy(lua_State* L);
  // Lua finalised the userdata: forget it and the adapter.
  void DetachProxy();

  MDisplayObserver* GetObserver() const { return fObserver; }
  void SetObserver(MDisplayObserver* observer) { fObserver = observer; }
  const MLuaUserdataAdapter* GetAdapter() const;
  void SetAdapter(const MLuaUserdataAdapter* adapter);
  // The allocator the path makes its buffers with.
  virtual Vun_Allocator* GetAllocator() const = 0;

 protected:
  MDisplayObserver* fObserver;

 private:
  static constexpr uintptr_t kProxyBit = 1;
  LuaUserdataProxy* GetProxy() const {
    return (fAdapterOrProxy & kProxyBit) ? reinterpret_cast<LuaUserdataProxy*>(fAdapterOrProxy & ~kProxyBit) : nullptr;
  }

  // The adapter the path's proxy is made with; once the proxy is made, the
  // proxy (which holds the adapter), marked by the low bit.
  uintptr_t fAdapterOrProxy;
};

// A path that answers its bounds from another path it holds (not owned);
// drawing is left to subclasses.
class ForwardingDrawPath : public DrawPath {
 public:
  ForwardingDrawPath(Vun_Allocator* allocator, DrawPath* path) : fAllocator(allocator), fPath(path) {}

  Vun_Allocator* GetAllocator() const override { return fAllocator; }

  void GetSelfBounds(Rect& rect) const override
  {
    if (fPath) { fPath->GetSelfBounds(rect); }
  }

  DrawPath* GetPath() const { return fPath; }

 private:
  Vun_Allocator* fAllocator;
  DrawPath* fPath;
};

class FillStrokePath : public DrawPath {
 public:
  enum Flags : uint8_t {
    kFillWeak = 0x2,
    kFillLocked = 0x4,
  };

  enum DirtyFlags : uint16_t {
    kStrokeSourceVertices = 0x1,
    kStrokeSourceTexture = 0x2,
    kStroke = 0x4,
    kStrokeTexture = 0x8,
    kFillSourceVertices = 0x10,
    kFillSourceTexture = 0x20,
    kFill = 0x40,
    kFillTexture = 0x80,
    kFillSourceIndices = 0x100,
    kFillIndices = 0x200,
  };

  // Copy flags of UpdateGeometry.
  enum GeometryFlags : uint32_t {
    kVerticesMask = 0x1,
    kTexVerticesMask = 0x2,
    kIndicesMask = 0x4,
  };

  FillStrokePath();
  ~FillStrokePath() override;

  // Begins every concrete Update: marks texture coordinates of paints whose
  // texture transform changed.
  void Update(RenderData& renderData, const Matrix& srcToDst) override;
  void Translate(float dx, float dy) override;
  virtual bool SetSelfBounds(float width, float height);

  void SetFill(Paint* paint);
  void SetStroke(Paint* paint);
  void SwapFill(FillStrokePath& other);
  Paint* GetFill() const { return fFill; }
  Paint* GetStroke() const { return fStroke; }

  void SetInnerStrokeWidth(uint8_t width);
  void SetOuterStrokeWidth(uint8_t width);
  uint8_t GetInnerStrokeWidth() const { return fInnerStrokeWidth; }
  uint8_t GetOuterStrokeWidth() const { return fOuterStrokeWidth; }

  bool HasFill() const;
  bool HasStroke() const;

  void UpdatePaint(RenderData& fillData);
  void UpdateColor(RenderData& fillData, uint8_t alpha);

  // The stroke render data of the observer, lent while it prepares.
  void SetStrokeData(RenderData* data) { fStrokeData = data; }
  RenderData* GetStrokeData() const { return fStrokeData; }

  void SetFillWeak(bool weak);
  void SetFillLocked(bool locked);
  uint8_t GetFlags() const { return fFlags; }

  uint16_t GetDirty() const { return fDirty; }
  void SetDirty(uint16_t bits) { fDirty = static_cast<uint16_t>(fDirty | bits); }
  void ClearDirty(uint16_t bits) { fDirty = static_cast<uint16_t>(fDirty & ~bits); }

  // Copies the cache into the geometry: positions through srcToDst (flag
  // 0x1), texture coordinates with q = 1 (0x2), indices (0x4).
  static void UpdateGeometry(Geometry& geometry, const VertexCache& cache, const Matrix& srcToDst, uint32_t flags,
                             const Array<uint16_t>* indices);
  // UpdateGeometry's vertex part from plain arrays: count positions, and
  // uvCount texture coordinates (the first ones) when flag 0x2 is set.
  static void WriteVertices(Geometry& geometry, const Vertex2* points, uint32_t count, const Vertex2* uvs,
                            uint32_t uvCount, const Matrix& srcToDst, uint32_t flags);
  // Rewrites a compact geometry's four corners in place as points[0..3]
  // through srcToDst; false, with nothing written, when they would no longer
  // be an upright box.
  static bool MoveCompactCorners(Geometry& geometry, const Vertex2* points, const Matrix& srcToDst);

 protected:
  void UpdatePaints();

  Paint* fFill;
  Paint* fStroke;
  RenderData* fStrokeData;
  uint8_t fFlags;
  uint16_t fDirty;
  uint8_t fInnerStrokeWidth;
  uint8_t fOuterStrokeWidth;
};

} // namespace Vun

#endif // Vun_DrawPath_H
