/*
 * Checks the 2D geometry types and the fixed-point and integer helpers with small, hand-checkable
 * numbers. A Matrix holds two rows of three, mapping x to a*x + b*y + tx and y likewise from the
 * second row. Empty rectangles and identity matrices are marked by a special value in their first
 * element, so code must test for the marker before using the numbers. Transform collects position,
 * scale, rotation and an extra matrix, and Update turns them into one Matrix after a change has
 * made the old one invalid.
 */
#include "Vun_Math.h"
#include "Vun_Matrix.h"
#include "Vun_Rect.h"
#include "Vun_Transform.h"
#include "Vun_Vertex2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using Vun::Matrix;
using Vun::Rect;
using Vun::Transform;
using Vun::Vertex2;

namespace {

// The default tolerance of 0 demands exact floats. The ASSERT leaves only this helper, so a caller
// goes on after an empty rectangle.
void ExpectRect(const Rect& r, float x0, float y0, float x1, float y1, float tol = 0.0f) {
    ASSERT_TRUE(r.NotEmpty());
    EXPECT_NEAR(r.xMin, x0, tol);
    EXPECT_NEAR(r.yMin, y0, tol);
    EXPECT_NEAR(r.xMax, x1, tol);
    EXPECT_NEAR(r.yMax, y1, tol);
}

// Refuses an identity first, because a marked identity may hold old numbers in its other elements.
// Expected values are listed row by row, with the translations third and sixth.
void ExpectMatrix(const Matrix& m, std::initializer_list<float> expected, float tol = 0.0f) {
    ASSERT_FALSE(m.IsIdentity());
    int i = 0;
    for (float v : expected) {
        EXPECT_NEAR(m.Data()[i], v, tol) << "element " << i;
        ++i;
    }
}

Rect Empty() {
    Rect r;
    r.SetEmpty();
    return r;
}

} // namespace

// ---- Rect ------------------------------------------------------------------

TEST(Rect, EmptyMarkerIsTwoToThe31) {
    Rect r(1, 2, 3, 4);
    r.SetEmpty();
    // Compares the stored bits: the exponent field of 0x4F000000 is 158, and 158 - 127 = 31, which
    // gives 2 to the 31.
    uint32_t bits;
    std::memcpy(&bits, &r.xMin, sizeof(bits));
    EXPECT_EQ(bits, 0x4F000000u);
    EXPECT_FALSE(r.NotEmpty());
    EXPECT_TRUE(Rect().IsEmpty());
}

TEST(Rect, UnionIntersectAndOutsetWithEmptyRects) {
    Rect r = Empty();
    // The first point replaces the marker instead of being merged with it. The result has zero
    // area but is not empty, so the two tests are not interchangeable.
    r.Union(3.0f, 4.0f);
    ExpectRect(r, 3, 4, 3, 4);
    EXPECT_TRUE(r.HasZeroArea());
    r.Union(Vertex2{-1.0f, 6.0f});
    ExpectRect(r, -1, 4, 3, 6);

    Rect u = Empty();
    // The marker must not enter the min and max as a coordinate, or joining with an empty
    // rectangle would stretch the result to 2 to the 31.
    u.Union(Empty());
    EXPECT_TRUE(u.IsEmpty());
    u.Union(Rect(0, 0, 1, 1));
    ExpectRect(u, 0, 0, 1, 1);
    u.Union(Empty());
    ExpectRect(u, 0, 0, 1, 1);
    u.Union(Rect(-2, 0.5f, 0.5f, 3));
    ExpectRect(u, -2, 0, 1, 3);

    // Outset treats an empty rectangle as a point at the origin, so a margin of 2 gives -2 to 2 on
    // both axes.
    ExpectRect(Empty().Outset(2.0f), -2, -2, 2, 2);
    ExpectRect(Rect(0, 0, 1, 1).Outset(2.0f), -2, -2, 3, 3);

    Rect t = Empty();
    t.Translate(5, 5);
    // Doubling the marker would turn it into an ordinary number, so scaling has to leave an empty
    // rectangle alone.
    t.Scale(2, 2);
    EXPECT_TRUE(t.IsEmpty());
}

