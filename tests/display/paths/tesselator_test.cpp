// Tesselators: subdivision depth, vertex counts, line joins, rectangle corner
// offsets and polygon triangulation.
#include "Vun_Allocator.h"
#include "Vun_Tesselator.h"
#include "Vun_TesselatorPolygon.h"
#include "Vun_Transform.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Vun;

namespace {

// Holds a vertex list together with one counted reference on the shared allocator. The allocator
// is declared before the list because members are built in declaration order and the list's
// constructor takes it.
struct Points {
  Points() : allocator(SharedCounter::Acquire()), list(allocator) {}
  ~Points() {
    // The list member is destroyed only after this body has run, so its contents are dropped here,
    // while the allocator reference is still held.
    list.Empty();
    SharedCounter::Release(allocator);
  }
  Vun_Allocator* allocator;
  VertexArray list;

  int32_t size() const { return list.Length(); }
  Vertex2 at(int32_t i) const { return list.ReadAccess()[i]; }
  // An empty list also counts as finite, so callers pair this check with one on the size.
  bool AllFinite() const {
    for (int32_t i = 0; i < size(); ++i) {
      if (!std::isfinite(at(i).x) || !std::isfinite(at(i).y)) return false;
    }
    return true;
  }
};

// Allows 0.001 of float error on each axis. A failure is reported at these lines rather than at
// the caller's, so the label is what identifies the point.
void ExpectPoint(const Vertex2& p, float x, float y, const char* what) {
  EXPECT_NEAR(p.x, x, 1e-3f) << what;
  EXPECT_NEAR(p.y, y, 1e-3f) << what;
}

} // namespace

// The table brackets the steps from both sides: 3.9 and 4 separate depths 1 and 2, 15 and 16
// separate 2 and 3, 511 and 512 separate 7 and 8. Depth 8 is the ceiling, so a radius of a million
// gets no more than 512 does.
TEST(TesselatorDepth, DepthForRadiusTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct { float radius; int32_t depth; } cases[] = {
      {0.0f, 1}, {1.0f, 1}, {3.9f, 1}, {4.0f, 2}, {7.0f, 2}, {8.0f, 2}, {15.0f, 2}, {16.0f, 3},
      {100.0f, 5}, {511.0f, 7}, {512.0f, 8}, {1.0e6f, 8},
      // Values with no unsigned count: defined, deepest subdivision.
      {-1.0f, 8}, {-1.0e6f, 8}, {nan, 8}, {inf, 8}, {-inf, 8}, {1.0e30f, 8},
      // Truncation toward zero: a small negative radius counts as 0.
      {-0.5f, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tesselator::DepthForRadius(c.radius), c.depth) << "radius " << c.radius;
  }
}

