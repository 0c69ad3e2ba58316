// The display object behind filled-and-stroked primitives: rectangles,
// circles, rounded rectangles and polygons. It owns a shape path and the
// render data of its fill and its stroke.
#ifndef Vun_ShapeObject_H
#define Vun_ShapeObject_H

#include "Vun_DisplayObject.h"
#include "Vun_RenderData.h"
#include "Vun_ShapePath.h"

namespace Vun {

class Paint;
class Shader;

class ShapeObject : public DisplayObject {
 public:
  // Takes ownership of the path and becomes its observer.
  explicit ShapeObject(ShapePath* path);
  ~ShapeObject() override;

  bool UpdateTransform(const Matrix& parentToDst) override;
  void Prepare(const Display& display) override;
  void Draw(Renderer& renderer) const override;
  void PrefetchDrawData() const override;
  void GetSelfBounds(Rect& rect) const override;
  bool HitTest(float x, float y) override;
  void SetSelfBounds(float width, float height) override;
  void DidSetMask(BitmapMask* mask, Uniform* uniform) override;
  virtual int GetProgramMod() const { return 0; }
  const LuaProxyVTable& GetProxyVTable() const override;
  // The class name scripts see: "ShapeObject", or "ImageObject" for images.
  void SetShapeClassName(const char* name) { SetClassName(name); }

  virtual void SetFill(Paint* paint);
  void SetStroke(Paint* paint);
  void SetFillColor(uint32_t color);
  void SetStrokeColor(uint32_t color);

  uint8_t GetStrokeWidth() const;
  void SetInnerStrokeWidth(uint8_t width);
  void SetOuterStrokeWidth(uint8_t width);
  uint8_t GetInnerStrokeWidth() const { return fPath->GetInnerStrokeWidth(); }
  uint8_t GetOuterStrokeWidth() const { return fPath->GetOuterStrokeWidth(); }

  void SetBlend(RenderTypes::BlendType type);
  RenderTypes::BlendType GetBlend() const;

  bool SetFillVertexColor(uint32_t index, uint32_t color);
  uint32_t GetFillVertexCount() const { return fPath->GetFillVertexCount(); }
  bool SetStrokeVertexColor(uint32_t index, uint32_t color);
  uint32_t GetStrokeVertexCount() const { return fPath->GetStrokeVertexCount(); }

  ShapePath& GetPath() const { return *fPath; }
  // The render data handed to the renderer; the program comes from the
  // paint's shader.
  RenderData& GetFillData() { return fFillData; }
  // Made on first use: most shapes never have a stroke.
  RenderData& GetStrokeData();

 protected:
  // For a subclass that keeps its path inside itself: the path is only
  // remembered here (it is built after this part); the subclass makes itself
  // the path's observer and clears fPath in its destructor, so that it is
  // not deleted here.
  ShapeObject(Vun_Allocator* allocator, ShapePath& path);

  static void ResetRenderData(RenderData& data);

  // The stroke's render data and its paint's shader (not owned, taken
  // while preparing).
  struct StrokeParts {
    RenderData fData;
    Shader* fShader = nullptr;
  };

  RenderData fFillData;
  StrokeParts* fStroke = nullptr;
  ShapePath* fPath;
  // The fill paint's shader (not owned), taken while preparing.
  Shader* fFillShader = nullptr;
};

// Holds its rectangle path (and so the path's tesselator) in the same block
// of memory as itself.
class RectShapeObject : public ShapeObject {
 public:
  static RectShapeObject* New(Vun_Allocator* allocator, float width, float height);

  RectShapeObject(Vun_Allocator* allocator, float width, float height);
  ~RectShapeObject() override;

  bool UpdateTransform(const Matrix& parentToDst) override;

  void GetSelfBoundsForAnchor(Rect& rect) const override;
  int GetProgramMod() const override;

 private:
  RectShapePath fRectPath;
};

} // namespace Vun

#endif // Vun_ShapeObject_H
