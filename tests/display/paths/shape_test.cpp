// Shape paths and shape objects: dirty bits, tesselation only on change,
// per-vertex colours, and shapes drawn on the headless GL context.
#include "Vun_Allocator.h"
#include "Vun_DrawPath.h"
#include "Vun_Geometry.h"
#include "Vun_Matrix.h"
#include "Vun_Paint.h"
#include "Vun_RenderData.h"
#include "Vun_ShapeObject.h"
#include "Vun_ShapePath.h"
#include "Vun_StageObject.h"
#include "Vun_Tesselator.h"
#include "Vun_TesselatorPolygon.h"

#include "display_fixture.h"
#include "gl_harness.h"

#include <gtest/gtest.h>

namespace ShapeTests {

using namespace Vun;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu;    // packed little-end first: r, g, b, a
constexpr uint32_t kBlue = 0xFFFF0000u;
// The red byte is full here too; alpha alone makes this paint invisible.
constexpr uint32_t kClear = 0x000000FFu;  // alpha 0

// Makes an untextured paint. The path that receives it takes it over, so the tests never delete
// one themselves.
Paint* NewColor(uint32_t color) {
  return Paint::NewColor(color, Paint::TexturePtr());
}

// Holds the shared allocator for the length of a test. Declared first in each test, it is
// destroyed last, after the caches, geometries and render data that were built with it.
struct AllocatorScope {
  AllocatorScope() : allocator(SharedCounter::Acquire()) {}
  ~AllocatorScope() { SharedCounter::Release(allocator); }
  Vun_Allocator* allocator;
};

} // namespace

TEST(FillStrokePath, DirtyBitsPaintsAndWidths) {
  AllocatorScope scope;
  ShapePath* path = ShapePath::NewCircle(scope.allocator, 10.0f);
  EXPECT_EQ(path->GetDirty(), 0x40);
  EXPECT_FALSE(path->HasFill());

  // Cleared before each setter, so that the value compared afterwards shows the bits of that
  // setter alone.
  path->ClearDirty(0xFFFF);
  path->SetFill(NewColor(kRed));
  // A new fill marks 0x80 and 0x40, a new stroke 0x0C; neither touches the bits of the other.
  EXPECT_EQ(path->GetDirty(), 0xC0);
  path->ClearDirty(0xFFFF);
  path->SetStroke(NewColor(kBlue));
  EXPECT_EQ(path->GetDirty(), 0x0C);
  EXPECT_TRUE(path->HasFill());
  EXPECT_FALSE(path->HasStroke());  // no width yet

  // Widths 128 + 128 wrap to 0 as a byte sum: no stroke.
  path->SetInnerStrokeWidth(128);
  path->SetOuterStrokeWidth(128);
  EXPECT_FALSE(path->HasStroke());
  // 128 + 2 = 130 does not wrap, so the stroke becomes visible.
  path->SetOuterStrokeWidth(2);
  EXPECT_TRUE(path->HasStroke());

  // A locked fill refuses (and deletes) an offered paint.
  Paint* kept = path->GetFill();
  path->SetFillLocked(true);
  path->SetFill(NewColor(kBlue));
  // The pointers are compared: the path must still hold the very same paint, not an equal one.
  EXPECT_EQ(path->GetFill(), kept);

  // A transparent fill is not visible.
  path->SetFillLocked(false);
  path->SetFill(NewColor(kClear));
  EXPECT_FALSE(path->HasFill());
  delete path;
}

// The mask tells UpdateGeometry which part of the cache to copy: 0x1 takes the positions, 0x2 the
// texture coordinates.
TEST(FillStrokePath, UpdateGeometryWritesOnlyWhatItIsAsked) {
  AllocatorScope scope;
  VertexCache cache(scope.allocator);
  cache.fVertices.Append(Vertex2{1, 2});
  cache.fVertices.Append(Vertex2{3, 4});
  cache.fTexVertices.Append(Vertex2{0.0f, 0.5f});
  cache.fTexVertices.Append(Vertex2{1.0f, 0.5f});
  Geometry geometry(scope.allocator, Geometry::kTriangleStrip, 0, 0, false);
  Matrix shift;
  shift.Translate(10.0f, 20.0f);

  FillStrokePath::UpdateGeometry(geometry, cache, shift, 0x1, nullptr);
  ASSERT_EQ(geometry.GetVerticesUsed(), 2u);
  // Positions pass through the matrix on their way: (3, 4) moved by (10, 20) is (13, 24).
  EXPECT_EQ(geometry.GetVertexData()[1].x, 13.0f);
  EXPECT_EQ(geometry.GetVertexData()[1].y, 24.0f);

  // Both arrays change, but only the texture coordinates are asked for, so the new position must
  // not show up.
  cache.fVertices[1] = Vertex2{100, 100};
  cache.fTexVertices[1] = Vertex2{0.25f, 0.75f};
  FillStrokePath::UpdateGeometry(geometry, cache, shift, 0x2, nullptr);
  EXPECT_EQ(geometry.GetVertexData()[1].x, 13.0f);  // positions untouched
  EXPECT_EQ(geometry.GetVertexData()[1].u, 0.25f);
  EXPECT_EQ(geometry.GetVertexData()[1].v, 0.75f);
  // Without perspective q is 1, which leaves u and v as they are.
  EXPECT_EQ(geometry.GetVertexData()[1].q, 1.0f);
}