// The expected sizes follow from the depth d: a stroke has 8 * 2^d + 2 points, which gives 18, 258
// and 514 at depths 1, 5 and 6, and a fill has 16 * 2^d - 14, which gives 18 and 498 at depths 1
// and 5.
TEST(TesselatorCounts, CircleFillAndStroke) {
  {
    TesselatorCircle circle(0.0f);
    Points fill;
    circle.GenerateFill(fill.list);
    ASSERT_EQ(fill.size(), 18);
    EXPECT_EQ(circle.GetFillVertexCount(), 18);
    // A zero radius still produces the full depth 1 vertex count, with all points collapsed onto
    // the centre.
    for (int32_t i = 0; i < fill.size(); ++i) ExpectPoint(fill.at(i), 0.0f, 0.0f, "radius 0 fill");

    circle.SetOuterWidth(2.0f);
    Points stroke;
    circle.GenerateStroke(stroke.list);
    ASSERT_EQ(stroke.size(), 18);
    // Stroke vertices come in pairs, inner point at the even index and outer point at the odd one,
    // hence the step of two. With radius 0 and no inner width the inner ring stays at the centre
    // while the outer one lies at 0 + 2.
    for (int32_t i = 0; i < stroke.size(); i += 2) {
      ExpectPoint(stroke.at(i), 0.0f, 0.0f, "inner ring");
      const Vertex2 o = stroke.at(i + 1);
      EXPECT_NEAR(std::hypot(o.x, o.y), 2.0f, 1e-4f);
    }
  }
  {
    TesselatorCircle circle(100.0f);
    Points fill;
    circle.GenerateFill(fill.list);
    EXPECT_EQ(fill.size(), 498);
    EXPECT_EQ(circle.GetFillVertexCount(), 498);
    // Every point is the centre or on the circle.
    for (int32_t i = 0; i < fill.size(); ++i) {
      const float r = std::hypot(fill.at(i).x, fill.at(i).y);
      EXPECT_TRUE(r < 1e-4f || std::fabs(r - 100.0f) < 1e-2f) << i << ": " << r;
    }
    circle.SetOuterWidth(30.0f);
    circle.SetInnerWidth(10.0f);
    Points stroke;
    circle.GenerateStroke(stroke.list);
    EXPECT_EQ(stroke.size(), 514);  // depth 6, from the outer radius 130
    EXPECT_EQ(circle.GetStrokeVertexCount(), 258);  // depth 5, from the radius alone
    // The inner width is taken off the radius, 100 - 10 = 90, and the outer width is added to it,
    // 100 + 30 = 130.
    EXPECT_NEAR(std::hypot(stroke.at(0).x, stroke.at(0).y), 90.0f, 1e-2f);
    EXPECT_NEAR(std::hypot(stroke.at(1).x, stroke.at(1).y), 130.0f, 1e-2f);
    // The ring starts at angle 0 and its last pair, 512 and 513, returns there, so the strip
    // closes without a gap.
    ExpectPoint(stroke.at(512), 90.0f, 0.0f, "closing inner");
    ExpectPoint(stroke.at(513), 130.0f, 0.0f, "closing outer");
  }
}

// A rounded rectangle is centred on the origin, and its counts are those of a circle plus a fixed
// part: the stroke has 8 points more than a circle's at the same depth, the rounded fill 12 more.
TEST(TesselatorCounts, RoundedRectangle) {
  {
    TesselatorRoundedRect rr(100.0f, 60.0f, 0.0f);
    rr.SetOuterWidth(1.0f);
    Points fill, stroke;
    rr.GenerateFill(fill.list);
    rr.GenerateStroke(stroke.list);
    // Without a radius the fill is just the four corners, yet the stroke keeps depth 1 for its
    // corners: 18 + 8 = 26.
    EXPECT_EQ(fill.size(), 4);
    EXPECT_EQ(rr.GetFillVertexCount(), 4);
    EXPECT_EQ(stroke.size(), 26);
    EXPECT_EQ(rr.GetStrokeVertexCount(), 26);
  }
  {
    // The radius exceeds half the smaller side: the fill clamps it to 30
    // (depth 3), the stroke keeps 50 (depth 4).
    TesselatorRoundedRect rr(100.0f, 60.0f, 50.0f);
    Points fill, stroke;
    rr.GenerateFill(fill.list);
    rr.GenerateStroke(stroke.list);
    // At depth 3 the fill has 16 * 8 - 14 + 12 = 126 points, and at depth 4 the stroke has 8 * 16
    // + 2 + 8 = 138.
    EXPECT_EQ(fill.size(), 126);
    EXPECT_EQ(rr.GetFillVertexCount(), 126);
    EXPECT_EQ(stroke.size(), 138);
    EXPECT_EQ(rr.GetStrokeVertexCount(), 138);
    for (int32_t i = 0; i < fill.size(); ++i) {
      // Half the size is 50 by 30. An unclamped radius of 50 would push the arcs past the 30 on
      // the y axis.
      EXPECT_LE(std::fabs(fill.at(i).x), 50.0f + 1e-3f);
      EXPECT_LE(std::fabs(fill.at(i).y), 30.0f + 1e-3f);
    }
    // First quarter becomes the bottom-right corner.
    ExpectPoint(fill.at(0), 50.0f, 0.0f, "first fill point");
    Rect bounds;
    rr.GetSelfBounds(bounds);
    EXPECT_EQ(bounds.xMin, -50.0f);
    EXPECT_EQ(bounds.yMax, 30.0f);
  }
  {
    // A NaN or negative radius draws the plain rectangle.
    for (float r : {std::numeric_limits<float>::quiet_NaN(), -5.0f}) {
      TesselatorRoundedRect rr(10.0f, 10.0f, r);
      Points fill;
      rr.GenerateFill(fill.list);
      EXPECT_EQ(fill.size(), 4);
      EXPECT_TRUE(fill.AllFinite());
    }
  }
}