TEST(Rect, IntersectionIsStrictAndHitTestIsInclusive) {
    const Rect a(0, 0, 10, 10);
    const struct { Rect other; bool intersects; } cases[] = {
        {Rect(5, 5, 15, 15), true},
        {Rect(10, 0, 20, 10), false}, // touches at an edge only
        {Rect(0, 10, 10, 20), false},
        {Rect(2, 2, 3, 3), true},
        {Rect(-5, -5, 20, 20), true},
        {Empty(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(a.Intersects(c.other), c.intersects);
        EXPECT_EQ(c.other.Intersects(a), c.intersects);
        Rect r = a;
        r.Intersect(c.other);
        // When nothing overlaps, or only an edge touches, Intersect leaves the rectangle empty
        // instead of with crossed or zero-width bounds.
        EXPECT_EQ(r.NotEmpty(), c.intersects);
    }
    Rect r = a;
    r.Intersect(Rect(5, -5, 15, 5));
    ExpectRect(r, 5, 0, 10, 5);

    // The left edge is outside for ContainsPoint but inside for HitTest, which also accepts the
    // far corner (10, 10).
    EXPECT_FALSE(a.ContainsPoint(0, 5));
    EXPECT_TRUE(a.HitTest(0, 5));
    EXPECT_TRUE(a.HitTest(10, 10));
    EXPECT_TRUE(a.ContainsPoint(5, 5));
    EXPECT_FALSE(Empty().HitTest(0, 0));
    EXPECT_TRUE(a.Contains(Rect(0, 0, 10, 10)));
    EXPECT_FALSE(a.Contains(Rect(0, 0, 10, 10.5f)));
    EXPECT_FALSE(a.Contains(Empty()));
}

TEST(Rect, CornersCenterAndQuadOutset) {
    Rect r(2, 4, 6, 10);
    const Vertex2 c = r.GetCenter();
    EXPECT_EQ(c.x, 4.0f);
    EXPECT_EQ(c.y, 7.0f);
    Vertex2 corners[4];
    r.GetCorners(corners);
    // The corners run down one side and then down the other, not around the outline as the quad
    // below does.
    const float expected[4][2] = {{2, 4}, {2, 10}, {6, 4}, {6, 10}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i].x, expected[i][0]);
        EXPECT_EQ(corners[i].y, expected[i][1]);
    }
    r.CenterOnOrigin();
    ExpectRect(r, -2, -3, 2, 3);

    Vertex2 quad[4] = {{0, 0}, {0, 4}, {4, 4}, {4, 0}};
    // Moves every coordinate one unit away from the middle, so (4, 0) becomes (5, -1).
    Vun::Vertex2_OutsetQuad(quad);
    const float outset[4][2] = {{-1, -1}, {-1, 5}, {5, 5}, {5, -1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quad[i].x, outset[i][0]);
        EXPECT_EQ(quad[i].y, outset[i][1]);
    }
}

TEST(Vertex2, ArrayOperations) {
    std::vector<Vertex2> p = {{1, 2}, {3, 4}};
    // Scales first and then moves: (3, 4) becomes (3*2+1, 4*3+1), which is (7, 13).
    Vun::Vertex2_ScaleTranslate(p.data(), 2, 2, 3, 1, 1);
    EXPECT_EQ(p[1].x, 7.0f);
    EXPECT_EQ(p[1].y, 13.0f);
    // Counts of zero and below must do nothing; -1 taken as unsigned would run far past the array.
    // The first x therefore stays at 1*2+1 = 3.
    Vun::Vertex2_Translate(p.data(), 0, 100, 100);
    Vun::Vertex2_Scale(p.data(), -1, 100, 100);
    EXPECT_EQ(p[0].x, 3.0f);
}

// ---- Matrix ----------------------------------------------------------------

