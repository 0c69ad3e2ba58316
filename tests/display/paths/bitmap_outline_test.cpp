// Outlines traced from image alpha and their convex pieces: the tracer on
// small pixel pictures, the simplification, the predicates and the
// decomposition, and graphics.newOutline on image files and sheet frames.
#include "lua_display_fixture.h"

#include "Vun_BitmapOutline.h"
#include "Vun_OutlineDecomposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Vun::Outline;
using Vun::Vertex2;

// Writes points as "(x,y)" separated by spaces, and an empty list as an empty string, so a whole
// outline can be compared with one literal, including its order and starting point.
std::string Text(const std::vector<Vertex2>& points) {
    std::ostringstream out;
    for (size_t i = 0; i < points.size(); ++i) {
        out << (i ? " " : "") << "(" << points[i].x << "," << points[i].y << ")";
    }
    return out.str();
}

// Joins the pieces with " | ", so expected strings also fix the order in which pieces are
// returned.
std::string Text(const std::vector<Outline>& pieces) {
    std::string out;
    for (const Outline& piece : pieces) {
        out += (out.empty() ? "" : " | ") + Text(piece);
    }
    return out;
}

// A picture in text: '#' is a filled pixel (alpha 255), '+' alpha 1, any
// other character empty; four bytes a pixel, alpha last.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    // The width is taken from the first row, while the bytes of every row are appended, so all
    // rows must have the same length.
    explicit Picture(const std::vector<std::string>& rows) {
        height = static_cast<int>(rows.size());
        width = height ? static_cast<int>(rows[0].size()) : 0;
        for (const std::string& row : rows) {
            for (char c : row) {
                const uint8_t alpha = c == '#' ? 255 : (c == '+' ? 1 : 0);
                rgba.insert(rgba.end(), {0, 0, 0, alpha});
            }
        }
    }
    std::vector<Vertex2> Trace(float tolerance) const {
        // Traces the whole picture. The 3 is the offset of the alpha byte within a pixel; the
        // pixel size and row length are left to their defaults, which suit tightly packed
        // four-byte pixels.
        return Vun::TraceBitmapOutline(rgba.data(), {0, 0, width, height}, width, height, 3, tolerance);
    }
};

} // namespace

TEST(BitmapOutline, TracesTheFirstRegionAndSimplifiesIt) {
    // Outlines start one step right of the region's top-left corner and end on that corner. Both
    // end points are kept, which is why the 3 x 2 block still lists (1,0) in the middle of its top
    // edge. For one pixel the other two corners lie 1 from the chord (1,0)-(0,0): a tolerance of 1
    // drops them and 0.5 keeps them.
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        // Measured in pixels. A point survives only if its distance from the chord is greater than
        // this.
        float tolerance;
        const char* expected;
    } cases[] = {
        {"nothing filled", {"...", "..."}, 1.0f, ""},
        {"one pixel", {"#.", ".."}, 1.0f, "(1,0) (0,0)"},
        {"one pixel, finer than a texel", {"#.", ".."}, 0.5f, "(1,0) (1,1) (0,1) (0,0)"},
        {"a 3 x 2 block", {"###", "###"}, 1.0f, "(1,0) (3,0) (3,2) (0,2) (0,0)"},
        {"alpha 1 counts as filled", {"++", "++"}, 0.5f, "(1,0) (2,0) (2,2) (0,2) (0,0)"},
        // Two blobs: only the first in row order.
        {"two blobs", {"#..", "...", "..#"}, 0.5f, "(1,0) (1,1) (0,1) (0,0)"},
        // Points exactly at the tolerance do not split.
        // The inner corner lies 0.45 from the chord past it.
        {"L shape", {"#.", "##"}, 1.0f, "(1,0) (2,2) (0,2) (0,0)"},
        {"L shape, fine", {"#.", "##"}, 0.25f, "(1,0) (1,1) (2,1) (2,2) (0,2) (0,0)"},
        {"L shape, coarse", {"#.", "##"}, 2.0f, "(1,0) (0,0)"},
        // Diagonal neighbours are separate regions (saddle states).
        {"saddle", {"#.", ".#"}, 0.5f, "(1,0) (1,1) (0,1) (0,0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Picture(c.rows).Trace(c.tolerance)), c.expected) << c.name;
    }
}