// A negative width leaves the earlier value in place instead of being clamped to zero: the inner
// width stays 3 after -1 is written. SetWidth splits its argument evenly between both sides and
// follows the same rule.
TEST(TesselatorWidths, NegativeWidthsAreIgnored) {
  TesselatorCircle c(10.0f);
  c.SetInnerWidth(3.0f);
  c.SetInnerWidth(-1.0f);
  c.SetOuterWidth(-2.0f);
  EXPECT_EQ(c.GetInnerWidth(), 3.0f);
  EXPECT_EQ(c.GetOuterWidth(), 0.0f);
  c.SetWidth(8.0f);
  EXPECT_EQ(c.GetInnerWidth(), 4.0f);
  EXPECT_EQ(c.GetOuterWidth(), 4.0f);
  c.SetWidth(-8.0f);
  EXPECT_EQ(c.GetInnerWidth(), 4.0f);
}

// Fill vertices are in triangle strip order (top-left, bottom-left, top-right, bottom-right),
// while the stroke walks around the outline (top-left, top-right, bottom-right, bottom-left) and
// repeats its first pair.
TEST(TesselatorRect, FillStrokeAndTexture) {
  TesselatorRect rect(100.0f, 40.0f);
  rect.SetInnerWidth(1.0f);
  rect.SetOuterWidth(2.0f);
  Points fill, stroke, uv;
  rect.GenerateFill(fill.list);
  ASSERT_EQ(fill.size(), 4);
  ExpectPoint(fill.at(0), -50, -20, "tl");
  ExpectPoint(fill.at(1), -50, 20, "bl");
  ExpectPoint(fill.at(2), 50, -20, "tr");
  ExpectPoint(fill.at(3), 50, 20, "br");
  rect.GenerateStroke(stroke.list);
  ASSERT_EQ(stroke.size(), 10);
  // The half size is 50 by 20: an inner width of 1 gives 49 and 19, an outer width of 2 gives 52
  // and 22.
  ExpectPoint(stroke.at(0), -49, -19, "inner tl");
  ExpectPoint(stroke.at(1), -52, -22, "outer tl");
  ExpectPoint(stroke.at(5), 52, 22, "outer br");
  // Four corner pairs fill indices 0 to 7, so the closing pair starts at 8.
  ExpectPoint(stroke.at(8), -49, -19, "closing inner");

  Transform identity;
  rect.GenerateFillTexture(uv.list, identity);
  ASSERT_EQ(uv.size(), 4);
  ExpectPoint(uv.at(0), 0, 0, "uv0");
  ExpectPoint(uv.at(3), 1, 1, "uv3");

  Transform moved;
  // The transform acts on the texture coordinates, not on the vertices, and the result is not
  // wrapped back into 0 to 1.
  moved.Translate(0.25f, 0.0f);
  Points shifted;
  rect.GenerateFillTexture(shifted.list, moved);
  ExpectPoint(shifted.at(0), 0.25f, 0.0f, "translated uv0");
  ExpectPoint(shifted.at(3), 1.25f, 1.0f, "translated uv3");

  Points st;
  rect.GenerateStrokeTexture(st.list, 10);
  ASSERT_EQ(st.size(), 10);
  // The v coordinate runs across the stroke, 1 on the inner edge and 0 on the outer one.
  ExpectPoint(st.at(0), 0.5f, 1.0f, "stroke uv inner");
  ExpectPoint(st.at(1), 0.5f, 0.0f, "stroke uv outer");
}

