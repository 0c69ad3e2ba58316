/*
 * Builds a mesh object from a Lua options table and leaves its proxy on the stack as the result.
 * Positional arguments are read first; a parent table and numeric x or y inside the options then
 * override them. The path and its tesselator are filled before the shape exists, so a rejected
 * table costs just the path. After that the shape takes the path, joins its parent, and gets its
 * fill and position last.
 */
#include "Vun_LuaLibDisplayMesh.h"
#include "KestroLuaLog.h"

#include "Vun_Display.h"
#include "Vun_GroupObject.h"
#include "Vun_Log.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_Paint.h"
#include "Vun_ShapeObject.h"
#include "Vun_ShapePath.h"
#include "Vun_TesselatorMesh.h"
#include "Vun_TextureFactory.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <string>

int Vun_LuaDisplayNewMesh(lua_State* L) {
  using namespace Vun;
  Display& display = *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
  int a = 1;
  GroupObject* parent = LuaLibDisplay::GetParent(L, a);
  float x = 0.0f;
  float y = 0.0f;
  // The position counts only as a pair of numbers. In newMesh(group, 10, 20, t) the group moves a
  // to 2 and the pair moves it to 4, the index of t.
  if (lua_type(L, a) == LUA_TNUMBER && lua_type(L, a + 1) == LUA_TNUMBER) {
    x = static_cast<float>(lua_tonumber(L, a));
    y = static_cast<float>(lua_tonumber(L, a + 1));
    a += 2;
  }
  if (!lua_istable(L, a)) {
    KestroLuaError(L, "display.newMesh() bad argument #%d: table expected but got %s", a, luaL_typename(L, a));
    return 0;
  }

  lua_getfield(L, a, "parent");
  if (lua_istable(L, -1)) {
    // A table that is no live group puts the mesh on the current stage.
    DisplayObject* object = LuaDisplayObjectProxyVTable::ToDisplayObject(L, -1);
    parent = object ? object->AsGroupObject() : nullptr;
  }
  lua_pop(L, 1);
  lua_getfield(L, a, "x");
  if (lua_type(L, -1) == LUA_TNUMBER) x = static_cast<float>(lua_tonumber(L, -1));
  lua_pop(L, 1);
  lua_getfield(L, a, "y");
  if (lua_type(L, -1) == LUA_TNUMBER) y = static_cast<float>(lua_tonumber(L, -1));
  lua_pop(L, 1);

  const int32_t mode = MeshModeFromOptions(L, a);
  ShapePath* path = ShapePath::NewMesh(display.GetAllocator(), mode);
  // No object owns the path yet, so a failed fill deletes it here and Lua receives no value.
  if (!FillMeshFromOptions(L, a, *static_cast<TesselatorMesh*>(path->GetTesselator()))) {
    delete path;
    return 0;
  }
  // Indices are copied on the first update.
  if (mode == Tesselator::kIndexedTriangles) path->SetDirty(FillStrokePath::kFillIndices);

  ShapeObject* shape = new ShapeObject(path);
  shape->SetShapeClassName("ShapeObject");
  const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, shape, parent);
  shape->SetFill(Paint::NewColor(display.GetDefaults().GetFillColor(), display.GetTextureFactory().GetDefault()));
  shape->Translate(x, y);

  if (display.GetDefaults().IsV1Compatibility()) {
    KestroLuaWarning(L, "display.newMesh() is only supported in graphics 2.0");
  }
  return result;
}