TEST(BitmapOutline, RegionsAreCutToTheImageAndReadWithTheirPixelSize) {
    // A one-byte-a-pixel image, 3 wide, rows padded to 4 bytes.
    const uint8_t mask[] = {0, 0, 0, 9, 0, 255, 255, 9, 0, 255, 255, 9};
    EXPECT_EQ(Text(Vun::TraceBitmapOutline(mask, {0, 0, 3, 3}, 3, 3, 0, 0.5f, 1, 4)), "(2,1) (3,1) (3,3) (1,3) (1,1)");
    // A frame reaching past the image reads only the image.
    EXPECT_EQ(Text(Vun::TraceBitmapOutline(mask, {1, 1, 50, 50}, 3, 3, 0, 0.5f, 1, 4)), "(1,0) (2,0) (2,2) (0,2) (0,0)");
    // A frame wholly outside the image gives an empty outline, and so do null pixels.
    EXPECT_EQ(Text(Vun::TraceBitmapOutline(mask, {5, 5, 2, 2}, 3, 3, 0, 0.5f, 1, 4)), "");
    EXPECT_EQ(Text(Vun::TraceBitmapOutline(nullptr, {0, 0, 3, 3}, 3, 3, 0, 0.5f, 1, 4)), "");
}

TEST(BitmapOutline, SimplificationKeepsTheFarthestPointsAboveTheTolerance) {
    const std::vector<Vertex2> zigzag = {{0, 0}, {1, 0.5f}, {2, 0}, {3, 2}, {4, 0}};
    // The point (3,2) lies 2 from the chord (0,0)-(4,0), so the outline splits there. Against
    // (0,0)-(3,2), the point (2,0) is about 1.11 away and is kept; (1,0.5) is then 0.5 from
    // (0,0)-(2,0) and is dropped.
    EXPECT_EQ(Text(Vun::SimplifyOutline(zigzag, 1.0f)), "(0,0) (2,0) (3,2) (4,0)");
    EXPECT_EQ(Text(Vun::SimplifyOutline(zigzag, 3.0f)), "(0,0) (4,0)");
    EXPECT_EQ(Text(Vun::SimplifyOutline({{0, 0}, {5, 5}}, 0.0f)), "(0,0) (5,5)");
    // A vertical chord measures horizontal distance.
    EXPECT_EQ(Text(Vun::SimplifyOutline({{0, 0}, {2, 1}, {0, 2}}, 1.5f)), "(0,0) (2,1) (0,2)");
    // Long outlines do not nest a call per point.
    std::vector<Vertex2> many;
    // The points farthest from the first chord, (0,0) to (3999,3), lie right next to its ends.
    // Splits therefore peel off points near an end and do not halve the outline, which is the deep
    // case for a recursive method.
    for (int i = 0; i < 4000; ++i) {
        many.push_back({static_cast<float>(i), static_cast<float>(i % 2) * 3.0f});
    }
    EXPECT_EQ(Vun::SimplifyOutline(many, 1.0f).size(), many.size());
}

TEST(OutlineDecomposition, PredicatesWorkWithinATenth) {
    EXPECT_TRUE(Vun::PointsCoincide({1, 1}, {1.05f, 0.95f}));
    EXPECT_FALSE(Vun::PointsCoincide({1, 1}, {1.1f, 1}));
    // The line has no ends here: x = 5 is far beyond (1,1) and still counts, as y is only 0.05
    // off. PointOnSegment below does stop at the ends, so it rejects (2,2).
    EXPECT_TRUE(Vun::PointOnLine({5, 5.05f}, {0, 0}, {1, 1}));
    EXPECT_TRUE(Vun::PointOnLine({0.05f, 7}, {0, 0}, {0, 1}));
    EXPECT_TRUE(Vun::PointOnSegment({0.5f, 0.5f}, {1, 1}, {0, 0}));
    EXPECT_FALSE(Vun::PointOnSegment({2, 2}, {0, 0}, {1, 1}));
    Vertex2 x{};
    // The crossing is written to the last argument, which may be null when only the answer is
    // wanted.
    EXPECT_TRUE(Vun::SegmentsIntersect({0, 0}, {2, 2}, {0, 2}, {2, 0}, &x));
    EXPECT_EQ(Text({x}), "(1,1)");
    EXPECT_FALSE(Vun::SegmentsIntersect({0, 0}, {1, 0}, {0, 1}, {1, 1}, nullptr)); // parallel
    // The ray starts at its first point and runs on past the second: from (2,1) through (1,1) it
    // reaches the segment on x = 0 at (0,1).
    EXPECT_TRUE(Vun::RayHitsSegment({2, 1}, {1, 1}, {0, 2}, {0, 0}, &x));
    EXPECT_EQ(Text({x}), "(0,1)");
    // Behind the ray's start point.
    EXPECT_FALSE(Vun::RayHitsSegment({1, 1}, {2, 1}, {0, 2}, {0, 0}, nullptr));
    // Positive for a left turn with y pointing up, which is the turn at every corner of a convex
    // outline listed counterclockwise.
    EXPECT_EQ(Vun::Orientation({0, 0}, {1, 0}, {0, 1}), 1.0f);
}