// Offsets are x, y pairs per corner, in the order top-left, bottom-left, bottom-right, top-right.
// That differs from the strip order of the fill vertices, where the last two are swapped.
TEST(TesselatorRect, CornerOffsetsAndPerspective) {
  TesselatorRect rect(100.0f, 100.0f);
  rect.SetOffset(0, -10.0f);
  EXPECT_TRUE(rect.HasOffsets());
  // Offset 0 is the x of the top-left corner and sets bit 0 of the mask.
  EXPECT_EQ(rect.GetOffsetMask(), 0x1);
  Points fill;
  rect.GenerateFill(fill.list);
  ExpectPoint(fill.at(0), -60.0f, -50.0f, "moved top-left");
  Rect bounds;
  rect.GetSelfBounds(bounds);
  // The normal bounds follow the moved corner, -50 - 10 = -60, while the variant without offsets
  // still reports the plain rectangle.
  EXPECT_EQ(bounds.xMin, -60.0f);
  rect.GetSelfBoundsWithoutOffsets(bounds);
  EXPECT_EQ(bounds.xMin, -50.0f);
  Points stroke;
  rect.SetOuterWidth(1.0f);
  rect.GenerateStroke(stroke.list);
  EXPECT_GT(stroke.size(), 0);
  EXPECT_TRUE(stroke.AllFinite());
  // Writing zero counts as removing the offset, so the rectangle is treated as undistorted again.
  rect.SetOffset(0, 0.0f);
  EXPECT_FALSE(rect.HasOffsets());

  // The first case has diagonals that halve each other, which gives 2 at each corner. The others
  // have no usable crossing: adding (50, 50) puts the top-left corner on (0, 0), the third case
  // moves all four corners there, and the last moves the top-right corner to (0, 100), so both
  // diagonals run along (1, 1). They fall back to 1.
  const struct {
    const char* name;
    float offsets[8];
    float q;  // expected for all four; NAN for "only finite"
  } cases[] = {
      {"parallelogram", {10, 0, 10, 0, 0, 0, 0, 0}, 2.0f},
      {"corner on the diagonals' crossing", {50, 50, 0, 0, 0, 0, 0, 0}, 1.0f},
      {"collapsed to a point", {50, 50, 50, -50, -50, -50, -50, 50}, 1.0f},
      {"parallel diagonals", {0, 0, 0, 0, 0, 0, -50, 150}, 1.0f},
  };
  for (const auto& c : cases) {
    TesselatorRect r(100.0f, 100.0f);
    for (int i = 0; i < 8; ++i) r.SetOffset(i, c.offsets[i]);
    Points uv;
    // The factors are read only after this call, which brings them up to date for the offsets just
    // set.
    r.GenerateFillTexture(uv.list, Transform());
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(std::isfinite(r.GetPerspectiveFactor(i))) << c.name;
      EXPECT_NEAR(r.GetPerspectiveFactor(i), c.q, 1e-4f) << c.name << " q" << i;
    }
  }

  // A trapezoid: the corners of its short top edge get factors below 2,
  // those of the long bottom edge factors above 2.
  TesselatorRect trap(100.0f, 100.0f);
  // Offsets 0 and 6 are the x values of the two top corners. The top edge shrinks to -25..25 and
  // the diagonals cross at a third of their length from the top.
  trap.SetOffset(0, 25.0f);
  trap.SetOffset(6, -25.0f);
  trap.UpdatePerspectiveFactors();
  // Factors are indexed like the fill vertices, so 3 is the bottom-right corner here, not the
  // top-right one that offsets 6 and 7 move.
  EXPECT_LT(trap.GetPerspectiveFactor(0), 2.0f);
  EXPECT_GT(trap.GetPerspectiveFactor(3), 2.0f);
}

namespace {

// Strokes one polyline and leaves the vertices in out. The tesselator is given a pointer to the
// input list, so the list has to stay alive until GenerateStroke has returned; both are locals of
// this function.
void Line(Points& out, const std::vector<Vertex2>& pts, TesselatorLine::Mode mode, float inner, float outer) {
  Points in;
  for (const Vertex2& p : pts) in.list.Append(p);
  TesselatorLine line(&in.list, mode);
  line.SetInnerWidth(inner);
  line.SetOuterWidth(outer);
  line.GenerateStroke(out.list);
}

} // namespace

