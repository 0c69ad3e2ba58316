// Meshes: reading the options, the outline stroke, drawing from Lua in the
// headless runtime in several primitive modes, the path's vertex methods and
// the constructor's argument errors.
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_HeadlessScreenSurface.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_ShapeObject.h"
#include "Vun_ShapePath.h"
#include "Vun_TesselatorMesh.h"
#include "Vun_Transform.h"

#include "lua_display_fixture.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace DisplayMeshTests {

namespace {

using KestroTest::ExpectPixels;
using KestroTest::Image;
using KestroTest::Pixel;

// Opaque black is what the probes below expect wherever no triangle covers the frame.
const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};

// The casts cut toward zero, so 0.9 and 0 print alike; the text is exact only because the tests
// compare whole coordinates. A blank goes in front of each pair but the first, giving "0,0 1,0
// 0,1".
std::string Points(const Vun::VertexArray& points) {
  std::string text;
  for (const Vun::Vertex2& p : points) {
    text += (text.empty() ? "" : " ") + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
  }
  return text;
}

// ---------------------------------------------------------------------------
// The tesselator, filled from Lua option tables

class MeshOptions : public ::testing::Test {
 protected:
  // The state is bare: no standard library is opened, so an expression given to Push can use
  // literals and tables but no library function.
  void SetUp() override { L = luaL_newstate(); }
  // Closing the state also frees whatever a test left on the stack, so a value that was never
  // popped does no harm.
  void TearDown() override { lua_close(L); }

  // Pushes the value of the Lua expression.
  void Push(const char* expression) {
    // The added "return" turns a bare expression into a chunk that leaves one value, which the
    // mesh functions then read at index -1.
    const std::string chunk = std::string("return ") + expression;
    // A failed assertion leaves only Push, not the test that called it. The test then runs on with
    // Lua's error message at index -1 in place of the value it wanted.
    ASSERT_EQ(0, luaL_loadstring(L, chunk.c_str()));
    ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
  }

  lua_State* L = nullptr;
};

// First the mode names, then one vertex list followed through centring, texture coordinates and
// bounds.
TEST_F(MeshOptions, ModesVerticesOffsetsAndDerivedTextureCoordinates) {
  const struct {
    const char* options;
    // The value must be the plain number that the tesselator takes as its mode. Whatever is not a
    // known name falls back to 2: an empty table, a value that is no table, an unknown word, and
    // also the number 3, although 3 is the code for 'indexed'.
    int32_t mode;
  } modes[] = {
      {"{}", 2}, {"5", 2}, {"{mode = 'strip'}", 0}, {"{mode = 'fan'}", 1}, {"{mode = 'indexed'}", 3},
      {"{mode = 'lineLoop'}", 4}, {"{mode = 'lines'}", 5}, {"{mode = 'other'}", 2}, {"{mode = 3}", 2},
  };
  for (const auto& c : modes) {
    Push(c.options);
    EXPECT_EQ(Vun::MeshModeFromOptions(L, -1), c.mode) << c.options;
    lua_pop(L, 1);
  }

  // Non-number pairs are skipped; the vertices are centred on their bounds.
  Vun::TesselatorMesh mesh(nullptr, Vun::Tesselator::kTriangles);
  // The pair ('x', 1) is skipped whole and the last 7 has no partner, so (0,0), (100,0) and
  // (0,100) remain. Their bounds run from 0 to 100 on both axes, with the centre at (50, 50);
  // subtracting it gives the points expected below.
  Push("{vertices = {0, 0, 'x', 1, 100, 0, 0, 100, 7}, uvs = {0, 0, 1, 1}}");
  ASSERT_TRUE(Vun::FillMeshFromOptions(L, -1, mesh));
  EXPECT_EQ(Points(mesh.GetVertices()), "-50,-50 50,-50 -50,50");
  // The offset is the centre that was subtracted. Adding it to a stored vertex gives back the
  // caller's coordinate: -50 + 50 = 0.
  EXPECT_EQ(mesh.GetVertexOffset().x, 50.0f);
  EXPECT_EQ(mesh.GetVertexOffset().y, 50.0f);
  // uvs of the wrong length: the coordinates come from the bounds.
  Vun::VertexArray coords(nullptr);
  // Two uv pairs cannot serve three vertices, so each coordinate is its place within the bounds: x
  // = 50 gives (50 + 50) / 100 = 1.
  mesh.GenerateFillTexture(coords, Vun::Transform());
  EXPECT_EQ(Points(coords), "0,0 1,0 0,1");
  Vun::Rect bounds;
  mesh.GetSelfBounds(bounds);
  // The bounds are those of the centred vertices, not of the numbers in the options.
  EXPECT_EQ(bounds.xMin, -50.0f);
  EXPECT_EQ(bounds.yMax, 50.0f);
  EXPECT_EQ(mesh.GetFillVertexCount(), 3);
}

