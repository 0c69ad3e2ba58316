/*
 * Turns a Lua options table into a triangle mesh and produces its fill and stroke lists.
 * MeshModeFromOptions picks the primitive, and FillMeshFromOptions reads vertices, texture
 * coordinates and indices into a TesselatorMesh, centring the vertices on the origin. UpdateBounds
 * caches the bounds and derives texture coordinates when there is not one per vertex, so the
 * bounds have to be invalidated after the vertices change. Strokes are first reduced to outlines,
 * which TesselatorLine then turns into strips.
 */
#include "Vun_TesselatorMesh.h"
#include "KestroLuaLog.h"

#include "Vun_Log.h"
#include "Vun_Matrix.h"
#include "Vun_Transform.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Vun {

namespace {

constexpr float kEpsilon = 1.0f / 8388608.0f; // 2^-23

// The tolerance is absolute and per axis. Floats of magnitude 1 and up are spaced at least 2^-23
// apart, so there the test amounts to exact equality.
bool Same(const Vertex2& a, const Vertex2& b) {
  return std::fabs(a.x - b.x) < kEpsilon && std::fabs(a.y - b.y) < kEpsilon;
}

// Appends the number pairs of the flat table at index ({x1, y1, x2, y2, ...});
// pairs that are not two numbers are skipped.
void ReadPairs(lua_State* L, int index, VertexArray& out) {
  // The index must be absolute: the first push below would shift what a negative one refers to. An
  // odd trailing number is ignored, as 7 entries give 3 pairs.
  const int n = static_cast<int>(lua_objlen(L, index));
  const int pairs = n / 2;
  for (int k = 1; k <= pairs; ++k) {
    lua_rawgeti(L, index, 2 * k - 1);
    lua_rawgeti(L, index, 2 * k);
    if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER) {
      out.Append(Vertex2{static_cast<float>(lua_tonumber(L, -2)), static_cast<float>(lua_tonumber(L, -1))});
    }
    lua_pop(L, 2);
  }
}

// Strokes points with the widths of source, as a closed loop when asked.
void StrokeOutline(const Tesselator& source, const VertexArray& points, TesselatorLine::Mode mode, VertexArray& out) {
  // The line keeps only the address of points, so it must not outlive them; here it ends with the
  // call.
  TesselatorLine line(&points, mode);
  line.SetInnerWidth(source.GetInnerWidth());
  line.SetOuterWidth(source.GetOuterWidth());
  line.GenerateStroke(out);
}

} // namespace

// Bounds start invalid so that the first UpdateBounds computes them, and a stroke count of -1
// means not counted yet.
TesselatorMesh::TesselatorMesh(Vun_Allocator* allocator, int32_t mode)
    : fMode(mode), fVertices(allocator), fTextureCoords(allocator), fIndices(allocator), fVertexOffset{0.0f, 0.0f},
      fBounds(), fBoundsValid(false), fStrokeVertexCount(-1) {}

void TesselatorMesh::UpdateBounds() {
  if (fBoundsValid) return;
  fBounds.SetEmpty();
  for (const Vertex2& v : fVertices) fBounds.Union(v);
  fBoundsValid = true;
  // One coordinate per vertex counts as supplied and is kept; any other number is replaced as a
  // whole.
  if (fTextureCoords.Length() == fVertices.Length()) return;

  float fx = 0.0f;
  float fy = 0.0f;
  if (fBounds.NotEmpty()) {
    const float w = fBounds.xMax - fBounds.xMin;
    const float h = fBounds.yMax - fBounds.yMin;
    // Maps the bounds to 0..1: with x from -50 to 50, fx is 0.01 and x = 25 gives 0.75. A flat
    // axis gets factor 0, which avoids a division by zero and puts its coordinates at 0.
    fx = w < kEpsilon ? 0.0f : 1.0f / w;
    fy = h < kEpsilon ? 0.0f : 1.0f / h;
  }
  fTextureCoords.Empty();
  for (const Vertex2& v : fVertices) {
    fTextureCoords.Append(Vertex2{(v.x - fBounds.xMin) * fx, (v.y - fBounds.yMin) * fy});
  }
}