TEST(OutlineDecomposition, ChecksAndSplitsOutlines) {
    const Outline square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The same corners as the square in the opposite order. Outlines must run counterclockwise
    // with y pointing up, so this gives 2 where the square gives 0.
    const Outline clockwise = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const Outline bowTie = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
    // An L whose only inward corner is (1,1).
    const Outline hexagon = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    EXPECT_EQ(Vun::CheckOutline(square), 0u);
    EXPECT_EQ(Vun::CheckOutline(clockwise), 2u);
    EXPECT_EQ(Vun::CheckOutline(bowTie), 3u);
    EXPECT_EQ(Vun::CheckOutline(hexagon), 0u);
    // An empty outline passes the check, while a single point is reported with the same code as a
    // clockwise outline.
    EXPECT_EQ(Vun::CheckOutline({}), 0u);
    EXPECT_EQ(Vun::CheckOutline({{3, 3}}), 2u);

    struct Case {
        const char* name;
        Outline outline;
        // A cut extends the edge that arrives at an inward corner until it hits the outline. In
        // the L, (2,1)-(1,1) runs on to the left side and adds the new point (0,1); (1,1) then
        // lies on a straight edge of the lower piece and is left out of it. In the U, (2,3)-(2,1)
        // runs down to (2,0) first, and the rest is cut like the L.
        const char* expected;
    } cases[] = {
        {"convex square", square, "(0,0) (1,0) (1,1) (0,1)"},
        {"L hexagon", hexagon, "(0,0) (2,0) (2,1) (0,1) | (0,1) (1,1) (1,2) (0,2)"},
        // A U: two notches, cut one after the other.
        {"U shape", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}},
         "(3,0) (3,3) (2,3) (2,0) | (0,0) (2,0) (2,1) (0,1) | (0,1) (1,1) (1,3) (0,3)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Vun::DecomposeOutline(c.outline)), c.expected) << c.name;
    }
}

TEST(OutlineDecomposition, PiecesCoverTheOutline) {
    // A comb of teeth: its pieces are convex and their areas add up to
    // the outline's.
    Outline comb = {{0, 0}, {9, 0}};
    // Teeth are added from right to left, so that after the bottom edge the outline runs
    // counterclockwise. Each tooth is 1 wide and reaches y = 3, with gaps down to y = 1; the area
    // is 9 for the bar plus 5 x 2 for the teeth, 19 in all.
    for (int tooth = 4; tooth >= 0; --tooth) {
        const float x = 2.0f * tooth;
        comb.push_back({x + 1, 3});
        comb.push_back({x, 3});
        if (tooth > 0) {
            comb.push_back({x, 1});
            comb.push_back({x - 1, 1});
        }
    }
    ASSERT_EQ(Vun::CheckOutline(comb), 0u) << Text(comb);
    // Half the sum of cross products over all edges, the last one wrapping to the first point. The
    // result is signed, positive for counterclockwise, so a piece turned the wrong way would lower
    // the total.
    auto area = [](const Outline& p) {
        double twice = 0.0;
        for (size_t i = 0; i < p.size(); ++i) {
            const Vertex2& a = p[i];
            const Vertex2& b = p[(i + 1) % p.size()];
            twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
        }
        return twice / 2.0;
    };
    const std::vector<Outline> pieces = Vun::DecomposeOutline(comb);
    double total = 0.0;
    for (const Outline& piece : pieces) {
        for (size_t i = 0; i < piece.size(); ++i) {
            // No corner may turn right. Zero is allowed, because a cut can leave three points in a
            // row on one line.
            EXPECT_GE(Vun::Orientation(piece[i], piece[(i + 1) % piece.size()], piece[(i + 2) % piece.size()]), 0.0f)
                << Text(piece);
        }
        total += area(piece);
    }
    // A gap between pieces would make the sum too small and an overlap too large, which checking
    // convexity alone would not show.
    EXPECT_NEAR(total, area(comb), 1e-4) << Text(pieces);
}