// Counts are in vertex pairs. An open line has a start and an end pair, a straight join adds
// nothing, a mitre adds one pair and a bevel two, giving 4, 6 and 8. A closed square has four
// mitres and a closing pair, which makes 10.
TEST(TesselatorLine, JoinKinds) {
  // The third point lies 100 units from the corner at 160 degrees, roughly (6, 34), so the line
  // almost doubles back without reaching the hairpin case.
  const float turn160x = 100.0f + 100.0f * std::cos(160.0f * 3.14159265f / 180.0f);
  const float turn160y = 100.0f * std::sin(160.0f * 3.14159265f / 180.0f);
  const struct {
    const char* name;
    std::vector<Vertex2> points;
    TesselatorLine::Mode mode;
    int32_t count;
  } cases[] = {
      {"straight", {{0, 0}, {50, 0}, {100, 0}}, TesselatorLine::kOpen, 4},
      {"right angle: mitre", {{0, 0}, {100, 0}, {100, 100}}, TesselatorLine::kOpen, 6},
      {"160 degree turn: partial bevel", {{0, 0}, {100, 0}, {turn160x, turn160y}}, TesselatorLine::kOpen, 8},
      {"hairpin: bevel", {{0, 0}, {100, 0}, {0, 1}}, TesselatorLine::kOpen, 8},
      {"closed square", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, TesselatorLine::kClosed, 10},
      {"one point", {{5, 5}}, TesselatorLine::kOpen, 0},
      {"closed with two points", {{0, 0}, {1, 1}}, TesselatorLine::kClosed, 0},
      // Repeated points have no direction and add no vertices.
      {"repeated middle point", {{0, 0}, {50, 0}, {50, 0}, {100, 0}}, TesselatorLine::kOpen, 4},
      {"repeated first point", {{0, 0}, {0, 0}, {100, 0}}, TesselatorLine::kOpen, 4},
      {"all points equal", {{3, 3}, {3, 3}, {3, 3}}, TesselatorLine::kOpen, 0},
      {"closed square with a repeated corner", {{0, 0}, {100, 0}, {100, 0}, {100, 100}, {0, 100}},
       TesselatorLine::kClosed, 10},
  };
  for (const auto& c : cases) {
    Points out;
    Line(out, c.points, c.mode, 1.0f, 1.0f);
    EXPECT_EQ(out.size(), c.count) << c.name;
    // The count alone would not reveal a zero-length segment being normalised, which yields NaN
    // coordinates.
    EXPECT_TRUE(out.AllFinite()) << c.name;
  }
}

// Different inner and outer widths make a swap of the two sides visible in the coordinates.
TEST(TesselatorLine, MitreAndClosingGeometry) {
  Points open;
  Line(open, {{0, 0}, {100, 0}, {100, 100}}, TesselatorLine::kOpen, 1.0f, 2.0f);
  ASSERT_EQ(open.size(), 6);
  // y-down: the normal of a segment towards +x is (0, -1); inner side first.
  ExpectPoint(open.at(0), 0, -1, "start inner");
  ExpectPoint(open.at(1), 0, 2, "start outer");
  // The mitre is where the offset edges meet: y = -1 with x = 101 on the inner side, y = 2 with x
  // = 98 on the outer side.
  ExpectPoint(open.at(2), 101, -1, "mitre inner");
  ExpectPoint(open.at(3), 98, 2, "mitre outer");
  ExpectPoint(open.at(4), 101, 100, "end inner");
  ExpectPoint(open.at(5), 98, 100, "end outer");

  Points closed;
  Line(closed, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, TesselatorLine::kClosed, 1.0f, 1.0f);
  ASSERT_EQ(closed.size(), 10);
  ExpectPoint(closed.at(8), closed.at(0).x, closed.at(0).y, "closing inner");
  ExpectPoint(closed.at(9), closed.at(1).x, closed.at(1).y, "closing outer");

  // A loop whose last corner is straight duplicates the first pair instead.
  Points straightEnd;
  // The point (0, 50) lies on the edge from (0, 100) back to the start and adds no pair, leaving
  // four mitres and the closing pair.
  Line(straightEnd, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 50}}, TesselatorLine::kClosed, 1.0f, 1.0f);
  ASSERT_EQ(straightEnd.size(), 10);
  ExpectPoint(straightEnd.at(8), straightEnd.at(0).x, straightEnd.at(0).y, "duplicated inner");
}