// The tesselation count tells a real regeneration from a mere copy of cached vertices through a
// new matrix.
TEST(ShapePath, TesselatesOnlyWhenTheOutlineChanges) {
  AllocatorScope scope;
  ShapePath* path = ShapePath::NewRoundedRect(scope.allocator, 40.0f, 20.0f, 5.0f);
  path->SetFill(NewColor(kRed));
  RenderData fill;
  Matrix at;
  path->Update(fill, at);
  EXPECT_EQ(path->GetTesselationCount(), 1u);
  // Update points the render data at the path's own geometry, so later updates show through the
  // same pointer.
  ASSERT_EQ(fill.fGeometry, path->GetFillGeometry());
  const uint32_t used = fill.fGeometry->GetVerticesUsed();
  EXPECT_EQ(used, static_cast<uint32_t>(path->GetTesselator()->GetFillVertexCount()));

  // A move re-copies positions (0x11) without tesselating.
  path->SetDirty(0x11);
  Matrix moved;
  moved.Translate(100.0f, 0.0f);
  // Read before the update, since the geometry is rewritten in place.
  const float x0 = fill.fGeometry->GetVertexData()[0].x;
  path->Update(fill, moved);
  EXPECT_EQ(path->GetTesselationCount(), 1u);
  EXPECT_FLOAT_EQ(fill.fGeometry->GetVertexData()[0].x, x0 + 100.0f);

  // A new size does.
  EXPECT_TRUE(path->SetSelfBounds(80.0f, 20.0f));
  path->Update(fill, moved);
  EXPECT_EQ(path->GetTesselationCount(), 2u);

  // The stroke outset of the bounds uses the outer width only.
  path->SetStroke(NewColor(kBlue));
  path->SetInnerStrokeWidth(7);
  path->SetOuterStrokeWidth(3);
  Rect bounds;
  path->GetSelfBounds(bounds);
  // Half of 80 plus the outer 3 is 43, and half of 20 plus 3 is 13; the inner width of 7 adds
  // nothing.
  EXPECT_EQ(bounds.xMin, -43.0f);
  EXPECT_EQ(bounds.yMax, 13.0f);
  delete path;
}

TEST(ShapePath, VertexColoursCoverAStrokeThatOutgrowsItsEstimate) {
  AllocatorScope scope;
  ShapePath* path = ShapePath::NewCircle(scope.allocator, 100.0f);
  path->SetStroke(NewColor(kBlue));
  path->SetOuterStrokeWidth(30);
  // Before any update the count is the tesselator's estimate (258).
  EXPECT_EQ(path->GetStrokeVertexCount(), 258u);
  // Colouring before the first update sizes the colour array by the estimate, which the real
  // stroke then outgrows.
  EXPECT_TRUE(path->SetStrokeVertexColor(3, kRed));

  RenderData fill, stroke;
  // Tells the path where Update is to put the stroke; the fill is passed as an argument instead.
  path->SetStrokeData(&stroke);
  Matrix identity;
  path->Update(fill, identity);
  ASSERT_EQ(stroke.fGeometry->GetVerticesUsed(), 514u);
  // The colours must have grown along with the 514 vertices, or writing them would read past the
  // 258 of the estimate.
  EXPECT_GE(path->GetStrokeCache().fColors.Length(), 514);
  // Writing colours reads every used vertex's colour (ASan checks the reads).
  path->UpdateColor(fill, 255);
  const Geometry::Vertex* v = stroke.fGeometry->GetVertexData();
  // The vertex colour multiplies the paint: red has no blue part, so blue times zero gives 0,
  // while a white vertex leaves the paint's blue nearly whole.
  EXPECT_EQ(v[3].bs, 0);     // red vertex times blue paint
  EXPECT_GE(v[513].bs, 250);  // a vertex added by the regeneration is white
  // An index beyond the vertices is refused, not stored.
  EXPECT_FALSE(path->SetStrokeVertexColor(100000, kRed));
  // The path holds the address of a local variable, so it is detached before the path goes.
  path->SetStrokeData(nullptr);
  delete path;
}