TEST(OutlineDecomposition, LongOutlinesFinishWithBoundedWork) {
    // A bar with 80 teeth on each side: walks along it are cut at 128
    // vertices, and no piece is cut again without getting smaller.
    Outline comb;
    const int teeth = 80;
    // The lower side runs left to right with teeth down to y = -3, and the upper side comes back
    // right to left with teeth up to y = 5, which keeps the outline counterclockwise. There are 2
    // x 240 + 3 = 483 points in all.
    for (int i = 0; i < teeth; ++i) {
        comb.push_back({4.0f * i, 0});
        comb.push_back({4.0f * i + 1, -3});
        comb.push_back({4.0f * i + 2, 0});
    }
    comb.push_back({4.0f * teeth, 0});
    comb.push_back({4.0f * teeth, 2});
    for (int i = teeth - 1; i >= 0; --i) {
        comb.push_back({4.0f * i + 3, 2});
        comb.push_back({4.0f * i + 2, 5});
        comb.push_back({4.0f * i + 1, 2});
    }
    comb.push_back({0, 2});
    ASSERT_EQ(Vun::CheckOutline(comb), 0u);
    const std::vector<Outline> pieces = Vun::DecomposeOutline(comb);
    EXPECT_GT(pieces.size(), 10u);
    EXPECT_LT(pieces.size(), comb.size());
    for (const Outline& piece : pieces) {
        // The limit of 128 vertices on a walk, with room for two more.
        EXPECT_LE(piece.size(), 130u);
    }
}

TEST(OutlineDecomposition, BodiesGetOneFixtureAPieceOfAtMostEightVertices) {
    // A convex decagon: one piece, the fixture from its first 8 vertices.
    Outline decagon;
    for (int i = 0; i < 10; ++i) {
        const double a = 2.0 * M_PI * i / 10.0;
        decagon.push_back({static_cast<float>(std::cos(a) * 10.0), static_cast<float>(std::sin(a) * 10.0)});
    }
    struct Made {
        std::vector<std::vector<Vertex2>> fixtures;
    } made;
    // Captures nothing, so it can be passed as a plain function pointer; the third argument of
    // AddBodyFromOutline arrives here as the context. The vertices are copied, since the array
    // belongs to the caller.
    auto maker = [](void*, void*, void* context, const Vertex2* vertices, int32_t count) {
        static_cast<Made*>(context)->fixtures.emplace_back(vertices, vertices + count);
        return true;
    };
    // The offset is added before scaling. Scaling first would put the first vertex at 10 x 0.5 +
    // 10 = 15, where the check below expects 10.
    EXPECT_TRUE(Vun::AddBodyFromOutline(nullptr, nullptr, &made, maker, decagon, {10, 0}, {0.5f, 2}));
    ASSERT_EQ(made.fixtures.size(), 1u);
    ASSERT_EQ(made.fixtures[0].size(), 8u);
    EXPECT_EQ(Text({made.fixtures[0][0]}), "(10,0)"); // ((10 + 10) x 0.5, 0 x 2)
    made.fixtures.clear();
    auto refuses = [](void*, void*, void*, const Vertex2*, int32_t) { return false; };
    // A maker that refuses a fixture makes the whole call return false, and so does an outline of
    // only two points.
    EXPECT_FALSE(Vun::AddBodyFromOutline(nullptr, nullptr, &made, refuses, decagon, {0, 0}, {1, 1}));
    EXPECT_FALSE(Vun::AddBodyFromOutline(nullptr, nullptr, &made, maker, {{0, 0}, {1, 1}}, {0, 0}, {1, 1}));
}

// ----------------------------------------------------------------------------
// graphics.newOutline