TEST_F(MeshOptions, IndicesAndTooFewVertices) {
  const struct {
    const char* options;
    // Expected indices as the mesh keeps them, counted from zero. Without the flag each loses one,
    // so {1, 2, 3} becomes {0, 1, 2}; with zeroBasedIndices = true they stay as written, even the
    // 3 that lies past the three vertices. The number 1 does not count as true, and 'a' is dropped
    // by itself: {3, 'a', 1, 2} becomes {2, 0, 1}. Missing indices still let the fill succeed.
    std::vector<uint16_t> stored;
  } cases[] = {
      {"{mode = 'indexed', vertices = {0,0, 1,0, 0,1}, indices = {1, 2, 3}}", {0, 1, 2}},
      {"{mode = 'indexed', vertices = {0,0, 1,0, 0,1}, indices = {1, 2, 3}, zeroBasedIndices = true}", {1, 2, 3}},
      {"{mode = 'indexed', vertices = {0,0, 1,0, 0,1}, indices = {3, 'a', 1, 2}, zeroBasedIndices = 1}", {2, 0, 1}},
      {"{mode = 'indexed', vertices = {0,0, 1,0, 0,1}}", {}},
  };
  for (const auto& c : cases) {
    Vun::TesselatorMesh mesh(nullptr, Vun::Tesselator::kIndexedTriangles);
    Push(c.options);
    ASSERT_TRUE(Vun::FillMeshFromOptions(L, -1, mesh)) << c.options;
    lua_pop(L, 1);
    // Copied into a standard vector so that the comparison can print both sides when it fails.
    std::vector<uint16_t> stored(mesh.GetIndices().begin(), mesh.GetIndices().end());
    EXPECT_EQ(stored, c.stored) << c.options;
  }
  // Only whole triangles over stored vertices reach the draw.
  Vun::TesselatorMesh mesh(nullptr, Vun::Tesselator::kIndexedTriangles);
  // Four vertices make 1 to 4 the usable indices. Triple 1,2,3 becomes 0,1,2 and 2,4,3 becomes
  // 1,3,2; 2,9,3 goes because of the 9, 0,1,2 because 0 names no vertex when counting from one,
  // and the last 1 is no whole triangle.
  Push("{vertices = {0,0, 1,0, 0,1, 1,1}, indices = {1,2,3, 2,9,3, 0,1,2, 2,4,3, 1}}");
  ASSERT_TRUE(Vun::FillMeshFromOptions(L, -1, mesh));
  lua_pop(L, 1);
  Vun::IndexArray drawn(nullptr);
  mesh.GenerateFillIndices(drawn);
  EXPECT_EQ(std::vector<uint16_t>(drawn.begin(), drawn.end()), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));

  // A mesh needs three usable pairs. The third table has three pairs, but ('a', 2) is skipped and
  // two are left; a value that is no table is refused as well.
  for (const char* options : {"{vertices = {0, 0, 1, 1}}", "{}", "{vertices = {0, 0, 1, 1, 'a', 2}}", "'x'"}) {
    Vun::TesselatorMesh few(nullptr, Vun::Tesselator::kTriangles);
    Push(options);
    EXPECT_FALSE(Vun::FillMeshFromOptions(L, -1, few)) << options;
    lua_pop(L, 1);
  }
}

