// Lines from Lua in a runtime whose display draws into the headless
// context: the stroke geometry of their points, appending, the stroke
// properties, the constructor's argument errors and the pixels drawn.
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_Geometry.h"
#include "Vun_HeadlessScreenSurface.h"
#include "Vun_LineObject.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_Matrix.h"
#include "Vun_Paint.h"
#include "Vun_RenderData.h"

#include "lua_display_fixture.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace DisplayLineTests {

namespace {

using KestroTest::Image;
using KestroTest::Pixel;

const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kWhite{255, 255, 255, 255};

class DisplayLine : public LuaDisplayTest::Fixture<> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // The display is set up only if the base SetUp got through; a fatal failure there returns
        // from that function alone and not from this one.
        if (!HasFatalFailure()) {
            InitializeDisplay();
        }
    }

    // Gives null if the global holds an object that is not a line, so tests assert the result
    // before using it.
    Vun::LineObject* Line(const char* global) { return dynamic_cast<Vun::LineObject*>(Object(global)); }
};

// Object-space stroke vertices of a path, tesselated with no transform.
std::vector<Vun::Vertex2> StrokeOf(Vun::StrokePath& path) {
    Vun::RenderData data;
    // Update has to run before the geometry is read, because it builds the vertices. The default
    // matrix leaves them in the line's own coordinates.
    path.Update(data, Vun::Matrix());
    std::vector<Vun::Vertex2> out;
    const Vun::Geometry* g = path.GetGeometry();
    // Goes by the number of vertices in use, so only those that the tesselation filled are copied.
    for (uint32_t i = 0; i < g->GetVerticesUsed(); ++i) {
        out.push_back({g->GetVertexData()[i].x, g->GetVertexData()[i].y});
    }
    return out;
}

TEST_F(DisplayLine, NewLineMakesAStrokedStripAroundItsPoints) {
    // The count of 6 is two for each of the two points plus two more, before any tesselation; the
    // strip built further down needs only 4.
    ASSERT_EQ(Run("line = display.newLine(0, 0, 100, 0)"
                  "; return line._type, line.x, line.y, line.strokeWidth, line.strokeVertexCount, line.anchorSegments"),
              "LineObject 0 0 1 6 false");
    Vun::LineObject* line = Line("line");
    ASSERT_NE(line, nullptr);
    Vun::Rect bounds;
    line->GetSelfBounds(bounds);
    // The bounds reach 2 units beyond the points for a width of 1, which is more than the drawn
    // half unit. A path of width 0 reaches 1 unit.
    EXPECT_FLOAT_EQ(bounds.xMin, -2.0f);
    EXPECT_FLOAT_EQ(bounds.yMin, -2.0f);
    EXPECT_FLOAT_EQ(bounds.xMax, 102.0f);
    EXPECT_FLOAT_EQ(bounds.yMax, 2.0f);

    const std::vector<Vun::Vertex2> strip = StrokeOf(line->GetPath());
    // Vertices come in pairs, one on each side of a point, offset by half the stroke width.
    const Vun::Vertex2 expected[] = {{0, -0.5f}, {0, 0.5f}, {100, -0.5f}, {100, 0.5f}};
    ASSERT_EQ(strip.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(strip[i].x, expected[i].x, 1e-4) << i;
        EXPECT_NEAR(strip[i].y, expected[i].y, 1e-4) << i;
    }
}