TEST(RectShape, CornerOffsetsUsePerspectiveAndProgramMod) {
  AllocatorScope scope;
  RectShapeObject* rect = RectShapeObject::New(scope.allocator, 100.0f, 100.0f);
  EXPECT_EQ(rect->GetFillVertexCount(), 4u);
  EXPECT_EQ(rect->GetProgramMod(), 0);
  auto& path = static_cast<RectShapePath&>(rect->GetPath());
  // Setting offsets on the tesselator goes past the path, which therefore does not learn of the
  // change; the test has to mark the dirty bits itself.
  path.GetRectTesselator().SetOffset(0, 25.0f);
  path.GetRectTesselator().SetOffset(6, -25.0f);
  path.SetDirty(0xC4);
  EXPECT_EQ(rect->GetProgramMod(), 1);
  Rect anchor;
  rect->GetSelfBoundsForAnchor(anchor);
  // The bounds for the anchor ignore the offsets: the first corner moved in by 25, yet the left
  // edge stays at -50.
  EXPECT_EQ(anchor.xMin, -50.0f);

  path.SetFill(Paint::NewColor(kRed, Paint::TexturePtr()));
  RenderData fill;
  Matrix identity;
  path.Update(fill, identity);
  const Geometry::Vertex* v = fill.fGeometry->GetVertexData();
  // Fill vertices carry (u q, v q, q).
  for (int i = 0; i < 4; ++i) {
    const float q = path.GetRectTesselator().GetPerspectiveFactor(i);
    EXPECT_FLOAT_EQ(v[i].q, q) << i;
  }
  // Makes sure that the offsets do cause perspective. Were every q equal to 1, the loop above
  // would prove little.
  EXPECT_NE(v[0].q, 1.0f);
  EXPECT_FLOAT_EQ(v[3].u, v[3].q);  // (1, 1) times q
  delete rect;
}