// ---------------------------------------------------------------------------
// Polygons

namespace {

// Gives each test its own Lua state and an allocator reference. The state is bare, without the
// standard libraries, which is enough for the table constructors that Push evaluates.
struct LuaPolygon : ::testing::Test {
  void SetUp() override {
    allocator = SharedCounter::Acquire();
    L = luaL_newstate();
  }
  void TearDown() override {
    lua_close(L);
    SharedCounter::Release(allocator);
  }
  // Pushes the value of a Lua expression.
  void Push(const std::string& expr) {
    // Leaves exactly one value on the stack, which the caller pops. A failed assertion leaves only
    // this function, not the calling test.
    ASSERT_EQ(luaL_dostring(L, ("return " + expr).c_str()), 0) << lua_tostring(L, -1);
  }
  Vun_Allocator* allocator = nullptr;
  lua_State* L = nullptr;
};

// Triangulates the 100 by 100 square and checks the result. The contour is centred on its bounding
// box, so coordinates from 0 to 100 become -50 to 50, and the two triangles share the diagonal
// from (50, -50) to (-50, 50).
void ExpectSquareTriangles(TesselatorPolygon& polygon) {
  Points fill;
  polygon.GenerateFill(fill.list);
  ASSERT_EQ(fill.size(), 6);
  const float expected[6][2] = {{-50, 50}, {-50, -50}, {50, -50}, {50, -50}, {50, 50}, {-50, 50}};
  for (int i = 0; i < 6; ++i) ExpectPoint(fill.at(i), expected[i][0], expected[i][1], "triangle point");
  Rect bounds;
  polygon.GetSelfBounds(bounds);
  EXPECT_EQ(bounds.xMin, -50.0f);
  EXPECT_EQ(bounds.yMin, -50.0f);
  EXPECT_EQ(bounds.xMax, 50.0f);
  EXPECT_EQ(bounds.yMax, 50.0f);
  EXPECT_EQ(polygon.GetFillVertexCount(), 6);
}

} // namespace

// The second table lists the same corners in reverse, so equal output shows that the winding of
// the input does not matter.
TEST_F(LuaPolygon, SquareInEitherOrderGivesTheSameTriangles) {
  for (const char* table : {"{0,0, 100,0, 100,100, 0,100}", "{0,100, 100,100, 100,0, 0,0}"}) {
    SCOPED_TRACE(table);
    TesselatorPolygon polygon(allocator);
    Push(table);
    ASSERT_TRUE(FillPolygonFromTable(L, -1, polygon));
    lua_pop(L, 1);
    EXPECT_EQ(polygon.GetFillPrimitive(), Tesselator::kTriangles);
    EXPECT_EQ(polygon.GetFillVertexCount(), 6);  // before triangulation: counted on a copy
    // Asking for the count must leave the polygon itself untouched; only GenerateFill turns it
    // into triangles.
    EXPECT_FALSE(polygon.IsTriangulated());
    ExpectSquareTriangles(polygon);
    EXPECT_TRUE(polygon.IsTriangulated());

    Points uv;
    polygon.GenerateFillTexture(uv.list, Transform());
    ASSERT_EQ(uv.size(), 6);
    for (int32_t i = 0; i < uv.size(); ++i) {
      EXPECT_TRUE(uv.at(i).x == 0.0f || uv.at(i).x == 1.0f);
      EXPECT_TRUE(uv.at(i).y == 0.0f || uv.at(i).y == 1.0f);
    }
    // Coordinates are normalised by the bounds: u = (-50 + 50) / 100 = 0 and v = (50 + 50) / 100 =
    // 1.
    ExpectPoint(uv.at(0), 0.0f, 1.0f, "uv of (-50, 50)");
  }
}