// Stroke vertices of a closed outline through the points, at the widths.
int32_t ClosedLoopCount(const std::vector<Vun::Vertex2>& points, float inner, float outer) {
  Vun::VertexArray loop(nullptr);
  for (const Vun::Vertex2& p : points) loop.Append(p);
  // The line is given the loop's address, so the loop is declared before it and outlives it.
  Vun::TesselatorLine line(&loop, Vun::TesselatorLine::kClosed);
  line.SetInnerWidth(inner);
  line.SetOuterWidth(outer);
  Vun::VertexArray out(nullptr);
  // The expected counts come from the line tesselator itself. The mesh test thus checks which
  // edges are outlined and does not depend on how many vertices a corner takes.
  line.GenerateStroke(out);
  return out.Length();
}

// An edge used by two triangles is inside the shape and gets no stroke; the edges left over are
// chained into loops. The first case stores the diagonal's ends twice, at different positions in
// the list, so there the edge is shared by its coordinates and not by its vertex numbers. The
// strip lists its corners in zigzag order and still gives the same outline.
TEST_F(MeshOptions, OutlineStrokeSkipsSharedEdges) {
  // Two triangles sharing the diagonal of a square: one loop of four edges.
  const std::vector<Vun::Vertex2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const int32_t loopCount = ClosedLoopCount(square, 1.0f, 1.0f);
  // With a count of zero, a mesh that strokes nothing would pass every case marked -1.
  ASSERT_GT(loopCount, 0);
  const struct {
    const char* options;
    int32_t mode;
    // The two line modes, 4 and 5, have no triangles to outline and expect no stroke vertices.
    int32_t expected; // -1: one closed loop round the square
  } cases[] = {
      {"{vertices = {0,0, 10,0, 10,10,  0,0, 10,10, 0,10}}", 2, -1},
      {"{vertices = {0,0, 10,0, 10,10, 0,10}, indices = {1,2,3, 1,3,4}}", 3, -1},
      {"{vertices = {0,0, 10,0, 10,10, 0,10}}", 1, -1},
      {"{vertices = {0,0, 0,10, 10,0, 10,10}}", 0, -1},
      {"{vertices = {0,0, 10,0, 10,10, 0,10}}", 4, 0},
      {"{vertices = {0,0, 10,0, 10,10, 0,10}}", 5, 0},
  };
  for (const auto& c : cases) {
    Vun::TesselatorMesh mesh(nullptr, c.mode);
    Push(c.options);
    ASSERT_TRUE(Vun::FillMeshFromOptions(L, -1, mesh)) << c.options;
    lua_pop(L, 1);
    // These must be the widths given to ClosedLoopCount above, or the two counts would not be
    // comparable.
    mesh.SetInnerWidth(1.0f);
    mesh.SetOuterWidth(1.0f);
    Vun::VertexArray out(nullptr);
    mesh.GenerateStroke(out);
    const int32_t expected = c.expected < 0 ? loopCount : c.expected;
    EXPECT_EQ(out.Length(), expected) << c.options << " mode " << c.mode;
    // Any point of the square lies within the stroke's reach.
    for (const Vun::Vertex2& v : out) {
      // The square is centred, so its sides lie at 5 from the origin. An outer width of 1 takes a
      // square corner to 6 on each axis, and 6.5 leaves a little room for rounding.
      EXPECT_LE(std::max(std::abs(v.x), std::abs(v.y)), 6.5f) << c.options;
    }
    // A stroke with no inner half draws nothing.
    mesh.SetInnerWidth(0.0f);
    // Emptied so that the count below comes from the second call alone.
    out.Empty();
    mesh.GenerateStroke(out);
    EXPECT_EQ(out.Length(), 0) << c.options;
  }

  // Two separate triangles: two loops joined by two bridge vertices.
  Vun::TesselatorMesh apart(nullptr, Vun::Tesselator::kTriangles);
  Push("{vertices = {0,0, 10,0, 0,10,  20,20, 30,20, 20,30}}");
  ASSERT_TRUE(Vun::FillMeshFromOptions(L, -1, apart));
  // A full width of 2 corresponds to the inner and outer widths of 1 used for the single loop
  // below.
  apart.SetWidth(2.0f);
  Vun::VertexArray out(nullptr);
  apart.GenerateStroke(out);
  // Both triangles have the same shape, the second moved by 20 on each axis, so one count serves
  // for both.
  const int32_t one = ClosedLoopCount({{0, 0}, {10, 0}, {0, 10}}, 1.0f, 1.0f);
  EXPECT_EQ(out.Length(), 2 * one + 2);
  // The count that is asked for separately has to agree with the vertices really generated.
  EXPECT_EQ(apart.GetStrokeVertexCount(), out.Length());
}