TEST(Matrix, IdentityIsMarkedInTheFirstElement) {
    Matrix m(2, 0, 4, 0, 4, 8);
    m.SetIdentity();
    EXPECT_TRUE(m.IsIdentity());
    // Infinity in the first element is the marker. The other elements keep their old values, so
    // Data() means nothing for an identity, and Apply has to skip the arithmetic.
    EXPECT_TRUE(std::isinf(m.Data()[0]));
    EXPECT_EQ(m.Data()[2], 4.0f); // only the marker is written
    Vertex2 p{3, 5};
    m.Apply(p);
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_TRUE(m.Equals(Matrix()));
    // Equals tells the marked identity from the same mapping written out in numbers, although both
    // leave points where they are.
    EXPECT_FALSE(m.Equals(Matrix(1, 0, 0, 0, 1, 0)));
    EXPECT_EQ(m.ScaleValue(7.0f), 7.0f);
}

TEST(Matrix, RotationSnapsQuarterTurns) {
    // Whole quarter turns must give exact 0 and 1, which the cosine of a float angle does not: 450
    // degrees counts as 90. Full turns such as 720 give a written-out matrix, whereas Rotate(0)
    // keeps the marker.
    const struct { float degrees; float cos; float sin; } cases[] = {
        {450, 0, 1}, {90, 0, 1}, {180, -1, 0}, {-90, 0, -1}, {270, 0, -1}, {720, 1, 0}, {-360, 1, 0},
    };
    for (const auto& c : cases) {
        Matrix m;
        m.Rotate(c.degrees);
        ExpectMatrix(m, {c.cos, -c.sin, 0, c.sin, c.cos, 0});
    }
    Matrix m;
    m.Rotate(0.0f);
    EXPECT_TRUE(m.IsIdentity());
    m.Rotate(30.0f);
    // 0.5235988 is 30 degrees in radians; other angles go through the ordinary sine and cosine,
    // hence the tolerance.
    ExpectMatrix(m, {std::cos(0.5235988f), -0.5f, 0, 0.5f, std::cos(0.5235988f), 0}, 1e-6f);
}

TEST(Matrix, OperationsApplyAfterTheExistingMapping) {
    Matrix m;
    m.Translate(10, 0);
    m.Rotate(90);
    // The origin moves to (10, 0), and the quarter turn then carries it to (0, 10).
    Vertex2 p{0, 0};
    m.Apply(p);
    EXPECT_EQ(p.x, 0.0f); // the rotation moves the translation too
    EXPECT_EQ(p.y, 10.0f);

    Matrix s;
    s.Scale(2, 3);
    ExpectMatrix(s, {2, 0, 0, 0, 3, 0});
    // The later scale also stretches the earlier move: x scale 2*2 = 4 and x offset 1*2 = 2, while
    // y keeps 3 and 1.
    s.Translate(1, 1);
    s.Scale(2, 1);
    ExpectMatrix(s, {4, 0, 2, 0, 3, 1});
    Matrix unchanged;
    // Steps that change nothing must leave the marker in place.
    unchanged.Scale(1, 1);
    unchanged.Translate(0, 0);
    EXPECT_TRUE(unchanged.IsIdentity());
}

TEST(Matrix, ConcatAndPreConcatOrder) {
    Matrix rotate;
    rotate.Rotate(90);
    Matrix translate;
    translate.Translate(5, 0);

    Matrix concat = rotate;
    concat.Concat(translate); // translate first, then rotate
    Matrix pre = rotate;
    pre.PreConcat(translate); // rotate first, then translate

    // Here (1, 0) moves to (6, 0) and turns to (0, 6). With PreConcat it turns to (0, 1) first and
    // then moves to (5, 1).
    Vertex2 a{1, 0};
    concat.Apply(a);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.y, 6.0f);
    Vertex2 b{1, 0};
    pre.Apply(b);
    EXPECT_EQ(b.x, 5.0f);
    EXPECT_EQ(b.y, 1.0f);

    // An identity on either side gives the other matrix unchanged; its infinite marker must not
    // take part in the products.
    Matrix id;
    id.Concat(translate);
    EXPECT_TRUE(id.Equals(translate));
    Matrix t2 = translate;
    t2.PreConcat(Matrix());
    EXPECT_TRUE(t2.Equals(translate));
}

