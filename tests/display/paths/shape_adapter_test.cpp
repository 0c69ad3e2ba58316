// The Lua view of shape paths: common read-only keys, the keys that edit
// circles, rectangles (corner offsets) and rounded rectangles, and a path
// whose shape is gone.
#include "Vun_Allocator.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_ShapeObject.h"
#include "Vun_ShapePath.h"
#include "Vun_Tesselator.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vun;

namespace {

// Runs Lua chunks against the path of one C++ shape at a time. Use installs a shape and publishes
// its path's proxy as the global "path"; Run then executes a chunk whose asserts report back
// through its error text, so an empty string means that everything held. The fixture owns the
// current shape and deletes it when it is replaced or at tear-down.
class ShapeAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocator = SharedCounter::Acquire();
    L = luaL_newstate();
    luaL_openlibs(L);
    LuaUserdataProxy::Initialize(L);
  }
  void TearDown() override {
    // The shape goes first, while the Lua state that holds its path's proxy and the allocator it
    // was made with both still exist.
    delete object;
    lua_close(L);
    SharedCounter::Release(allocator);
  }

  // Makes the object current and its path the global "path".
  void Use(ShapeObject* shape) {
    // The global "path" refers to the old shape until it is set again below; no chunk runs in
    // between.
    delete object;
    object = shape;
    object->GetPath().PushProxy(L);
    lua_setglobal(L, "path");
  }

  // Runs a chunk; its error message, or "" on success.
  std::string Run(const char* chunk) {
    if (luaL_dostring(L, chunk) == 0) return "";
    // Copied before the pop, because the characters belong to Lua and may be collected once the
    // value leaves the stack.
    std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    return message;
  }

  Vun_Allocator* allocator = nullptr;
  lua_State* L = nullptr;
  ShapeObject* object = nullptr;
};

} // namespace

TEST_F(ShapeAdapterTest, CommonKeysOfAPlainRectangle) {
  Use(RectShapeObject::New(allocator, 100.0f, 50.0f));
  EXPECT_EQ(Run(R"(
    assert(path.type == "rect")
    local b = path.textureBounds
    assert(b.uMin == 0 and b.vMin == 0 and b.uMax == 1 and b.vMax == 1)
    local v = path.textureVertices
    assert(#v == 8)
    local expected = {0,0, 0,1, 1,0, 1,1}
    for i = 1, 8 do assert(v[i] == expected[i], i) end
    assert(path.width == 100 and path.height == 50)
    path.type = "circle"  -- read-only
    assert(path.type == "rect")
    assert(path.nothing == nil)
  )"), "");
}

TEST_F(ShapeAdapterTest, CornerOffsetMovesTheCornerAndSelectsPerspective) {
  Use(RectShapeObject::New(allocator, 100.0f, 100.0f));
  // Cleared so that the bits checked below come from the assignment alone.
  object->ClearDirty(0xFFFF);
  ASSERT_EQ(Run("path.x1 = 10"), "");
  auto& rect = static_cast<RectShapePath&>(object->GetPath()).GetRectTesselator();
  EXPECT_TRUE(rect.HasOffsets());
  EXPECT_EQ(object->GetProgramMod(), 1);
  // The mask asks for these bits to be set and lets others be set as well.
  EXPECT_EQ(object->GetDirtyFlags() & 0x91, 0x91);
  EXPECT_EQ(object->GetPath().GetDirty() & 0xC4, 0xC4);
  Vertex2 corners[4];
  rect.GetCorners(corners);
  // The corner of a centred 100 by 100 rectangle lies at (-50, -50); x1 = 10 moves it to -40 and
  // leaves y alone.
  EXPECT_EQ(corners[0].x, -40.0f);
  EXPECT_EQ(corners[0].y, -50.0f);
  EXPECT_EQ(Run("assert(path.x1 == 10) path.x1 = 0"), "");
  // With the last offset back at zero the rectangle counts as plain again.
  EXPECT_FALSE(rect.HasOffsets());

  object->ClearDirty(0xFFFF);
  ASSERT_EQ(Run("path.width = 200"), "");
  EXPECT_EQ(rect.GetHalfWidth(), 100.0f);
  EXPECT_EQ(object->GetDirtyFlags() & 0x89, 0x89);
}

TEST_F(ShapeAdapterTest, RoundedRectangleAndCircleKeys) {
  Use(new ShapeObject(ShapePath::NewRoundedRect(allocator, 100.0f, 60.0f, 10.0f)));
  // The smaller side is 60, so a radius of 80 becomes 30.
  EXPECT_EQ(Run(R"(
    assert(path.type == "roundedRect")
    path.radius = 80
    assert(path.radius == 30, path.radius)  -- capped at half the smaller side
    path.width = 20
    assert(path.width == 20)
  )"), "");

  Use(new ShapeObject(ShapePath::NewCircle(allocator, 5.0f)));
  EXPECT_EQ(Run(R"(
    assert(path.type == "circle" and path.radius == 5)
    path.radius = 12
    assert(path.radius == 12)
    path.radius = -3    -- taken as it is; tesselation stays defined
    path.radius = 0/0
  )"), "");
  auto* circle = static_cast<TesselatorCircle*>(object->GetPath().GetTesselator());
  EXPECT_EQ(circle->GetFillVertexCount(), 16 * 255 + 2);  // NaN: deepest subdivision
}

TEST_F(ShapeAdapterTest, PolygonHasOnlyCommonKeysAndADeadPathReadsNothing) {
  Use(new ShapeObject(ShapePath::NewPolygon(allocator)));
  EXPECT_EQ(Run(R"(
    assert(path.type == "polygon")
    path.radius = 3
    assert(path.radius == nil)
  )"), "");
  delete object;
  // Cleared so that tear-down does not delete the shape a second time.
  object = nullptr;
  // The proxy outlives the shape: reads give nil, and the write is ignored without an error.
  EXPECT_EQ(Run("assert(path.type == nil) path.x1 = 3"), "");
}