// ---------------------------------------------------------------------------
// From Lua, drawn into the headless context

class DisplayMesh : public LuaDisplayTest::Fixture<> {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // An assertion that fails in the base set-up returns only from that function. Without this
    // check the display would be initialised on a half-built runtime.
    if (!HasFatalFailure()) {
      InitializeDisplay();
    }
  }
};

TEST_F(DisplayMesh, TriangleDrawsAndMovesWithSetVertex) {
  // Placed at the centre of its vertices, the mesh draws where they say.
  ASSERT_EQ(Run("m = display.newMesh(30, 30, {vertices = {10,10, 50,10, 10,50}}); m:setFillColor(1, 0, 0)"
                "; local gx, gy = m.path:getVertex(2); local ox, oy = m.path:getVertexOffset()"
                "; return m.path.type, gx, gy, ox, oy"),
            "mesh 50 10 30 30");
  // The slanted side runs along x + y = 60. (45, 12) adds up to 57 and is inside, (40, 40) adds up
  // to 80 and is outside.
  ExpectPixels(Frame(), {{14, 14, kRed}, {45, 12, kRed}, {12, 45, kRed}, {40, 40, kBlack}, {5, 5, kBlack}});

  // The third corner moves from (10, 50) to (50, 50).
  ASSERT_EQ(Run("m.path:setVertex(3, 50, 50); return m.path:getVertex(3)"), "50 50");
  // The slanted side is now the line y = x, with the red part where x is greater than y: (45, 40)
  // is covered, (20, 40) is not.
  ExpectPixels(Frame(), {{45, 40, kRed}, {14, 12, kRed}, {12, 45, kBlack}, {20, 40, kBlack}});

  // update replaces all vertices; a table of another size changes nothing.
  ASSERT_EQ(Run("m.path:update({vertices = {10,10, 20,10}}); return m.path:getVertex(1)"), "10 10");
  EXPECT_NE(fLog.All().find("Vertices not updated: the amount of vertices in the mesh is not equal to the amount of "
                           "vertices in the table"),
            std::string::npos);
  // The new vertices again span 10 to 50 on both axes, so the offset stays at 30 on each.
  ASSERT_EQ(Run("m.path:update({vertices = {10,50, 50,50, 10,10}}); return m.path:getVertexOffset()"), "30 30");
  // The same line y = x now bounds the other half: (12, 20) is red and (45, 12) is black.
  ExpectPixels(Frame(), {{12, 45, kRed}, {12, 20, kRed}, {45, 48, kRed}, {45, 12, kBlack}});
}

TEST_F(DisplayMesh, IndexedStripAndFanModesCoverTheSquare) {
  // The indexed entry ends with the triple 1,2,40. There are only four vertices, so that triangle
  // has to drop out without spoiling the two before it.
  const char* meshes[] = {
      "{mode = 'indexed', vertices = {10,10, 50,10, 50,50, 10,50}, indices = {1,2,3, 1,3,4, 1,2,40}}",
      "{mode = 'strip', vertices = {10,10, 10,50, 50,10, 50,50}}",
      "{mode = 'fan', vertices = {10,10, 50,10, 50,50, 10,50}}",
  };
  for (const char* options : meshes) {
    // Without this the square of the previous mode would still be on the stage and could satisfy
    // the probes.
    ClearStage();
    ASSERT_EQ(Run(std::string("local m = display.newMesh(30, 30, ") + options + "); m:setFillColor(1, 0, 0)"), "");
    // The square covers 10 to 50. One probe sits near each corner, one at the centre, where the
    // two triangles meet, and three lie outside.
    ExpectPixels(Frame(), {{12, 12, kRed}, {47, 12, kRed}, {47, 47, kRed}, {12, 47, kRed}, {30, 30, kRed},
                           {5, 30, kBlack}, {55, 30, kBlack}, {30, 55, kBlack}});
  }
  // Changing the indices redraws: now only the upper-right triangle.
  ClearStage();
  ASSERT_EQ(Run("m = display.newMesh(30, 30, {mode = 'indexed', vertices = {10,10, 50,10, 50,50, 10,50}"
                ", indices = {0,1,2, 0,2,3}, zeroBasedIndices = true}); m:setFillColor(1, 0, 0)"),
            "");
  ExpectPixels(Frame(), {{47, 12, kRed}, {12, 47, kRed}});
  // This table has no zeroBasedIndices, so it is read as counting from one although the mesh was
  // created counting from zero. Both triples become 0,1,2, and the triangle that reached (12, 47)
  // is gone.
  ASSERT_EQ(Run("m.path:update({indices = {1,2,3, 1,2,3}})"), "");
  ExpectPixels(Frame(), {{47, 12, kRed}, {12, 47, kBlack}});
}