TEST(Matrix, Invert) {
    // Filled with nines so that an element Invert failed to write would show up.
    Matrix out(9, 9, 9, 9, 9, 9);
    Matrix(2, 0, 4, 0, 4, 8).Invert(out);
    // Scales become 1/2 and 1/4, and the offsets become -4/2 = -2 and -8/4 = -2.
    ExpectMatrix(out, {0.5f, 0, -2, 0, 0.25f, -2});

    // A determinant this small counts as zero. The result is then all zeros, which sends any point
    // to the origin, not an identity.
    Matrix(1e-4f, 1e-4f, 3, 0, 1e-4f, 5).Invert(out); // determinant 1e-8
    ExpectMatrix(out, {0, 0, 0, 0, 0, 0});
    Matrix(0, 0, 1, 0, 2, 1).Invert(out);
    ExpectMatrix(out, {0, 0, 0, 0, 0, 0});
    Matrix().Invert(out);
    EXPECT_TRUE(out.IsIdentity());

    Matrix m;
    m.Scale(2, 0.5f);
    m.Rotate(33);
    m.Translate(7, -3);
    m.Invert(out);
    Vertex2 p{1.5f, -2.5f};
    m.Apply(p);
    out.Apply(p);
    EXPECT_NEAR(p.x, 1.5f, 1e-5f);
    EXPECT_NEAR(p.y, -2.5f, 1e-5f);
}

TEST(Matrix, ApplyRectGivesTrueBoundsForAnyAffineMatrix) {
    Rect r(0, 0, 2, 1);
    Matrix rot;
    rot.Rotate(90);
    // The turn maps (x, y) to (-y, x), so x from 0 to 2 becomes the new y range and y from 0 to 1
    // becomes x from -1 to 0.
    rot.Apply(r);
    ExpectRect(r, -1, 0, 0, 2);

    Rect e = Empty();
    // An empty rectangle is mapped as a point at the origin and is no longer empty afterwards.
    Matrix(1, 0, 3, 0, 1, 4).Apply(e);
    ExpectRect(e, 3, 4, 3, 4);

    Rect flipped(0, 0, 2, 1);
    // Negative scales swap the ends of each axis, so min and max have to be sorted again.
    Matrix(-1, 0, 0, 0, -2, 0).Apply(flipped);
    ExpectRect(flipped, -2, -2, 0, 0);

    // A group rotated 30 degrees and scaled (3, 0.3) holding a child rotated
    // -30 degrees: the composed matrix shears, and every corner counts.
    Matrix parent;
    parent.Scale(3.0f, 0.3f);
    parent.Rotate(30.0f);
    Matrix child;
    child.Rotate(-30.0f);
    const Matrix cases[] = {
        [&] { Matrix m = parent; m.Concat(child); return m; }(),
        Matrix(1, 2, 0, 0, 1, 0),
        Matrix(0.5f, -3, 1, 2, 0.25f, -1),
        Matrix(1, 0.5f, 0, 0.5f, -1, 0),
    };
    // The expected box comes from all four mapped corners. Two opposite ones are not enough: in
    // the last matrix y is 0.5x - y, so (-1, -1) and (1, 1) give 0.5 and -0.5, while (1, -1) gives
    // 1.5.
    for (const Matrix& m : cases) {
        Rect box(-1, -1, 1, 1);
        Vertex2 corners[4];
        box.GetCorners(corners);
        m.Apply(corners, 4);
        float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
        for (const auto& c : corners) {
            x0 = std::min(x0, c.x); x1 = std::max(x1, c.x);
            y0 = std::min(y0, c.y); y1 = std::max(y1, c.y);
        }
        m.Apply(box);
        ExpectRect(box, x0, y0, x1, y1, 1e-5f);
    }
    Rect sheared(-1, -1, 1, 1);
    cases[0].Apply(sheared);
    // The composed second row is about (1.17, 0.97), so the corner (1, 1) reaches 2.14.
    EXPECT_NEAR(sheared.yMax, 2.14f, 0.01f);
}