// A plain rectangle's vertices go into the geometry, and the cache gives its memory back after
// each update. Later partial updates must therefore work without cached arrays, which is what the
// steps try in turn.
TEST(RectShape, FillIsWrittenWithoutKeepingItsCaches) {
  AllocatorScope scope;
  RectShapeObject* rect = RectShapeObject::New(scope.allocator, 40.0f, 20.0f);
  auto& path = static_cast<RectShapePath&>(rect->GetPath());
  path.SetFill(Paint::NewColor(kRed, Paint::TexturePtr()));
  RenderData fill;
  // Each step marks what changed, updates at x offset dx, and expects the
  // strip of a width x 20 rectangle with the unit texture coordinates.
  const struct {
    const char* step;
    // Extra bits for the step. The first one needs none, since the path is still marked from its
    // creation and from SetFill.
    uint16_t dirty;
    float width;
    float dx;
  } steps[] = {
      {"first", 0, 40.0f, 0.0f},
      {"move (positions only)", 0x10, 40.0f, 100.0f},
      {"texture only", 0x80, 40.0f, 100.0f},
      {"new size", 0, 80.0f, 30.0f},
      {"move again", 0x10, 80.0f, -5.0f},
  };
  for (const auto& step : steps) {
    // The size is set only when a step brings a new one, so that the other steps stay partial
    // updates. The float comparison is exact, because 40 and 80 halve and double without rounding.
    if (step.width != path.GetRectTesselator().GetHalfWidth() * 2.0f) {
      ASSERT_TRUE(path.SetSelfBounds(step.width, 20.0f));
      path.SetDirty(0x10);
    }
    path.SetDirty(step.dirty);
    // Rebuilt from identity for each step, so dx is a place and not a distance added to the last
    // one.
    Matrix at;
    at.Translate(step.dx, 0.0f);
    path.Update(fill, at);
    ASSERT_EQ(fill.fGeometry->GetVerticesUsed(), 4u) << step.step;
    const Geometry::Vertex* v = fill.fGeometry->GetVertexData();
    const float hw = step.width * 0.5f;
    // Strip order: top left, bottom left, top right, bottom right. In the last step the width is
    // 80 and dx is -5, so the first vertex lies at -40 - 5 = -45.
    const float expected[4][4] = {
        {-hw, -10.0f, 0.0f, 0.0f}, {-hw, 10.0f, 0.0f, 1.0f}, {hw, -10.0f, 1.0f, 0.0f}, {hw, 10.0f, 1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(v[i].x, expected[i][0] + step.dx) << step.step << " vertex " << i;
      EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << step.step << " vertex " << i;
      EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << step.step << " vertex " << i;
      EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << step.step << " vertex " << i;
    }
    // Capacity and not length: the memory itself must be gone, not just the contents.
    EXPECT_EQ(path.GetFillCache().fVertices.Capacity(), 0) << step.step;
    EXPECT_EQ(path.GetFillCache().fTexVertices.Capacity(), 0) << step.step;
  }
  delete rect;
}

// The fill's vertex colours live in its cache, which a rectangle otherwise
// lets go after each update: coloured, the rectangle keeps them through moves
// and new sizes (ASan checks every read of them).
TEST(RectShape, FillVertexColorsOutliveTheUpdates) {
  AllocatorScope scope;
  RectShapeObject* rect = RectShapeObject::New(scope.allocator, 40.0f, 20.0f);
  auto& path = static_cast<RectShapePath&>(rect->GetPath());
  // White leaves the vertex colours as they are when paint and vertex are multiplied.
  path.SetFill(Paint::NewColor(0xFFFFFFFFu, Paint::TexturePtr()));
  RenderData fill;
  Matrix at;
  // Updated once before colouring, so that the colour meets a fill that has already let its arrays
  // go.
  path.Update(fill, at);
  ASSERT_TRUE(path.SetFillVertexColor(2, kBlue));
  // The first width equals the present size, the second is new, and the third repeats it, so the
  // colours have to survive updates both with and without a changed outline.
  for (const float width : {40.0f, 80.0f, 80.0f}) {
    if (path.SetSelfBounds(width, 20.0f)) path.SetDirty(0x10);
    // This matrix is kept across the loop, so the shifts add up to 3, 6 and 9.
    at.Translate(3.0f, 0.0f);
    path.Update(fill, at);
    ASSERT_EQ(fill.fGeometry->GetVerticesUsed(), 4u) << width;
    const uint32_t* colors = fill.fGeometry->GetPerVertexColorData();
    ASSERT_NE(colors, nullptr) << width;
    // A neighbour that was never coloured stays white.
    EXPECT_EQ(colors[1], 0xFFFFFFFFu) << width;
    EXPECT_EQ(colors[2], kBlue) << width;
    path.UpdateColor(fill, 255);
    // Blue has no red part, so vertex 2 loses its red while the white vertex 1 keeps all 255 of
    // it.
    EXPECT_EQ(fill.fGeometry->GetVertexData()[2].rs, 0) << width;  // blue vertex
    EXPECT_EQ(fill.fGeometry->GetVertexData()[1].rs, 255) << width;
  }
  delete rect;
}

// ---------------------------------------------------------------------------
// Drawing on the headless context

namespace {

// Puts shapes on the stage of a real display and reads back the pixels it renders on a 64 by 64
// headless context. All shapes share one fill program, which the fixture owns.
class ShapeRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context = HeadlessGLContext::Shared(64, 64, &error);
    // On a machine without GL the tests are skipped, not failed; the holder then stays null.
    if (!context) GTEST_SKIP() << "no headless GL context: " << (error ? error : "?");
    context->MakeCurrent();
    holder.reset(new DisplayTest::RuntimeHolder());
    surface = new DisplayTest::TestSurface(64, 64);
    display().SetSurface(surface);
    ASSERT_TRUE(display().Initialize(holder->runtime->VMState(), 0, 1));
    program = DisplayTest::NewFillProgram(allocator());
  }
  void TearDown() override {
    // Tear-down also runs after a skipped set-up, when there is nothing to take apart.
    if (holder) {
      // Deleted while the runtime still exists. If set-up stopped before making the program, the
      // pointer is null and the delete does nothing.
      delete program;
      // The runtime goes before its holder, which keeps the platform and its allocator alive until
      // then.
      holder->runtime.reset();
      holder.reset();
    }
  }
  Display& display() { return holder->display(); }
  Vun_Allocator* allocator() { return holder->platform.GetAllocator(); }

  // The shape filled with color at (x, y) on the stage.
  template <class T>
  T* Add(T* shape, float x, float y, uint32_t fill) {
    shape->SetFill(NewColor(fill));
    shape->GetFillData().fProgram = program;
    // Setting a stroke later resets this data, so a test that adds a stroke has to assign the
    // program again.
    shape->GetStrokeData().fProgram = program;
    display().GetStage()->Insert(-1, shape, false);
    shape->Translate(x, y);
    return shape;
  }

  KestroTest::Image Frame() {
    // Rendering comes first, as the image is read straight from the context.
    display().Render();
    return KestroTest::Image::Read(*context);
  }

  const char* error = nullptr;
  HeadlessGLContext* context = nullptr;
  std::unique_ptr<DisplayTest::RuntimeHolder> holder;
  DisplayTest::TestSurface* surface = nullptr;
  Program* program = nullptr;
};