void TesselatorMesh::GenerateFill(VertexArray& vertices) {
  UpdateBounds();
  for (const Vertex2& v : fVertices) vertices.Append(v);
}

void TesselatorMesh::GenerateFillIndices(IndexArray& indices) {
  // Only whole triangles that name stored vertices are drawn: an index past
  // the vertices would make the draw read beyond the vertex buffer.
  const int32_t n = fVertices.Length();
  const int32_t count = fIndices.Length();
  const uint16_t* idx = fIndices.ReadAccess();
  // An incomplete last triangle is dropped: five indices give at most one triangle.
  for (int32_t i = 0; i + 2 < count; i += 3) {
    if (idx[i] >= n || idx[i + 1] >= n || idx[i + 2] >= n) continue;
    indices.Append(idx[i]);
    indices.Append(idx[i + 1]);
    indices.Append(idx[i + 2]);
  }
}

void TesselatorMesh::GenerateFillTexture(VertexArray& coords, const Transform& t) {
  UpdateBounds();
  const int32_t first = coords.Length();
  for (const Vertex2& c : fTextureCoords) coords.Append(c);
  const int32_t count = coords.Length() - first;
  if (t.IsIdentity() || count <= 0) return;
  Matrix m;
  // Shifting by half a unit and back makes the centre of the 0..1 texture square the pivot for
  // scale and rotation. Only the points appended here are transformed.
  m.Translate(-0.5f, -0.5f);
  m.Scale(t.GetXScale(), t.GetYScale());
  m.Rotate(-t.GetRotation());
  m.Translate(t.GetX() + 0.5f, t.GetY() + 0.5f);
  m.Apply(coords.WriteAccess() + first, count);
}

void TesselatorMesh::GetSelfBounds(Rect& rect) {
  UpdateBounds();
  rect = fBounds;
}

int32_t TesselatorMesh::GetStrokeVertexCount() {
  // Counts by stroking a copy of width 1, because GenerateStroke appends nothing at zero width and
  // this mesh may not have a width yet. Texture coordinates are not copied, as strokes do not read
  // them.
  if (fStrokeVertexCount < 0) {
    TesselatorMesh probe(fVertices.Allocator(), fMode);
    for (const Vertex2& v : fVertices) probe.fVertices.Append(v);
    for (uint16_t i : fIndices) probe.fIndices.Append(i);
    probe.SetWidth(1.0f);
    VertexArray out(fVertices.Allocator());
    probe.GenerateStroke(out);
    fStrokeVertexCount = out.Length();
  }
  return fStrokeVertexCount;
}