TEST(Matrix, GLLayoutsAreColumnMajor) {
    const Matrix m(1, 2, 3, 4, 5, 6);
    float m3[9];
    m.ToGLMatrix3x3(m3);
    const float e3[9] = {1, 4, 0, 2, 5, 0, 3, 6, 1};
    EXPECT_EQ(0, std::memcmp(m3, e3, sizeof(e3)));
    float m4[16];
    m.ToGLMatrix4x4(m4);
    const float e4[16] = {1, 4, 0, 0, 2, 5, 0, 0, 0, 0, 1, 0, 3, 6, 0, 1};
    EXPECT_EQ(0, std::memcmp(m4, e4, sizeof(e4)));
    // The marked identity has to be written out with real ones and zeros, or the infinite marker
    // would reach the GL array.
    Matrix().ToGLMatrix4x4(m4);
    const float i4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(m4, i4, sizeof(i4)));
}

TEST(Matrix, ApplyToGeometryMapsUsedVerticesOnly) {
    struct Vertex { float x, y, z, u, v, q; uint8_t rgba[4]; float user[4]; };
    // Any type with these two methods will do. The third vertex is filled but not counted as used,
    // so it must keep its x of 1, and z must not change in any vertex.
    struct FakeGeometry {
        Vertex vertices[3];
        Vertex* GetVertexData() { return vertices; }
        uint32_t GetVerticesUsed() const { return 2; }
    } g{};
    for (int i = 0; i < 3; ++i) { g.vertices[i].x = 1; g.vertices[i].y = 2; g.vertices[i].z = 9; }
    EXPECT_EQ(Matrix(1, 0, 10, 0, 1, 20).ApplyToGeometry(g), 2u);
    EXPECT_EQ(g.vertices[1].x, 11.0f);
    EXPECT_EQ(g.vertices[1].y, 22.0f);
    EXPECT_EQ(g.vertices[1].z, 9.0f);
    EXPECT_EQ(g.vertices[2].x, 1.0f);
}

// ---- Transform -------------------------------------------------------------

TEST(Transform, NewTransformIsValidIdentity) {
    Transform t;
    EXPECT_TRUE(t.IsIdentity());
    EXPECT_EQ(t.GetXScale(), 1.0f);
    // A change only marks the matrix as out of date. Until Update or Reset makes it valid again,
    // IsIdentity is false.
    t.Translate(1, 0);
    EXPECT_FALSE(t.IsValid());
    EXPECT_FALSE(t.IsIdentity());
    t.Reset();
    EXPECT_TRUE(t.IsIdentity());
    EXPECT_EQ(t.GetX(), 0.0f);
}

TEST(Transform, SetPropertyIgnoresTinyChangesAndZeroScales) {
    Transform t;
    // A zero scale is ignored and the old 1 stays, since a zero would make the matrix impossible
    // to invert.
    t.SetProperty(Transform::kScaleX, 0.0f);
    EXPECT_EQ(t.GetXScale(), 1.0f);
    EXPECT_TRUE(t.IsValid());
    t.SetProperty(Transform::kOriginX, 1e-9f);
    EXPECT_TRUE(t.IsValid());
    // An unknown property number is ignored when set and reads as 0.
    t.SetProperty(7, 5.0f);
    EXPECT_TRUE(t.IsValid());
    EXPECT_EQ(t.GetProperty(7), 0.0f);

    const struct { int kind; float value; } cases[] = {
        {Transform::kOriginX, 3}, {Transform::kOriginY, 4}, {Transform::kScaleX, -2},
        {Transform::kScaleY, 0.5f}, {Transform::kRotation, 45},
    };
    for (const auto& c : cases) {
        // Makes the transform valid again first, so that each round proves its own property causes
        // the invalidation.
        t.Update();
        t.SetProperty(c.kind, c.value);
        EXPECT_FALSE(t.IsValid()) << c.kind;
        EXPECT_EQ(t.GetProperty(c.kind), c.value);
    }
}

