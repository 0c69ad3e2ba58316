/*
 * Gives Lua code access to a mesh path's vertices, texture coordinates and indices. OwnValueForKey
 * matches a key against kMeshKeys and pushes the function at the same place in kMeshMethods. Each
 * of those functions starts with ToMesh, works directly on the mesh's own arrays, and the ones
 * that write finish with Invalidate so that the next path update rebuilds what changed. Vertices
 * are stored relative to the mesh's vertex offset, so reading adds the offset and writing
 * subtracts it. Lua positions count from 1, array positions from 0.
 */
#include "Vun_ShapeAdapterMesh.h"

#include "KestroLuaLog.h"
#include "Vun_Lua.h"
#include "Vun_MDisplayObserver.h"
#include "Vun_ShapePath.h"
#include "Vun_TesselatorMesh.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <cstring>

namespace Vun {

namespace {

constexpr float kEpsilon = 1.0f / 8388608.0f; // 2^-23

// Moving a vertex changes the outline as well as the interior, so both have to be tesselated
// again.
constexpr uint16_t kVertexPathBits = FillStrokePath::kFill | FillStrokePath::kStroke;
constexpr uint16_t kVertexObjectBits =
    MDisplayObserver::kGeometryFlag | MDisplayObserver::kTransformFlag | MDisplayObserver::kStageBoundsFlag;

// Position matters: entry i names the function at entry i of kMeshMethods, and kMeshKeyCount has
// to match the length of both arrays.
const char* const kMeshKeys[] = {"setVertex", "getVertex", "setUV", "getUV", "getVertexOffset", "update"};
constexpr int kMeshKeyCount = 6;

// The path of the userdata at argument 1 and its mesh; null when the path or
// its tesselator is gone.
TesselatorMesh* ToMesh(lua_State* L, ShapePath*& path) {
  // The cast is unchecked and relies on the pairing made in ShapePath::NewMesh, where this adapter
  // is set on a path with a TesselatorMesh.
  LuaUserdataProxy* proxy = LuaUserdataProxy::ToProxy(L, 1);
  path = proxy ? ShapeAdapter::ToPath(*proxy) : nullptr;
  if (!path || !path->GetTesselator()) return nullptr;
  return static_cast<TesselatorMesh*>(path->GetTesselator());
}

// A path with no observer still records its own dirty bits, so the change is picked up at its next
// update.
void Invalidate(ShapePath& path, uint16_t pathBits, uint16_t objectBits) {
  path.SetDirty(pathBits);
  if (MDisplayObserver* object = path.GetObserver()) object->Invalidate(objectBits);
}

// Both coordinates must be within kEpsilon. A NaN fails the comparison and so counts as a change.
bool Unchanged(const Vertex2& stored, float x, float y) {
  return std::fabs(stored.x - x) < kEpsilon && std::fabs(stored.y - y) < kEpsilon;
}

// The 1-based index at argument 2 as a 0-based one; -1 when out of range.
int32_t ToIndex(lua_State* L, int32_t count) {
  // With a count of 4, Lua's 1 gives 0 and 4 gives 3, while 0 and 5 give -1. An argument that is
  // not a number raises a Lua error here.
  const lua_Integer i = luaL_checkinteger(L, 2);
  return (i >= 1 && i <= count) ? static_cast<int32_t>(i - 1) : -1;
}

// Takes x and y in the coordinates getVertex returns. With an offset of (50, 25), an x of 60 is
// stored as 10. The offset itself stays as it is, so the other vertices keep their reported
// positions.
int setVertex(lua_State* L) {
  ShapePath* path = nullptr;
  TesselatorMesh* mesh = ToMesh(L, path);
  if (!mesh) return 0;
  VertexArray& vertices = mesh->GetVertices();
  const int32_t i = ToIndex(L, vertices.Length());
  const float x = static_cast<float>(luaL_checknumber(L, 3));
  const float y = static_cast<float>(luaL_checknumber(L, 4));
  if (i < 0) return luaL_argerror(L, 2, "index is out of bounds");
  const Vertex2& offset = mesh->GetVertexOffset();
  const float vx = x - offset.x;
  const float vy = y - offset.y;
  // Returning before Invalidate spares a new tesselation when a script sets the same position
  // again.
  if (Unchanged(vertices[i], vx, vy)) return 0;
  vertices[i] = Vertex2{vx, vy};
  Invalidate(*path, kVertexPathBits, kVertexObjectBits);
  return 0;
}

int getVertex(lua_State* L) {
  ShapePath* path = nullptr;
  TesselatorMesh* mesh = ToMesh(L, path);
  if (!mesh) return 0;
  const VertexArray& vertices = mesh->GetVertices();
  const int32_t i = ToIndex(L, vertices.Length());
  // A bad index only warns and returns no values here, whereas setVertex raises an argument error.
  if (i < 0) {
    KestroLuaWarning(L, "mesh:getVertex() index is out of bounds");
    return 0;
  }
  lua_pushnumber(L, vertices[i].x + mesh->GetVertexOffset().x);
  lua_pushnumber(L, vertices[i].y + mesh->GetVertexOffset().y);
  return 2;
}

int setUV(lua_State* L) {
  ShapePath* path = nullptr;
  TesselatorMesh* mesh = ToMesh(L, path);
  if (!mesh) return 0;
  mesh->UpdateBounds(); // derived coordinates exist from here on
  VertexArray& coords = mesh->GetTextureCoords();
  // The length is taken after UpdateBounds, since the coordinates may not have existed before that
  // call.
  const int32_t i = ToIndex(L, coords.Length());
  const float u = static_cast<float>(luaL_checknumber(L, 3));
  const float v = static_cast<float>(luaL_checknumber(L, 4));
  if (i < 0) return luaL_argerror(L, 2, "index is out of bounds");
  if (Unchanged(coords[i], u, v)) return 0;
  coords[i] = Vertex2{u, v};
  // The vertices stay where they are, so only the texture stage of the fill is marked and nothing
  // is tesselated.
  Invalidate(*path, FillStrokePath::kFillTexture, MDisplayObserver::kGeometryFlag);
  return 0;
}

int getUV(lua_State* L) {
  ShapePath* path = nullptr;
  TesselatorMesh* mesh = ToMesh(L, path);
  if (!mesh) return 0;
  mesh->UpdateBounds();
  const VertexArray& coords = mesh->GetTextureCoords();
  const int32_t i = ToIndex(L, coords.Length());
  if (i < 0) {
    KestroLuaWarning(L, "mesh:getUV() index is out of bounds");
    return 0;
  }
  lua_pushnumber(L, coords[i].x);
  lua_pushnumber(L, coords[i].y);
  return 2;
}

int getVertexOffset(lua_State* L) {
  ShapePath* path = nullptr;
  TesselatorMesh* mesh = ToMesh(L, path);
  if (!mesh) return 0;
  lua_pushnumber(L, mesh->GetVertexOffset().x);
  lua_pushnumber(L, mesh->GetVertexOffset().y);
  return 2;
}

// The pair count of the flat table at index.
int32_t PairCount(lua_State* L, int index) {
  // The division drops an odd trailing number: a table of 7 numbers counts as 3 pairs.
  return static_cast<int32_t>(lua_objlen(L, index) / 2);
}

// Reads every pair of the flat table at index into points (all numbers).
void CheckPairs(lua_State* L, int index, VertexArray& points) {
  // The index must be absolute, because each push would shift a negative one. Points must already
  // have its final length; k = 1 reads table entries 3 and 4.
  for (int32_t k = 0; k < points.Length(); ++k) {
    lua_rawgeti(L, index, 2 * k + 1);
    lua_rawgeti(L, index, 2 * k + 2);
    points[k] = Vertex2{static_cast<float>(luaL_checknumber(L, -2)), static_cast<float>(luaL_checknumber(L, -1))};
    lua_pop(L, 2);
  }
}

// Handles each field on its own: a missing field is skipped, and one with the wrong count gives a
// warning without stopping the others. The dirty bits are gathered along the way so that one
// Invalidate at the end covers everything.
int update(lua_State* L) {
  ShapePath* path = nullptr;
  TesselatorMesh* mesh = ToMesh(L, path);
  if (!mesh || !lua_istable(L, 2)) return 0;
  uint16_t pathBits = 0;
  uint16_t objectBits = 0;

  lua_getfield(L, 2, "vertices");
  if (lua_istable(L, -1)) {
    VertexArray& vertices = mesh->GetVertices();
    if (PairCount(L, -1) == vertices.Length()) {
      // lua_gettop turns the table's -1 into the absolute index that CheckPairs needs.
      CheckPairs(L, lua_gettop(L), vertices);
      Rect bounds;
      for (const Vertex2& v : vertices) bounds.Union(v);
      // The new vertices are centred on their bounds and the centre becomes the offset. Corners
      // (0,0), (0,50), (100,0), (100,50) have the centre (50,25), so the first is stored as
      // (-50,-25) and getVertex still reports (0,0).
      const Vertex2 centre = vertices.Length() > 0 ? bounds.GetCenter() : Vertex2{0.0f, 0.0f};
      Vertex2_Translate(vertices.WriteAccess(), vertices.Length(), -centre.x, -centre.y);
      mesh->SetVertexOffset(centre);
      pathBits |= kVertexPathBits;
      objectBits |= kVertexObjectBits;
    } else {
      KestroLuaWarning(L, "Vertices not updated: the amount of vertices in the mesh is not equal to the amount of "
                          "vertices in the table");
    }
  }
  lua_pop(L, 1);

  lua_getfield(L, 2, "uvs");
  if (lua_istable(L, -1)) {
    mesh->UpdateBounds();
    VertexArray& coords = mesh->GetTextureCoords();
    if (PairCount(L, -1) == coords.Length()) {
      CheckPairs(L, lua_gettop(L), coords);
      pathBits |= FillStrokePath::kFillTexture;
      objectBits |= MDisplayObserver::kGeometryFlag;
    } else {
      KestroLuaWarning(L, "UVS not updated: the amount of UVS in the mesh is not equal to the amount of UVS in the "
                          "table");
    }
  }
  lua_pop(L, 1);

  lua_getfield(L, 2, "zeroBasedIndices");
  // Read before the indices because their loop depends on it. Anything but a boolean true means
  // 1-based, where a Lua index of 1 is stored as 0.
  const bool zeroBased = lua_isboolean(L, -1) && lua_toboolean(L, -1);
  lua_pop(L, 1);

  lua_getfield(L, 2, "indices");
  if (lua_istable(L, -1)) {
    IndexArray& indices = mesh->GetIndices();
    if (static_cast<int32_t>(lua_objlen(L, -1)) == indices.Length()) {
      bool changed = false;
      for (int32_t i = 0; i < indices.Length(); ++i) {
        // The table is at -1 again on each turn because the value is popped before the next read.
        lua_rawgeti(L, -1, i + 1);
        const uint16_t value = static_cast<uint16_t>(luaL_checkinteger(L, -1) - (zeroBased ? 0 : 1));
        lua_pop(L, 1);
        if (value != indices[i]) {
          indices[i] = value;
          changed = true;
        }
      }
      if (changed) {
        pathBits |= FillStrokePath::kFillIndices;
        // Plain assignment loses nothing: kVertexObjectBits already contains the bits the earlier
        // sections may have set.
        objectBits = kVertexObjectBits;
      }
    } else {
      KestroLuaWarning(L, "Indices not updated: the amount of indices in the mesh is not equal to the amount of "
                          "indices in the table");
    }
  }
  lua_pop(L, 1);

  if (objectBits != 0) Invalidate(*path, pathBits, objectBits);
  return 0;
}

const lua_CFunction kMeshMethods[] = {setVertex, getVertex, setUV, getUV, getVertexOffset, update};

} // namespace

// The adapter is one function-local static, created on first use, which NewMesh hands to each mesh
// path it makes.
const ShapeAdapterMesh& ShapeAdapterMesh::Constant() {
  static const ShapeAdapterMesh sAdapter;
  return sAdapter;
}

const char* const* ShapeAdapterMesh::OwnKeys(int& count) const {
  count = kMeshKeyCount;
  return kMeshKeys;
}

// Returns the number of values pushed: 1 for a known key, 0 with the stack untouched for others.
int ShapeAdapterMesh::OwnValueForKey(ShapePath& /*path*/, lua_State* L, const char* key) const {
  for (int i = 0; i < kMeshKeyCount; ++i) {
    if (std::strcmp(key, kMeshKeys[i]) == 0) {
      Lua::PushCachedFunction(L, kMeshMethods[i]);
      return 1;
    }
  }
  return 0;
}

} // namespace Vun