void TesselatorMesh::StrokeTriangleOutlines(VertexArray& out) {
  // Two points per edge.
  std::vector<Vertex2> edges;
  const int32_t n = fVertices.Length();
  const Vertex2* p = fVertices.ReadAccess();
  if (fMode == kTriangles) {
    for (int32_t i = 0; i + 2 < n; i += 3) {
      const Vertex2& a = p[i];
      const Vertex2& b = p[i + 1];
      const Vertex2& c = p[i + 2];
      edges.insert(edges.end(), {a, b, b, c, c, a});
    }
  } else {
    const int32_t count = fIndices.Length();
    const uint16_t* idx = fIndices.ReadAccess();
    bool stop = false;
    for (int32_t i = 0; i + 2 < count && !stop; i += 3) {
      Vertex2 corner[3];
      for (int32_t k = 0; k < 3; ++k) {
        // An index past the vertices ends the collection; triangles before it keep their edges.
        if (idx[i + k] >= n) {
          stop = true;
          break;
        }
        corner[k] = p[idx[i + k]];
      }
      if (stop) break;
      edges.insert(edges.end(), {corner[0], corner[1], corner[1], corner[2], corner[2], corner[0]});
    }
  }

  // Edges shared by two triangles are inside the mesh.
  for (size_t i = 0; i + 1 < edges.size();) {
    bool removed = false;
    for (size_t j = i + 2; j + 1 < edges.size(); j += 2) {
      const bool forward = Same(edges[i], edges[j]) && Same(edges[i + 1], edges[j + 1]);
      const bool backward = Same(edges[i], edges[j + 1]) && Same(edges[i + 1], edges[j]);
      if (forward || backward) {
        // The later edge goes first, since erasing i would shift j. Afterwards i stays put because
        // the next edge has moved into its place.
        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(j), edges.begin() + static_cast<std::ptrdiff_t>(j + 2));
        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(i), edges.begin() + static_cast<std::ptrdiff_t>(i + 2));
        removed = true;
        break;
      }
    }
    if (!removed) i += 2;
  }

  // Chain the remaining edges into outlines.
  VertexArray outline(fVertices.Allocator());
  VertexArray part(fVertices.Allocator());
  while (edges.size() >= 2) {
    outline.Empty();
    outline.Append(edges[0]);
    outline.Append(edges[1]);
    edges.erase(edges.begin(), edges.begin() + 2);
    for (bool found = true; found;) {
      found = false;
      // A copy, since the appends below may move the outline's storage. The chain grows only at
      // this end, taking edges in either direction.
      const Vertex2 last = outline[outline.Length() - 1];
      for (size_t j = 0; j + 1 < edges.size(); j += 2) {
        if (Same(edges[j], last)) {
          outline.Append(edges[j + 1]);
        } else if (Same(edges[j + 1], last)) {
          outline.Append(edges[j]);
        } else {
          continue;
        }
        edges.erase(edges.begin() + static_cast<std::ptrdiff_t>(j), edges.begin() + static_cast<std::ptrdiff_t>(j + 2));
        found = true;
        break;
      }
    }
    TesselatorLine::Mode mode = TesselatorLine::kOpen;
    // The smallest closed outline is a, b, c, a with four points. The repeated last point is
    // removed because closed mode itself joins the end to the start.
    if (outline.Length() > 3 && Same(outline[outline.Length() - 1], outline[0])) {
      outline.Remove(outline.Length() - 1, 1);
      mode = TesselatorLine::kClosed;
    }
    if (out.Length() == 0) {
      StrokeOutline(*this, outline, mode, out);
      continue;
    }
    part.Empty();
    StrokeOutline(*this, outline, mode, part);
    if (part.Length() == 0) continue;
    // Zero-area triangles join the strips.
    const Vertex2 bridge = out[out.Length() - 1];
    // Repeating the last vertex and the first new one makes each connecting triangle use some
    // point twice. Adding exactly two vertices also keeps the (inner, outer) pairs aligned.
    out.Append(bridge);
    out.Append(part[0]);
    for (const Vertex2& v : part) out.Append(v);
  }
}

void TesselatorMesh::GenerateStroke(VertexArray& vertices) {
  const int32_t n = fVertices.Length();
  // Both widths must be non-zero; otherwise the list stays as it was.
  if (n < 3 || std::fabs(fInnerWidth) < kEpsilon || std::fabs(fOuterWidth) < kEpsilon) return;
  switch (fMode) {
    case kTriangles:
    case kIndexedTriangles:
      StrokeTriangleOutlines(vertices);
      break;
    case kTriangleFan:
      StrokeOutline(*this, fVertices, TesselatorLine::kClosed, vertices);
      break;
    case kTriangleStrip: {
      VertexArray loop(fVertices.Allocator());
      // Walks the strip's perimeter: vertex 0, the odd vertices upwards, then the even ones
      // downwards. Six vertices give 0, 1, 3, 5, 4, 2 and five give 0, 1, 3, 4, 2.
      loop.Append(fVertices[0]);
      for (int32_t i = 1; i < n; i += 2) loop.Append(fVertices[i]);
      const int32_t even = (n + 1) & ~1;
      for (int32_t i = even - 2; i >= 2; i -= 2) loop.Append(fVertices[i]);
      StrokeOutline(*this, loop, TesselatorLine::kClosed, vertices);
      break;
    }
    // Line modes have no stroke, so their stroke vertex count is 0.
    default:
      break;
  }
}