TEST(Transform, UpdateComposesScaleRotationExtraAndPosition) {
    Transform t;
    t.SetScale(true, 2, 3);
    t.Rotate(90);
    t.Translate(10, 20);
    const Matrix& m = t.Update();
    EXPECT_TRUE(t.IsValid());
    Vertex2 p{1, 1};
    m.Apply(p); // scale to (2, 3), rotate to (-3, 2), move
    EXPECT_FLOAT_EQ(p.x, 7);
    EXPECT_FLOAT_EQ(p.y, 22);

    // The transform takes ownership of the new matrix. It acts after scale and rotation: (-3, 2)
    // becomes (97, 2), and the position then gives (107, 22). Before them, the 100 would have
    // ended up in y.
    t.SetExtraMatrix(new Matrix(1, 0, 100, 0, 1, 0));
    EXPECT_FALSE(t.IsValid());
    Vertex2 q{1, 1};
    t.Update().Apply(q);
    EXPECT_FLOAT_EQ(q.x, 107);
    EXPECT_FLOAT_EQ(q.y, 22);

    // Copies own their extra matrix.
    Transform copy = t;
    t.SetExtraMatrix(nullptr);
    // Forces a rebuild from the copy's own extra matrix; a result kept from before could give 107
    // even if that matrix were gone.
    copy.Invalidate();
    Vertex2 r{1, 1};
    copy.Update().Apply(r);
    EXPECT_FLOAT_EQ(r.x, 107);
    t = copy;
    // Assigned to itself (through a reference, which the compiler does not
    // take for a slip).
    const Transform& same = t;
    // Deleting the old extra matrix before copying it would leave nothing to copy here.
    t = same;
    EXPECT_NE(t.GetExtraMatrix(), copy.GetExtraMatrix());
}

TEST(Transform, AnchorAndTrimOffsets) {
    const Vertex2 anchor{-5, -5};
    const Vertex2 trim{1, 2};
    Transform t;
    t.Translate(100, 0);
    Vertex2 p{5, 5};
    // The anchor cancels the point, 5 - 5 = 0, and the position adds 100 to x. With the
    // compatibility setting below the anchor is left out, giving 105 and 5. The trim offset
    // changes neither result.
    t.Update(&anchor, &trim).Apply(p);
    EXPECT_FLOAT_EQ(p.x, 100);
    EXPECT_FLOAT_EQ(p.y, 0);

    t.SetCompatibility(true);
    t.Invalidate();
    Vertex2 c{5, 5};
    t.Update(&anchor, &trim).Apply(c);
    EXPECT_FLOAT_EQ(c.x, 105);
    EXPECT_FLOAT_EQ(c.y, 5);
    t.Reset();
    // Reset restores the properties but keeps the compatibility setting.
    EXPECT_TRUE(t.IsCompatibility());
}

// ---- Fixed point and integers -----------------------------------------------

