// Mesh tesselator: a script's vertices, texture coordinates and optional
// index list, drawn as given in one of the geometry's primitive modes. Its
// stroke is the outline derived from the triangles (shared edges removed).
#ifndef Vun_TesselatorMesh_H
#define Vun_TesselatorMesh_H

#include "Vun_Tesselator.h"

struct lua_State;

namespace Vun {

class TesselatorMesh : public TesselatorShape {
 public:
  TesselatorMesh(Vun_Allocator* allocator, int32_t mode);

  void GenerateFill(VertexArray& vertices) override;
  void GenerateFillTexture(VertexArray& coords, const Transform& t) override;
  void GenerateFillIndices(IndexArray& indices) override;
  int32_t GetFillPrimitive() const override { return fMode; }
  int32_t GetFillVertexCount() override { return fVertices.Length(); }
  void GenerateStroke(VertexArray& vertices) override;
  int32_t GetStrokeVertexCount() override;
  void GetSelfBounds(Rect& rect) override;
  int32_t GetType() const override { return kTypeMesh; }

  int32_t GetMode() const { return fMode; }
  VertexArray& GetVertices() { return fVertices; }
  VertexArray& GetTextureCoords() { return fTextureCoords; }
  IndexArray& GetIndices() { return fIndices; }
  const Vertex2& GetVertexOffset() const { return fVertexOffset; }
  void SetVertexOffset(const Vertex2& offset) { fVertexOffset = offset; }
  // The bounds (and derived texture coordinates) are recomputed on next use.
  void InvalidateBounds() { fBoundsValid = false; }
  void UpdateBounds();

 private:
  void StrokeTriangleOutlines(VertexArray& out);

  int32_t fMode;
  VertexArray fVertices;
  VertexArray fTextureCoords;
  IndexArray fIndices;
  Vertex2 fVertexOffset;
  Rect fBounds;
  bool fBoundsValid;
  int32_t fStrokeVertexCount;
};

// The primitive named by options.mode at index: "triangles" (the default for
// anything else), "strip", "fan", "indexed", "lines" or "lineLoop".
int32_t MeshModeFromOptions(lua_State* L, int index);

// Reads "vertices", "uvs", "zeroBasedIndices" and "indices" from the options
// table at index. False when it is no table or gives fewer than 3 vertices
// (logged).
bool FillMeshFromOptions(lua_State* L, int index, TesselatorMesh& tesselator);

} // namespace Vun

#endif // Vun_TesselatorMesh_H