int32_t MeshModeFromOptions(lua_State* L, int index) {
  if (!lua_istable(L, index)) return Tesselator::kTriangles;
  lua_getfield(L, index, "mode");
  int32_t mode = Tesselator::kTriangles;
  // Checking the type first keeps lua_tostring from converting a number in place. The name is
  // compared before the pop, while the stack still holds the string. Unknown names leave the
  // default, kTriangles.
  if (lua_type(L, -1) == LUA_TSTRING) {
    const char* name = lua_tostring(L, -1);
    if (std::strcmp(name, "strip") == 0) {
      mode = Tesselator::kTriangleStrip;
    } else if (std::strcmp(name, "fan") == 0) {
      mode = Tesselator::kTriangleFan;
    } else if (std::strcmp(name, "indexed") == 0) {
      mode = Tesselator::kIndexedTriangles;
    } else if (std::strcmp(name, "lines") == 0) {
      mode = Tesselator::kLines;
    } else if (std::strcmp(name, "lineLoop") == 0) {
      mode = Tesselator::kLineLoop;
    }
  }
  lua_pop(L, 1);
  return mode;
}

// Expects empty lists in the tesselator, because reading appends to them. On a false return for
// too few vertices, those already read stay in it.
bool FillMeshFromOptions(lua_State* L, int index, TesselatorMesh& tesselator) {
  if (!lua_istable(L, index)) return false;
  // Makes a relative index absolute, since the pushes below move the top: with five values, -1
  // becomes 5. Pseudo-indices do not depend on the top and are left alone.
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;

  VertexArray& vertices = tesselator.GetVertices();
  lua_getfield(L, index, "vertices");
  if (lua_istable(L, -1)) {
    ReadPairs(L, lua_gettop(L), vertices);
    Rect bounds;
    for (const Vertex2& v : vertices) bounds.Union(v);
    const Vertex2 centre = vertices.Length() > 0 ? bounds.GetCenter() : Vertex2{0.0f, 0.0f};
    // Moves the centre of the bounds to the origin and keeps the shift as the vertex offset.
    // Corners (0, 0) and (100, 50) become (-50, -25) and (50, 25).
    Vertex2_Translate(vertices.WriteAccess(), vertices.Length(), -centre.x, -centre.y);
    tesselator.SetVertexOffset(centre);
  }
  lua_pop(L, 1);

  if (vertices.Length() < 3) {
    KestroLuaError(L, "display.newMesh() at least 3 pairs of (x;y) coordinates must be provided in 'vertices' parameter");
    return false;
  }

  lua_getfield(L, index, "uvs");
  // Compares the table's length with the vertices actually stored. If a pair is then skipped as
  // non-numeric, the count falls short and UpdateBounds derives the whole list instead.
  if (lua_istable(L, -1) && static_cast<int32_t>(lua_objlen(L, -1) / 2) == vertices.Length()) {
    ReadPairs(L, lua_gettop(L), tesselator.GetTextureCoords());
  }
  lua_pop(L, 1);

  lua_getfield(L, index, "zeroBasedIndices");
  const bool zeroBased = lua_isboolean(L, -1) && lua_toboolean(L, -1);
  lua_pop(L, 1);

  lua_getfield(L, index, "indices");
  if (lua_istable(L, -1)) {
    const int n = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_type(L, -1) == LUA_TNUMBER) {
        // Lua indices count from 1 unless zeroBasedIndices is true, so 1 names stored vertex 0.
        const lua_Integer value = lua_tointeger(L, -1) - (zeroBased ? 0 : 1);
        tesselator.GetIndices().Append(static_cast<uint16_t>(value));
      }
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 1);

  // UpdateBounds returns at once while the bounds are marked valid, so the invalidation comes
  // first. This call also fills in texture coordinates that were not supplied.
  tesselator.InvalidateBounds();
  tesselator.UpdateBounds();
  return true;
}

} // namespace Vun
