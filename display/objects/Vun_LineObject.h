// An open poly-line drawn only as a stroke. The points live in a stroke path
// that tesselates them with an open line tesselator; scripts append points
// and set the stroke paint, colour, width and blend.
#ifndef Vun_LineObject_H
#define Vun_LineObject_H

#include "Vun_DisplayObject.h"
#include "Vun_DrawPath.h"
#include "Vun_Rect.h"
#include "Vun_RenderData.h"
#include "Vun_RenderTypes.h"

namespace Vun {

class Paint;
class Shader;

// A path without a fill: its points, their bounds and one stroke geometry.
class StrokePath : public DrawPath {
 public:
  enum DirtyFlags : uint8_t {
    kSourceVertices = 0x1,
    kSourceTexture = 0x2,
    kStroke = 0x4,
    kStrokeTexture = 0x8,
  };

  explicit StrokePath(Vun_Allocator* allocator);
  ~StrokePath() override;

  void Update(RenderData& renderData, const Matrix& srcToDst) override;
  void Draw(Renderer& /*renderer*/) const override {}
  // The stroke geometry's: the path makes it with its allocator.
  Vun_Allocator* GetAllocator() const override;
  void Translate(float dx, float dy) override;
  // The points' bounds grown by width + 1 on every side.
  void GetSelfBounds(Rect& rect) const override;
  // The geometry is not stored on the GPU: nothing to queue.
  void UpdateResources(Renderer& /*renderer*/) const {}

  void SetStroke(Paint* paint);
  Paint* GetStroke() const { return fStroke; }
  // Negative or not-a-number widths become 0.
  void SetWidth(float width);
  float GetWidth() const { return fWidth; }
  // A negative index appends.
  void Append(int32_t index, const Vertex2& point);
  void RemovePoint(int32_t index);
  bool HasStroke() const;

  bool SetStrokeVertexColor(uint32_t index, uint32_t color);
  uint32_t GetStrokeVertexCount() const;

  const Array<Vertex2>& GetPoints() const { return fPoints; }
  const Rect& GetBounds() const { return fBounds; }
  Geometry* GetGeometry() const { return fGeometry; }
  uint8_t GetDirty() const { return fDirty; }
  void SetDirty(uint8_t bits) { fDirty = static_cast<uint8_t>(fDirty | bits); }

 private:
  void UpdateStroke();

  Paint* fStroke;
  Geometry* fGeometry;
  VertexCache fCache;
  Array<Vertex2> fPoints;
  Rect fBounds;
  float fWidth;
  uint8_t fDirty;
  bool fColorsAttached;
};

class LineObject : public DisplayObject {
 public:
  // Takes ownership of the path and becomes its observer.
  explicit LineObject(StrokePath* path);
  ~LineObject() override;

  bool UpdateTransform(const Matrix& parentToDst) override;
  void Prepare(const Display& display) override;
  void Draw(Renderer& renderer) const override;
  void GetSelfBounds(Rect& rect) const override;
  const LuaProxyVTable& GetProxyVTable() const override;
  bool ShouldOffsetWithAnchor() const override;
  virtual void SetAnchorSegments(bool on);

  void SetStroke(Paint* paint);
  void SetStrokeColor(uint32_t color);
  void SetStrokeWidth(float width);
  // (x, y) in the parent's space, less only the line's translation.
  void Append(float x, float y);
  void SetBlend(RenderTypes::BlendType type);
  RenderTypes::BlendType GetBlend() const;
  bool SetStrokeVertexColor(uint32_t index, uint32_t color);
  uint32_t GetStrokeVertexCount() const { return fPath->GetStrokeVertexCount(); }

  StrokePath& GetPath() const { return *fPath; }
  RenderData& GetStrokeData() { return fStrokeData; }

 private:
  RenderData fStrokeData;
  StrokePath* fPath;
  Shader* fStrokeShader = nullptr;
  bool fAnchorSegments = false;
};

} // namespace Vun

#endif // Vun_LineObject_H