const KestroTest::Pixel kRedPixel{255, 0, 0, 255};
const KestroTest::Pixel kBluePixel{0, 0, 255, 255};
const KestroTest::Pixel kBlackPixel{0, 0, 0, 255};

} // namespace

TEST_F(ShapeRenderTest, RectCircleAndStroke) {
  ShapeObject* circle = Add(new ShapeObject(ShapePath::NewCircle(allocator(), 10.0f)), 16.0f, 16.0f, kRed);
  ShapeObject* rect = Add(RectShapeObject::New(allocator(), 20.0f, 10.0f), 44.0f, 44.0f, kRed);
  rect->SetStroke(NewColor(kBlue));
  rect->GetStrokeData().fProgram = program;  // a new stroke resets its render data
  rect->SetOuterStrokeWidth(4);

  KestroTest::Image image = Frame();
  // The rectangle covers 34 to 54 across and 39 to 49 down, and the stroke adds 4 on each side, so
  // (44, 37) is blue and (44, 34) is past it. (8, 8) lies about 11.3 from the circle's centre,
  // outside its radius of 10.
  const struct {
    int x, y;
    KestroTest::Pixel expected;
    const char* what;
  } probes[] = {
      {16, 16, kRedPixel, "circle centre"},
      {16, 8, kRedPixel, "inside the circle's top edge"},
      {8, 8, kBlackPixel, "outside the circle, near the bounding box corner"},
      {24, 24, kBlackPixel, "outside the circle, other corner"},
      {44, 44, kRedPixel, "rect centre"},
      {44, 37, kBluePixel, "stroke above the rect"},
      {31, 44, kBluePixel, "stroke left of the rect"},
      {44, 34, kBlackPixel, "beyond the stroke"},
  };
  for (const auto& p : probes) {
    EXPECT_TRUE(KestroTest::Near(image.At(p.x, p.y), p.expected, 8))
        << p.what << ": " << image.At(p.x, p.y);
  }

  // Hit tests follow the geometry in stage space.
  EXPECT_TRUE(circle->HitTest(16.0f, 16.0f));
  EXPECT_FALSE(circle->HitTest(8.0f, 8.0f));
  EXPECT_TRUE(rect->HitTest(44.0f, 37.0f));  // on the stroke

  // Moving re-copies but does not tesselate again.
  const uint32_t before = circle->GetPath().GetTesselationCount();
  circle->Translate(4.0f, 0.0f);
  image = Frame();
  EXPECT_EQ(circle->GetPath().GetTesselationCount(), before);
  // The centre is now at x = 20, so 29 is 9 away and inside; before the move it was 13 away.
  EXPECT_TRUE(KestroTest::Near(image.At(29, 16), kRedPixel, 8)) << image.At(29, 16);
}

TEST_F(ShapeRenderTest, PolygonAndRotatedRect) {
  ShapeObject* triangle = new ShapeObject(ShapePath::NewPolygon(allocator()));
  {
    // The contour is filled straight through the tesselator, before the shape is first updated.
    VertexArray& contour = static_cast<TesselatorPolygon*>(triangle->GetPath().GetTesselator())->GetContour();
    for (Vertex2 p : {Vertex2{-10, -10}, Vertex2{10, -10}, Vertex2{-10, 10}}) contour.Append(p);
  }
  Add(triangle, 20.0f, 20.0f, kRed);
  ShapeObject* bar = Add(RectShapeObject::New(allocator(), 40.0f, 4.0f), 44.0f, 44.0f, kBlue);
  bar->Rotate(90.0f);

  const KestroTest::Image image = Frame();
  // The triangle's slanted side runs along x + y = 40 on the stage: (14, 14) adds up to 28 and is
  // inside, (26, 26) to 52 and is outside.
  EXPECT_TRUE(KestroTest::Near(image.At(14, 14), kRedPixel, 8)) << "inside the triangle";
  EXPECT_TRUE(KestroTest::Near(image.At(26, 26), kBlackPixel, 8)) << "outside its hypotenuse";
  // Upright, the bar covers about 42 to 46 across and 24 to 64 down; lying flat it would have
  // reached (56, 44).
  EXPECT_TRUE(KestroTest::Near(image.At(44, 28), kBluePixel, 8)) << "rotated bar, upright now";
  EXPECT_TRUE(KestroTest::Near(image.At(56, 44), kBlackPixel, 8)) << "where the unrotated bar was";
}