TEST_F(DisplayLine, PathCountsWidthsAndCollinearPoints) {
    Vun::StrokePath path(nullptr);
    Vun::Rect empty;
    path.GetSelfBounds(empty);
    EXPECT_FLOAT_EQ(empty.xMin, -1.0f) << "an empty line is bounded by the margin alone";

    for (int i = 0; i < 5; ++i) path.Append(-1, Vun::Vertex2{10.0f * i, 0.0f});
    EXPECT_EQ(path.GetStrokeVertexCount(), 12u) << "before tesselation: two per point and two";
    path.SetStroke(Vun::Paint::NewColor(0xFFFFFFFFu, Vun::Paint::TexturePtr()));
    path.SetWidth(2.0f);
    // Only the two end points of the straight run add vertices, two each. The paint and the width
    // set above are both needed for the path to count as stroked.
    EXPECT_EQ(StrokeOf(path).size(), 4u) << "collinear middle points add no vertices";
    EXPECT_TRUE(path.HasStroke());

    // A negative width and NaN both end up as 0. The paint is still there, but HasStroke is false,
    // and tesselating anyway must not let NaN into the vertices.
    for (float bad : {-3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        path.SetWidth(bad);
        EXPECT_EQ(path.GetWidth(), 0.0f);
        EXPECT_FALSE(path.HasStroke());
        for (const Vun::Vertex2& v : StrokeOf(path)) {
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
        }
    }

    // Removing an extreme point shrinks the bounds; an inner one keeps them.
    path.SetWidth(0.0f);
    // Takes away the point at 40, so the largest x is 30, and the margin of 1 for width 0 makes
    // 31.
    path.RemovePoint(4);
    Vun::Rect r;
    path.GetSelfBounds(r);
    EXPECT_FLOAT_EQ(r.xMax, 31.0f);
}

TEST_F(DisplayLine, AppendRemovesOnlyTheTranslationAndGrowsTheStroke) {
    // The new point is given in the parent's coordinates: with x at 50, 100 becomes 50 in the
    // line's own. Three points then give 2 * 3 + 2 = 8.
    ASSERT_EQ(Run("line = display.newLine(0, 0, 100, 0); line.x = 50"
                  "; line:append(100, 100, 7); return line.strokeVertexCount"),
              "8");
    Vun::LineObject* line = Line("line");
    ASSERT_NE(line, nullptr);
    const auto& points = line->GetPath().GetPoints();
    ASSERT_EQ(points.Length(), 3) << "a lone trailing number is ignored";
    EXPECT_FLOAT_EQ(points[2].x, 50.0f);
    EXPECT_FLOAT_EQ(points[2].y, 100.0f);

    // A rotation is not removed: only the translation is.
    ASSERT_EQ(Run("line.rotation = 90; line:append(60, 10)"), "");
    EXPECT_FLOAT_EQ(points[3].x, 10.0f);
    EXPECT_FLOAT_EQ(points[3].y, 10.0f);
    // The line itself is argument 1, which makes the bad value the third.
    EXPECT_EQ(Run("return pcall(line.append, line, 1, 'x')"), "false bad argument #3 to '?' (number expected, got string)");
}

TEST_F(DisplayLine, StrokePropertiesAndInvalidation) {
    // width is a second name for strokeWidth here. A negative width and NaN both read back as 0,
    // an unknown blend mode falls back to normal, and assigning to append does not replace the
    // method.
    ASSERT_EQ(Run("line = display.newLine(0, 0, 10, 10)"
                  "; line.strokeWidth = 3; local a = line.strokeWidth"
                  "; line.width = -2; local b = line.strokeWidth"
                  "; line.strokeWidth = 0/0; local c = line.strokeWidth"
                  "; line.blendMode = 'add'; local d = line.blendMode"
                  "; line.blendMode = 'bogus'; local e = line.blendMode"
                  "; line.append = 5; local f = type(line.append)"
                  "; return a, b, c, d, e, f, type(line.stroke), type(line.setColor)"),
              "3 0 0 add normal function userdata function");

    // The same width or anchor-segments value leaves the line clean.
    ASSERT_EQ(Run("line.strokeWidth = 2"), "");
    // Drawing a frame clears the dirty flags. Only from a clean line can the next checks tell
    // whether an assignment marked it.
    Frame();
    Vun::LineObject* line = Line("line");
    ASSERT_NE(line, nullptr);
    ASSERT_FALSE(line->IsDirty(Vun::DisplayObject::kRenderDirtyMask));
    Run("line.strokeWidth = 2; line.anchorSegments = false");
    EXPECT_FALSE(line->IsDirty(Vun::DisplayObject::kRenderDirtyMask));
    // A real change marks the geometry and also the transform.
    Run("line.anchorSegments = true");
    EXPECT_TRUE(line->IsDirty(Vun::DisplayObject::kGeometryFlag));
    EXPECT_TRUE(line->IsDirty(Vun::DisplayObject::kTransformFlag));
    EXPECT_EQ(Run("return line.anchorSegments"), "true");

    // No stroke: nothing drawn, no crash; a colour makes a new one.
    EXPECT_EQ(Run("line.stroke = nil; local s = line.stroke; line:setStrokeColor(0, 1, 0)"
                  "; return s, type(line.stroke)"),
              "nil userdata");
    Frame();
}

TEST_F(DisplayLine, NewLineArgumentErrors) {
    // The group is a global so that the cases can pass it and its child count can be read after
    // them all.
    Run("group = display.newGroup()");
    struct Case {
        const char* code;
        const char* message; // the end of the raised message
    };
    const Case cases[] = {
        {"display.newLine(0, 0, 10)", "ERROR: display.newLine() requires an even number of vertices (got 3)"},
        {"display.newLine(0, 0)", "ERROR: display.newLine() requires at least 4 vertices (got 2)"},
        {"display.newLine()", "ERROR: display.newLine() requires at least 4 vertices (got 0)"},
        {"display.newLine(group, 0, 0, 10)", "ERROR: display.newLine() requires an even number of vertices (got 3)"},
        {"display.newLine(0, 0, 'a', 1)", "bad argument #3 to 'newLine' (number expected, got string)"},
        {"display.newLine(group, 0, 0, 1, {})", "bad argument #5 to 'newLine' (number expected, got table)"},
    };
    for (const Case& c : cases) {
        const std::string result = Run(c.code);
        const std::string message = c.message;
        // The raised text may have something between the prefix and the message, so start and end
        // are compared separately. The size test has to come before the subtraction, which would
        // wrap round on a shorter result.
        EXPECT_TRUE(result.rfind("error: ", 0) == 0 && result.size() >= message.size() &&
                    result.compare(result.size() - message.size(), message.size(), message) == 0)
            << c.code << " gave " << result;
    }
    // The one child on the stage is the group itself; a line left behind by a failed call would
    // raise one of the two numbers.
    EXPECT_EQ(Run("return group.numChildren, group.stage.numChildren"), "0 1") << "no line was made";
    EXPECT_EQ(Run("local l = display.newLine(group, 1, 2, 3, 4); return group.numChildren, l.parent == group, l.x, l.y"),
              "1 true 1 2");
}

TEST_F(DisplayLine, DrawnLinePixelsFollowAppendWidthAndColour) {
    Run("line = display.newLine(8, 32, 56, 32)");
    KestroTest::ExpectPixels(Frame(), {{32, 32, kWhite}, {8, 40, kBlack}, {32, 36, kBlack}});

    // Width 6 covers y 29..35, so 30 and 34 turn red while 38 stays black. The appended segment
    // runs down from (56, 32) and covers x 53..59, which takes in 58 but not 48.
    Run("line.strokeWidth = 6; line:setStrokeColor(1, 0, 0); line:append(56, 56)");
    KestroTest::ExpectPixels(Frame(), {
        {32, 30, kRed}, {32, 34, kRed}, {32, 38, kBlack},  // wider, red
        {56, 46, kRed}, {58, 50, kRed}, {48, 50, kBlack},  // the appended segment
    });

    // Width 0 draws nothing at all, and both segments must vanish, the appended one included.
    Run("line.strokeWidth = 0");
    KestroTest::ExpectPixels(Frame(), {{32, 32, kBlack}, {56, 46, kBlack}});
}

} // namespace

} // namespace DisplayLineTests