// Numbers are read in pairs and a last one without a partner is dropped, so {7} yields no points.
// A numeric string is converted and other text reads as 0: the last table becomes (12, 0), (20,
// 0), (20, 20), whose centre (16, 10) is then subtracted.
TEST_F(LuaPolygon, TableReading) {
  const struct {
    const char* table;
    int32_t points;
    std::vector<Vertex2> expected;  // contour after centring, when given
  } cases[] = {
      {"{0,0, 10,0, 10,10, 99}", 3, {{-5, -5}, {5, -5}, {5, 5}}},
      {"{7}", 0, {}},
      {"{}", 0, {}},
      {"{'12',0, 20,'x', 20,20}", 3, {{-4, -10}, {4, -10}, {4, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    TesselatorPolygon polygon(allocator);
    Push(c.table);
    // A table with too few numbers is still a successful read; only a value that is not a table
    // returns false.
    ASSERT_TRUE(FillPolygonFromTable(L, -1, polygon));
    lua_pop(L, 1);
    ASSERT_EQ(polygon.GetContour().Length(), c.points);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      ExpectPoint(polygon.GetContour().ReadAccess()[i], c.expected[i].x, c.expected[i].y, "contour");
    }
    if (c.points < 3) {
      Points fill;
      polygon.GenerateFill(fill.list);
      EXPECT_EQ(fill.size(), 0);
      EXPECT_EQ(polygon.GetFillVertexCount(), 0);
    }
  }

  TesselatorPolygon polygon(allocator);
  lua_pushstring(L, "not a table");
  EXPECT_FALSE(FillPolygonFromTable(L, -1, polygon));
  EXPECT_EQ(polygon.GetContour().Length(), 0);
  lua_pop(L, 1);
}

// The edges from (0, 0) to (100, 100) and from (100, 0) to (0, 100) cross at (50, 50), so the
// outline cannot be triangulated. Fill, bounds and texture coordinates then come out empty, while
// the stroke needs only the contour.
TEST_F(LuaPolygon, BowTieFailsOnceAndStillStrokes) {
  TesselatorPolygon polygon(allocator);
  Push("{0,0, 100,100, 100,0, 0,100}");
  ASSERT_TRUE(FillPolygonFromTable(L, -1, polygon));
  lua_pop(L, 1);

  Points fill;
  polygon.GenerateFill(fill.list);
  EXPECT_EQ(fill.size(), 0);
  EXPECT_TRUE(polygon.HasFailed());
  Rect bounds;
  polygon.GetSelfBounds(bounds);
  EXPECT_TRUE(bounds.IsEmpty());
  EXPECT_EQ(polygon.GetFillVertexCount(), 0);
  // Texture coordinates of a failed polygon: none, and no division trouble.
  Points uv;
  polygon.GenerateFillTexture(uv.list, Transform());
  EXPECT_EQ(uv.size(), 0);

  polygon.SetOuterWidth(2.0f);
  Points stroke;
  polygon.GenerateStroke(stroke.list);
  EXPECT_GT(stroke.size(), 0);
  EXPECT_TRUE(stroke.AllFinite());
  // The reported count assumes one pair for each of the four corners plus the closing pair; the
  // generated stroke is only required to be non-empty.
  EXPECT_EQ(polygon.GetStrokeVertexCount(), 10);
}

TEST_F(LuaPolygon, ConcaveOutlineCoversItsArea) {
  // An L shape: 3 units of 10 x 10 squares; the triangles' total area is 300.
  TesselatorPolygon polygon(allocator);
  Push("{0,0, 20,0, 20,10, 10,10, 10,20, 0,20}");
  ASSERT_TRUE(FillPolygonFromTable(L, -1, polygon));
  lua_pop(L, 1);
  Points fill;
  polygon.GenerateFill(fill.list);
  // Six corners give 6 - 2 = 4 triangles of three points each.
  ASSERT_EQ(fill.size(), 12);
  float area = 0.0f;
  for (int32_t i = 0; i < fill.size(); i += 3) {
    const Vertex2 a = fill.at(i), b = fill.at(i + 1), c = fill.at(i + 2);
    // Half the cross product of two edges is the triangle's area, and the absolute value makes its
    // winding irrelevant. Filling across the notch would show up here: the convex hull of this
    // shape has an area of 350.
    area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5f;
  }
  EXPECT_NEAR(area, 300.0f, 1e-3f);
}