TEST_F(DisplayMesh, ArgumentErrors) {
  // Both are Lua globals because the chunks below run separately and share them.
  Run("group = display.newGroup(); tri = display.newMesh({vertices = {0,0, 10,0, 0,10}})");
  // select('#', ...) counts returned values, so "0" means that the call returned nothing at all,
  // not even nil. The path's getters log a bad index and return nothing, while setVertex and setUV
  // raise an error, which is why those go through pcall.
  const struct {
    const char* code;
    const char* result;
    const char* logged; // or null
  } cases[] = {
      {"return select('#', display.newMesh(5))", "0", "display.newMesh() bad argument #1: table expected but got number"},
      {"return select('#', display.newMesh(10, 20))", "0", "display.newMesh() bad argument #3: table expected but got no value"},
      {"return select('#', display.newMesh(group, 'x'))", "0", "display.newMesh() bad argument #2: table expected but got string"},
      {"return select('#', display.newMesh({vertices = {0,0, 1,1}}))", "0",
       "display.newMesh() at least 3 pairs of (x;y) coordinates must be provided in 'vertices' parameter"},
      {"return select('#', tri.path:getVertex(4))", "0", "mesh:getVertex() index is out of bounds"},
      {"return select('#', tri.path:getUV(0))", "0", "index is out of bounds"},
      {"return tri.path:getUV(2)", "1 0", nullptr},
      {"local ok, e = pcall(tri.path.setVertex, tri.path, 4, 0, 0); return ok, e:find('index is out of bounds') ~= nil",
       "false true", nullptr},
      {"local ok, e = pcall(tri.path.setUV, tri.path, 0, 0, 0); return ok, e:find('index is out of bounds') ~= nil",
       "false true", nullptr},
      {"return pcall(tri.path.update, tri.path, {uvs = {0,0, 1,'a', 0,1}})", "false", nullptr},
      {"local m = display.newMesh(group, {x = 7, y = 8, vertices = {0,0, 4,0, 0,4}}); return m.x, m.y, m.parent == group",
       "7 8 true", nullptr},
      {"local m = display.newMesh({parent = {}, vertices = {0,0, 4,0, 0,4}}); return m.parent == display.getCurrentStage()",
       "true", nullptr},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that a message logged by an earlier one cannot satisfy the search.
    fLog.lines.clear();
    const std::string result = Run(c.code);
    // Only the start of the result is compared: a failed pcall gives "false" followed by an error
    // text that the table leaves out.
    EXPECT_EQ(result.substr(0, std::string(c.result).size()), c.result) << c.code << " gave " << result;
    if (c.logged) {
      EXPECT_NE(fLog.All().find(c.logged), std::string::npos) << c.code << "\nlogged: " << fLog.All();
    }
  }
  // Just one of the calls that name the group made a mesh; the one with 'x' as its options must
  // have inserted nothing.
  EXPECT_EQ(Run("return group.numChildren"), "1");

  // Switched on last, as the setting would add its own message to the calls above. The mesh is
  // still created; only a message is logged.
  fRuntime->GetDisplay().GetDefaults().SetV1Compatibility(true);
  fLog.lines.clear();
  EXPECT_EQ(Run("return display.newMesh({vertices = {0,0, 4,0, 0,4}}).path.type"), "mesh");
  EXPECT_NE(fLog.All().find("display.newMesh() is only supported in graphics 2.0"), std::string::npos);
}

} // namespace

} // namespace DisplayMeshTests