namespace {

class NewOutlineTest : public LuaDisplayTest::Fixture<> {
protected:
    void SetUp() override {
        // The base class comes first, since writing the image files relies on what it sets up.
        Fixture::SetUp();
        // A filled circle of radius 10 centred in a 32 x 32 image.
        ImageFiles::Picture circle(32, 32, 0x00000000u);
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 32; ++x) {
                // Measured from the pixel's centre. Column 6 is 9.5 from the middle and filled,
                // column 5 is 10.5 away and empty, so the circle covers 6 to 25 and its outline
                // runs from 6 to 26.
                const double dx = x + 0.5 - 16.0;
                const double dy = y + 0.5 - 16.0;
                if (dx * dx + dy * dy <= 100.0) {
                    circle.Fill(x, y, 1, 1, 0xFFFFFFFFu);
                }
            }
        }
        WriteFile("circle.png", ImageFiles::PngBytes(circle));
        WriteFile("clear.png", ImageFiles::PngBytes(ImageFiles::Picture(8, 8, 0x00000000u)));
        // Two 16 x 16 frames: empty, then a 4 x 6 block at (5, 3).
        ImageFiles::Picture sheet(32, 16, 0x00000000u);
        // The second frame begins at x = 16, so 5 is added to that to place the block within the
        // frame.
        sheet.Fill(16 + 5, 3, 4, 6, 0xFF00FF00u);
        WriteFile("sheet.png", ImageFiles::PngBytes(sheet));
        InitializeDisplay();
    }
};

} // namespace

TEST_F(NewOutlineTest, AFilledCirclePngGivesAClosedOutlineOfItsBounds) {
    // The outline is a flat list x, y, x, y, hence the step of 2. It and bounds are Lua globals
    // because the Eval calls below are separate chunks and could not see locals.
    ASSERT_EQ(Exec(R"(
        outline = graphics.newOutline(1, "circle.png")
        local xMin, yMin, xMax, yMax = math.huge, math.huge, -math.huge, -math.huge
        for i = 1, #outline, 2 do
            xMin = math.min(xMin, outline[i]); xMax = math.max(xMax, outline[i])
            yMin = math.min(yMin, outline[i + 1]); yMax = math.max(yMax, outline[i + 1])
        end
        bounds = { xMin, yMin, xMax, yMax }
    )"),
              "");
    const double expected[] = {6, 6, 26, 26};
    for (int i = 0; i < 4; ++i) {
        // Lua tables count from 1, hence i + 1. The margin of 1 matches the tolerance used for the
        // outline, since simplifying may drop a point up to that far out.
        EXPECT_NEAR(std::stod(Eval("bounds[" + std::to_string(i + 1) + "]")), expected[i], 1.0) << i;
    }
    EXPECT_EQ(Eval("#outline % 2"), "0");
    EXPECT_GE(std::stoi(Eval("#outline / 2")), 8);
    // A coarser outline has fewer points; below 1 counts as 1.
    EXPECT_LT(std::stoi(Eval("#graphics.newOutline(4, 'circle.png')")), std::stoi(Eval("#outline")));
    EXPECT_EQ(Eval("#graphics.newOutline(0, 'circle.png')"), Eval("#outline"));
    EXPECT_EQ(Eval("#graphics.newOutline(-5, 'circle.png')"), Eval("#outline"));
}

TEST_F(NewOutlineTest, SheetFramesTransparentAndMissingImages) {
    ASSERT_EQ(Exec("sheet = graphics.newImageSheet('sheet.png', { width = 16, height = 16, numFrames = 2 })"), "");
    // Points relative to the frame's top-left corner.
    EXPECT_EQ(Run("return unpack(graphics.newOutline(1, sheet, 2))"), "6 3 9 3 9 9 5 9 5 3");
    // The first frame holds no opaque pixel.
    EXPECT_EQ(Run("return select('#', graphics.newOutline(1, sheet, 1))"), "0");
    EXPECT_EQ(Run("return select('#', graphics.newOutline(1, sheet, 7))"), "0");
    EXPECT_EQ(Run("return select('#', graphics.newOutline(2, 'clear.png'))"), "0");
    EXPECT_EQ(Run("return select('#', graphics.newOutline(2, 'missing.png'))"), "0");
    EXPECT_EQ(Run("return select('#', graphics.newOutline(2, {}))"), "0");
    // Unlike a bad image, a coarseness that is not a number raises a Lua error.
    EXPECT_EQ(Run("return graphics.newOutline('x', 'circle.png')").rfind("error:", 0), 0u);
}

TEST_F(NewOutlineTest, FontMetricsWithoutAnyFontLogAndGiveNothing) {
    // The test platform makes no fonts.
    EXPECT_EQ(Run("return select('#', graphics.getFontMetrics(native.systemFont, 12))"), "0");
    EXPECT_TRUE(fLog.Contains("ERROR: Unable to retrieve font for metrics!")) << fLog.All();
}