TEST(Fixed, Conversions) {
    // Fixed values carry 16 fraction bits, so 1.0 is 0x10000.
    EXPECT_EQ(Vun_IntToFixed(3), 0x30000);
    EXPECT_EQ(Vun_IntToFixed(-1), static_cast<int32_t>(0xFFFF0000u));
    // Half a unit, 0x8000, is added before the shift, so halves round upward: 1.5 gives 2 and -1.5
    // gives -1.
    EXPECT_EQ(Vun_FixedToInt(Vun_FloatToFixed(1.5f)), 2);
    EXPECT_EQ(Vun_FixedToInt(Vun_FloatToFixed(-1.5f)), -1);
    EXPECT_EQ(Vun_FixedToInt(INT32_MAX), static_cast<int32_t>(0x80007FFFu) >> 16); // wraps
    EXPECT_EQ(Vun_FloatToFixed(-0.75f), -0xC000);
    EXPECT_EQ(Vun_FloatToFixed(1.0f / 131072.0f * 3.0f), 1); // truncated toward zero
    // Values out of range stop at the limits and NaN gives 0, because converting such floats to an
    // integer directly is undefined in C++.
    EXPECT_EQ(Vun_FloatToFixed(1e10f), INT32_MAX);
    EXPECT_EQ(Vun_FloatToFixed(-1e10f), INT32_MIN);
    EXPECT_EQ(Vun_FloatToFixed(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(Vun_FixedToFloat(0x18000), 1.5f);
}

TEST(Fixed, MultiplyRoundsLikeA64BitProduct) {
    const int32_t values[] = {0, 1, -1, 0x8000, -0x8000, 0x10000, -0x10000, 0x18000, -0x18000,
                              0x7FFFFFFF, INT32_MIN, 0x12345678, -0x12345678, 0xFFFF, 3, -3};
    for (int32_t a : values) {
        for (int32_t b : values) {
            // Half a unit is added before the shift: 1.5 times 1.5 is 0x240000000, which gives
            // 0x24000, or 2.25. Results too large for 32 bits keep their low bits instead of
            // stopping at the limit.
            const int64_t exact = (static_cast<int64_t>(a) * b + 0x8000) >> 16;
            EXPECT_EQ(Vun_FixedMultiply(a, b), static_cast<int32_t>(static_cast<uint32_t>(exact)))
                << a << " * " << b;
        }
    }
}

TEST(Fixed, Divide) {
    // A zero divisor gives the limit with the dividend's sign, or 0 in the OrZero form. Those two
    // limits used as divisors give 0, although 0x30000 over 0x7FFFFFFF would otherwise come to 6.
    // Other quotients are cut toward zero, so a third is 0x5555 with either sign.
    const struct { int32_t a, b, expected, orZero; } cases[] = {
        {0x10000, 0, 0x7FFFFFFF, 0},
        {-0x10000, 0, INT32_MIN, 0},
        {0, 0, 0, 0},
        {0x30000, 0x10000, 0x30000, 0x30000},
        {0x30000, 0x7FFFFFFF, 0, 0},
        {0x30000, INT32_MIN, 0, 0},
        {0x10000, 0x30000, 0x5555, 0x5555},
        {-0x10000, 0x30000, -0x5555, -0x5555},
        {0x30000, -0x20000, -0x18000, -0x18000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Vun_FixedDivide(c.a, c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(Vun_FixedDivideOrZero(c.a, c.b), c.orZero) << c.a << " / " << c.b;
    }
}

TEST(Fixed, SmallHelpers) {
    // Rounds down, not toward zero: -1.5 becomes -2, and halving -3 does the same.
    EXPECT_EQ(Vun_FixedAverage(-3, 0), -2);
    EXPECT_EQ(Vun_FixedHalf(-3), -2);
    EXPECT_EQ(Vun_FixedSixteenth(0x10000), 0x1000);
    EXPECT_EQ(Vun_FixedAbs(-5), 5);
    // The lowest value has no positive partner in 32 bits, so callers can get a negative result
    // here.
    EXPECT_EQ(Vun_FixedAbs(INT32_MIN), INT32_MIN);
    EXPECT_EQ(Vun_FixedSqrt(Vun_IntToFixed(4)), Vun_IntToFixed(2));
    EXPECT_EQ(Vun_FixedLog2(Vun_IntToFixed(8)), Vun_IntToFixed(3));
    EXPECT_EQ(Vun_FixedCos(0), 0x10000);
}

TEST(Integer, PowersOfTwoAndAlignment) {
    // Exact powers stay as they are. Zero gives 0, and so does anything above 0x80000000, because
    // the next power does not fit in 32 bits.
    const struct { uint32_t n, next; } cases[] = {{17, 32}, {32, 32}, {1, 1}, {0, 0}, {3, 4}, {0x80000001u, 0}};
    for (const auto& c : cases) EXPECT_EQ(Vun_NextPowerOf2(c.n), c.next) << c.n;
    EXPECT_TRUE(Vun_IsPowerOf2(64));
    EXPECT_FALSE(Vun_IsPowerOf2(0));
    EXPECT_FALSE(Vun_IsPowerOf2(12));
    EXPECT_EQ(Vun_AlignUp(13, 8), 16u);
    EXPECT_EQ(Vun_AlignUp(16, 8), 16u);
    EXPECT_TRUE(Vun_IsAligned(4096, 4096));
    EXPECT_FALSE(Vun_IsAligned(4100, 4096));
    // The value is the middle argument, between the lower and upper limits.
    EXPECT_EQ(Vun_Clamp(0.0f, 1.5f, 1.0f), 1.0f);
    EXPECT_EQ(Vun_Clamp(0.0f, -1.0f, 1.0f), 0.0f);
}