TEST_F(ShapeRenderTest, StrokedRoundedRectAndBowTie) {
  ShapeObject* rounded =
      Add(new ShapeObject(ShapePath::NewRoundedRect(allocator(), 40.0f, 20.0f, 8.0f)), 32.0f, 32.0f, kRed);
  rounded->SetStroke(NewColor(kBlue));
  rounded->GetStrokeData().fProgram = program;
  rounded->SetOuterStrokeWidth(3);

  // A self-intersecting outline has no fill; its stroke paint draws nothing
  // without a width either.
  ShapeObject* bowTie = new ShapeObject(ShapePath::NewPolygon(allocator()));
  {
    VertexArray& contour = static_cast<TesselatorPolygon*>(bowTie->GetPath().GetTesselator())->GetContour();
    // In this order the first and third edges cross at the origin, which leaves one lobe on the
    // left and one on the right.
    for (Vertex2 p : {Vertex2{-6, -6}, Vertex2{6, 6}, Vertex2{6, -6}, Vertex2{-6, 6}}) contour.Append(p);
  }
  Add(bowTie, 52.0f, 8.0f, kRed);

  const KestroTest::Image image = Frame();
  // The top-left arc is centred at (20, 30) with a radius of 8, and the stroke reaches 11. (13,
  // 23) is about 9.9 away and so on the stroke; (10, 20) is about 14.1 away and outside.
  const struct {
    int x, y;
    KestroTest::Pixel expected;
    const char* what;
  } probes[] = {
      {32, 32, kRedPixel, "centre"},
      {32, 20, kBluePixel, "stroke above the top edge"},
      {13, 23, kBluePixel, "stroke around the top-left corner's arc"},
      {10, 20, kBlackPixel, "outside the corner's stroke"},
      {14, 32, kRedPixel, "fill inside the left edge"},
      {52, 8, kBlackPixel, "bow-tie centre: no fill"},
      {47, 8, kBlackPixel, "bow-tie lobe: no fill"},
  };
  for (const auto& p : probes) {
    EXPECT_TRUE(KestroTest::Near(image.At(p.x, p.y), p.expected, 8)) << p.what << ": " << image.At(p.x, p.y);
  }
  Rect bounds;
  bowTie->GetSelfBounds(bounds);
  // The bounds follow the tesselated fill, which is empty, and not the contour points, which span
  // 12 each way.
  EXPECT_TRUE(bounds.IsEmpty());
}

// A forwarding path answers the bounds of the path it holds.
TEST(ForwardingDrawPath, BoundsComeFromTheHeldPath) {
  // The empty overrides only make the type concrete; GetSelfBounds is left as inherited, since it
  // is what the test calls.
  struct Forwarder : ForwardingDrawPath {
    using ForwardingDrawPath::ForwardingDrawPath;
    void Update(RenderData&, const Matrix&) override {}
    void Draw(Renderer&) const override {}
    void Translate(float, float) override {}
  };
  AllocatorScope scope;
  std::unique_ptr<ShapePath> held(ShapePath::NewRoundedRect(scope.allocator, 40.0f, 20.0f, 5.0f));
  // The forwarder gets a plain pointer while held keeps ownership. Declared later, it is destroyed
  // before the path it refers to.
  Forwarder forwarder(scope.allocator, held.get());
  Rect expected, bounds;
  held->GetSelfBounds(expected);
  forwarder.GetSelfBounds(bounds);
  EXPECT_FLOAT_EQ(bounds.xMin, expected.xMin);
  EXPECT_FLOAT_EQ(bounds.yMax, expected.yMax);
  // Checks a known width as well, since two empty rectangles would also agree with each other.
  EXPECT_FLOAT_EQ(bounds.xMax - bounds.xMin, 40.0f);
}

} // namespace ShapeTests
