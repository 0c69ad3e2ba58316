// Content scaling: scale factors, alignment offsets, screen size in content
// units, orientation changes and conversions, on the stream itself and as
// the display reads them from the game's configuration.
#include "Vun_DisplayStream.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"

#include "case_names.h"
#include "display_fixture.h"
#include "gl_harness.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <string>
#include <utility>

using Vun::DisplayStream;
using Vun::GLDisplayStream;
using DisplayTest::TestSurface;

namespace {

// One row of the scaling table: the surface and configuration that go in, and what the stream must
// report after initialisation. Factors are content units per surface pixel, so a 640 pixel screen
// showing 320 units has the factor 0.5.
struct ScaleCase {
    const char* name;
    int surfaceWidth, surfaceHeight;
    // Always given for the upright orientation, also in the landscape rows, where the stream is
    // expected to swap them itself.
    int contentWidth, contentHeight; // -1: none configured
    int mode;
    // -1 is left or top, 0 the centre, 1 right or bottom.
    int xAlign, yAlign;
    // 1 is upright, 2 and 4 are the landscape orientations (right and left). It is the orientation
    // of the content at launch, not of the surface.
    int orientation;
    // Expected:
    float sx, sy;
    int screenWidth, screenHeight; // in content units
    int cw, ch;                    // content size after initialisation
    // Where content (0, 0) lies on the screen, in content units. Positive leaves a border before
    // the content, negative crops it.
    float originX, originY;
};

// Letterbox takes the larger of content / surface per axis, zoomEven the smaller, zoomStretch each
// axis its own. For 320 x 480 on 640 x 1136 the ratios are 0.5 and 0.4225. Letterbox takes 0.5, so
// the screen is 320 x 568 units and the 88 spare units split into 44 above and 44 below. zoomEven
// takes 0.4225, so the screen is 270 units wide and the content overhangs by 50, or 25 on each
// side when centred.
const ScaleCase kScaleCases[] = {
    // 0.5634 < 0.6667: the screen is narrower than the content.
    {"letterbox_centre", 640, 1136, 320, 480, DisplayStream::kLetterbox, 0, 0, 1,
     0.5f, 0.5f, 320, 568, 320, 480, 0.0f, 44.0f},
    {"letterbox_top_left", 640, 1136, 320, 480, DisplayStream::kLetterbox, -1, -1, 1,
     0.5f, 0.5f, 320, 568, 320, 480, 0.0f, 0.0f},
    {"letterbox_bottom_right", 640, 1136, 320, 480, DisplayStream::kLetterbox, 1, 1, 1,
     0.5f, 0.5f, 320, 568, 320, 480, 0.0f, 88.0f},
    {"zoomEven_centre", 640, 1136, 320, 480, DisplayStream::kZoomEven, 0, 0, 1,
     480.0f / 1136.0f, 480.0f / 1136.0f, 270, 480, 320, 480, -25.0f, 0.0f},
    {"zoomEven_right", 640, 1136, 320, 480, DisplayStream::kZoomEven, 1, 0, 1,
     480.0f / 1136.0f, 480.0f / 1136.0f, 270, 480, 320, 480, -50.0f, 0.0f},
    {"zoomStretch", 640, 1136, 320, 480, DisplayStream::kZoomStretch, 0, 0, 1,
     0.5f, 480.0f / 1136.0f, 320, 480, 320, 480, 0.0f, 0.0f},
    // A wide screen: letterbox borders left and right, zoomEven crops top and bottom.
    {"letterbox_wide_screen", 1000, 500, 400, 400, DisplayStream::kLetterbox, 0, 0, 1,
     0.8f, 0.8f, 800, 400, 400, 400, 200.0f, 0.0f},
    {"zoomEven_wide_screen", 1000, 500, 400, 400, DisplayStream::kZoomEven, 0, 0, 1,
     0.4f, 0.4f, 400, 200, 400, 400, 0.0f, -100.0f},
    {"no_content_size", 640, 1136, -1, -1, DisplayStream::kNone, 0, 0, 1,
     1.0f, 1.0f, 640, 1136, 640, 1136, 0.0f, 0.0f},
    // Landscape launch: content size and factors swap, and so do the alignments
    // (xAlign left becomes the y alignment).
    {"letterbox_landscape_launch", 640, 1136, 320, 480, DisplayStream::kLetterbox, -1, 0, 2,
     0.5f, 0.5f, 568, 320, 480, 320, 44.0f, 0.0f},
    {"zoomStretch_landscape_launch", 640, 1136, 320, 480, DisplayStream::kZoomStretch, 0, 0, 4,
     480.0f / 1136.0f, 0.5f, 480, 320, 480, 320, 0.0f, 0.0f},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScaleCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}

class ContentScaling : public ::testing::TestWithParam<ScaleCase> {};

// Drives one row through configuration and initialisation, then checks the same placement three
// ways: as origin and sizes, as the screen's bounds in content units, and through the projection
// matrix. An error in one of them cannot hide behind the others.
TEST_P(ContentScaling, MapsContentOntoTheScreen) {
    const ScaleCase& c = GetParam();
    TestSurface surface(c.surfaceWidth, c.surfaceHeight);
    GLDisplayStream stream(nullptr);
    // The row without a content size skips both calls, so the stream has to fall back to the
    // surface's own 640 x 1136 at scale 1.
    if (c.contentWidth > 0) {
        stream.SetContentSize(c.contentWidth, c.contentHeight);
        // Takes the surface size unturned even for landscape launches, matching the upright
        // content size. The swap belongs to Initialize, which learns the orientation.
        stream.SetScaleMode(c.mode, static_cast<float>(c.surfaceWidth), static_cast<float>(c.surfaceHeight));
    }
    stream.SetAlignment(c.xAlign, c.yAlign);
    stream.Initialize(surface, c.orientation);

    EXPECT_NEAR(stream.GetSx(), c.sx, 1e-5);
    EXPECT_NEAR(stream.GetSy(), c.sy, 1e-5);
    // Sizes in content units are whole numbers: zoomEven on 640 pixels gives 270.42 units,
    // reported as 270.
    EXPECT_EQ(stream.GetScreenWidthInContent(), c.screenWidth);
    EXPECT_EQ(stream.GetScreenHeightInContent(), c.screenHeight);
    EXPECT_EQ(stream.ContentWidth(), c.cw);
    EXPECT_EQ(stream.ContentHeight(), c.ch);
    // The origin follows from the whole-number screen size. (270 - 320) / 2 is -25, while the
    // unrounded 270.42 would give -24.79 and miss the tolerance.
    EXPECT_NEAR(stream.GetXOrigin(), c.originX, 1e-3);
    EXPECT_NEAR(stream.GetYOrigin(), c.originY, 1e-3);

    // The screen in content coordinates starts at minus the origin.
    const Vun::Rect& b = stream.GetScreenContentBounds();
    // With the origin at (0, 44) on a 320 x 568 screen the bounds run from (0, -44) to (320, 524):
    // the top border has negative content coordinates.
    EXPECT_NEAR(b.xMin, -c.originX, 1e-3);
    EXPECT_NEAR(b.yMin, -c.originY, 1e-3);
    EXPECT_NEAR(b.xMax, c.screenWidth - c.originX, 1e-3);
    EXPECT_NEAR(b.yMax, c.screenHeight - c.originY, 1e-3);

    // Content (0, 0) lands at the origin on the screen: projected to clip
    // space it is the origin's share of the screen. Content launched in
    // landscape on the upright surface is drawn turned a quarter onto it.
    float p[16];
    stream.GetProjection(p);
    // The matrix is stored by columns, so elements 12 and 13 are its translation, which is where
    // content (0, 0) ends up.
    const float clipX = p[12];
    const float clipY = p[13];
    // Measured from the middle of the screen, because clip space has its zero there. For
    // letterbox_centre this gives (-160, -240), hence clip x = 2 * -160 / 320 = -1 and clip y = -2
    // * -240 / 568 = 0.845. The sign of y turns because content y grows downwards and clip y
    // upwards.
    const float ca = c.originX - c.screenWidth * 0.5f;
    const float cb = c.originY - c.screenHeight * 0.5f;
    float u = ca;
    float v = cb;
    float fw = static_cast<float>(c.screenWidth);
    float fh = static_cast<float>(c.screenHeight);
    const int rotation = stream.GetSurfaceRotation();
    EXPECT_EQ(rotation, c.orientation == 2 ? 90 : c.orientation == 4 ? -90 : 0);
    // Turns the expected point with the content and swaps the extents, since the surface is still
    // upright. For letterbox_landscape_launch (-240, -160) becomes (160, -240) on 320 x 568, which
    // is clip (1, 0.845): the content's left edge lies towards the surface's top.
    if (rotation != 0) {
        u = rotation == 90 ? -cb : cb;
        v = rotation == 90 ? ca : -ca;
        std::swap(fw, fh);
    }
    EXPECT_NEAR(clipX, 2.0f * u / fw, 1e-4);
    EXPECT_NEAR(clipY, -2.0f * v / fh, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Modes, ContentScaling, ::testing::ValuesIn(kScaleCases), KestroTest::CaseName());

// Content turned against its surface (locked to an orientation the surface
// does not stand in) is drawn turned, never stretched: the projection takes
// the content's corners to the surface's turned corners, and a surface point
// turns back to the content's screen. A surface that stands as the content
// does draws it straight.
TEST(ContentScalingDetails, ContentTurnedAgainstTheSurfaceIsDrawnTurned) {
    // Content and surface are the same size here, so a row differs from the next just in how the
    // two stand to each other. The rotation is in degrees.
    struct Case {
        const char* name;
        int surfaceWidth, surfaceHeight, surfaceOrientation;
        int orientation;
        int rotation;
        float topLeftClipX, topLeftClipY;  // content (0, 0)
        float touchX, touchY;              // a surface point ...
        float screenX, screenY;            // ... on the content's screen
    };
    // The touch points lie 20 units in from a corner, so each turned row must come out at (20,
    // 20). With landscape right on a portrait surface the content's top left is the surface's top
    // right: a touch at (300, 20) is 20 down from it, which is content x, and 320 - 300 = 20 in
    // from it, which is content y.
    const Case cases[] = {
        {"upright", 320, 480, 1, 1, 0, -1.0f, 1.0f, 300.0f, 20.0f, 300.0f, 20.0f},
        {"landscape_surface", 480, 320, 2, 2, 0, -1.0f, 1.0f, 300.0f, 20.0f, 300.0f, 20.0f},
        {"landscape_right_on_portrait", 320, 480, 1, 2, 90, 1.0f, 1.0f, 300.0f, 20.0f, 20.0f, 20.0f},
        {"landscape_left_on_portrait", 320, 480, 1, 4, -90, -1.0f, -1.0f, 20.0f, 460.0f, 20.0f, 20.0f},
        {"upside_down_on_portrait", 320, 480, 1, 3, 180, 1.0f, -1.0f, 300.0f, 460.0f, 20.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSurface surface(c.surfaceWidth, c.surfaceHeight, c.surfaceOrientation);
        GLDisplayStream stream(nullptr);
        stream.SetContentSize(320, 480);
        int uprightWidth = 0;
        int uprightHeight = 0;
        // Gives the size the surface would have standing upright, so the 480 x 320 landscape
        // surface also reports 320 x 480. Passing the size as it stands would set 320 x 480
        // content against 480 x 320 pixels, with ratios 0.67 and 1.5 in place of 1 and 1.
        DisplayStream::UprightPixelSize(surface, uprightWidth, uprightHeight);
        EXPECT_EQ(320, uprightWidth);
        EXPECT_EQ(480, uprightHeight);
        stream.SetScaleMode(DisplayStream::kLetterbox, static_cast<float>(uprightWidth),
                            static_cast<float>(uprightHeight));
        stream.Initialize(surface, c.orientation);
        EXPECT_EQ(c.rotation, stream.GetSurfaceRotation());
        // One content unit per point both ways: nothing is stretched.
        EXPECT_FLOAT_EQ(1.0f, stream.GetSx());
        EXPECT_FLOAT_EQ(1.0f, stream.GetSy());

        float p[16];
        stream.GetProjection(p);
        // Applies the column-major matrix to a content point. The fourth coordinate is left out
        // because a flat, parallel projection keeps it at 1.
        auto clip = [&p](float x, float y, float& cx, float& cy) {
            cx = p[0] * x + p[4] * y + p[12];
            cy = p[1] * x + p[5] * y + p[13];
        };
        float cx = 0.0f;
        float cy = 0.0f;
        clip(0.0f, 0.0f, cx, cy);
        EXPECT_NEAR(c.topLeftClipX, cx, 1e-5);
        EXPECT_NEAR(c.topLeftClipY, cy, 1e-5);
        // The opposite corner lands opposite.
        clip(static_cast<float>(stream.ContentWidth()), static_cast<float>(stream.ContentHeight()), cx, cy);
        // The content fills the screen exactly and clip space is centred on zero, so opposite
        // corners are each other's negatives. Together the two corners rule out a projection that
        // has the right turn but the wrong extent.
        EXPECT_NEAR(-c.topLeftClipX, cx, 1e-5);
        EXPECT_NEAR(-c.topLeftClipY, cy, 1e-5);

        float x = c.touchX;
        float y = c.touchY;
        // Converts x and y in place. The size passed is that of the surface as it stands, before
        // any turn.
        stream.SurfaceToScreen(static_cast<float>(c.surfaceWidth), static_cast<float>(c.surfaceHeight), x, y);
        EXPECT_NEAR(c.screenX, x, 1e-4);
        EXPECT_NEAR(c.screenY, y, 1e-4);
    }
}

// A surface that turns and takes a new size: the content keeps its size and
// scales evenly onto the new screen, centred.
TEST(ContentScalingDetails, AResizedSurfaceRescalesTheContent) {
    TestSurface surface(240, 320, 1);
    GLDisplayStream stream(nullptr);
    stream.SetContentSize(240, 320);
    stream.SetScaleMode(DisplayStream::kLetterbox, 240.0f, 320.0f);
    stream.Initialize(surface, 1);

    // The window is dragged wide and the interface turns with it.
    TestSurface wide(480, 300, 2);
    // The orientation comes first, then the new size. The turn makes the content 320 x 240, and
    // against 480 x 300 pixels the ratios are 0.667 and 0.8. Letterbox takes 0.8, so the screen is
    // 384 x 240 units and (384 - 320) / 2 = 32 are left on each side.
    stream.SetOrientation(2);
    stream.SurfaceDidResize(wide);
    EXPECT_EQ(0, stream.GetSurfaceRotation());
    EXPECT_EQ(320, stream.ContentWidth());
    EXPECT_EQ(240, stream.ContentHeight());
    EXPECT_FLOAT_EQ(0.8f, stream.GetSx());
    EXPECT_FLOAT_EQ(0.8f, stream.GetSy());
    EXPECT_EQ(384, stream.GetScreenWidthInContent());
    EXPECT_EQ(240, stream.GetScreenHeightInContent());
    EXPECT_NEAR(32.0f, stream.GetXOrigin(), 1e-4);
    EXPECT_NEAR(0.0f, stream.GetYOrigin(), 1e-4);
}

// The actual content size is the whole screen in content units, borders included and cropped parts
// left out: 568 high for letterbox, 270 wide for zoomEven, and the configured size for
// zoomStretch.
TEST(ContentScalingDetails, ActualContentSizePerMode) {
    // Landscape launches (orientation 2) turn the content and the screen
    // with it, in every mode.
    struct Case {
        int mode;
        int orientation;
        float width, height;
    } cases[] = {
        {DisplayStream::kZoomEven, 1, 270.0f, 480.0f},
        {DisplayStream::kZoomStretch, 1, 320.0f, 480.0f},
        {DisplayStream::kLetterbox, 1, 320.0f, 568.0f},
        {DisplayStream::kNone, 1, 640.0f, 1136.0f},
        {DisplayStream::kZoomEven, 2, 480.0f, 270.0f},
        {DisplayStream::kZoomStretch, 2, 480.0f, 320.0f},
        {DisplayStream::kLetterbox, 2, 568.0f, 320.0f},
        {DisplayStream::kNone, 2, 1136.0f, 640.0f},
    };
    for (const Case& c : cases) {
        TestSurface surface(640, 1136);
        GLDisplayStream stream(nullptr);
        // Without a mode neither a content size nor a mode is set, so the expected size is the
        // surface's in pixels.
        if (c.mode != DisplayStream::kNone) {
            stream.SetContentSize(320, 480);
            stream.SetScaleMode(c.mode, 640.0f, 1136.0f);
        }
        stream.Initialize(surface, c.orientation);
        EXPECT_NEAR(stream.ActualContentWidth(), c.width, 1e-3) << "mode " << c.mode << " orientation " << c.orientation;
        EXPECT_NEAR(stream.ActualContentHeight(), c.height, 1e-3) << "mode " << c.mode << " orientation " << c.orientation;
    }
}

TEST(ContentScalingDetails, ConversionsToScreenAndPixels) {
    TestSurface surface(640, 1136);
    GLDisplayStream stream(nullptr);
    stream.SetContentSize(320, 480);
    stream.SetScaleMode(DisplayStream::kLetterbox, 640.0f, 1136.0f);
    stream.Initialize(surface, 1);

    int x = 10, y = 0;
    stream.ContentToScreen(x, y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 88); // the 44 units of border above the content

    // The origin moves the position but not the size: y becomes (10 + 44) / 0.5 = 108, while the
    // height 3 becomes plain 6.
    int rx = 10, ry = 10, rw = 11, rh = 3;
    stream.ContentToScreen(rx, ry, rw, rh); // rounding
    EXPECT_EQ(rx, 20);
    EXPECT_EQ(ry, 108);
    EXPECT_EQ(rw, 22);
    EXPECT_EQ(rh, 6);

    // The fraction is dropped before scaling, not after: 10.7 becomes 10 and then 20, where
    // scaling first would give 21.
    float fx = 10.7f, fy = 0.2f, fw = 10.3f, fh = 5.2f; // truncating
    stream.ContentToScreen(fx, fy, fw, fh);
    EXPECT_EQ(fx, 20.0f);
    EXPECT_EQ(fy, 88.0f);
    EXPECT_EQ(fw, 20.0f);
    EXPECT_EQ(fh, 10.0f);

    EXPECT_EQ(stream.PixelsCoveringContentWidth(), 640);
    // Covers the full screen height of 568 units, borders included. The 480 units of content alone
    // would be 960 pixels.
    EXPECT_EQ(stream.PixelsCoveringContentHeight(), 1136);
}

TEST(ContentScalingDetails, WholeContentAtScaleOneIsTheWholeBackBuffer) {
    TestSurface surface(64, 48);
    GLDisplayStream stream(nullptr);
    stream.Initialize(surface, 1);
    int x = 0, y = 0, w = stream.ContentWidth(), h = stream.ContentHeight();
    stream.ContentToPixels(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);

    // Flips mirror the rectangle inside the back buffer.
    stream.SetProperty(DisplayStream::kFlipY, true);
    // An 8 high rectangle at the top of the 48 high buffer moves to 48 - 0 - 8 = 40. x stays at 0,
    // as the horizontal flip is not set.
    int fx = 0, fy = 0, fw = 10, fh = 8;
    stream.ContentToPixels(fx, fy, fw, fh);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fy, 40);
}

// Uses zoomStretch because its two factors differ (0.5 and 0.4225), so a missing or a doubled swap
// shows up in them.
TEST(ContentScalingDetails, RotationSwapsOnlyWhenLandscapeChanges) {
    TestSurface surface(640, 1136);
    GLDisplayStream stream(nullptr);
    stream.SetContentSize(320, 480);
    stream.SetScaleMode(DisplayStream::kZoomStretch, 640.0f, 1136.0f);
    stream.Initialize(surface, 1);
    const float sx = stream.GetSx();
    const float sy = stream.GetSy();

    stream.SetOrientation(4); // landscapeLeft
    EXPECT_EQ(stream.ContentWidth(), 480);
    EXPECT_EQ(stream.ContentHeight(), 320);
    EXPECT_FLOAT_EQ(stream.GetSx(), sy);
    EXPECT_FLOAT_EQ(stream.GetSy(), sx);
    EXPECT_EQ(stream.GetScreenWidthInContent(), 480);
    EXPECT_EQ(stream.GetScreenHeightInContent(), 320);

    // From one landscape orientation to the other nothing may swap. A second swap would bring back
    // the upright 320 x 480.
    stream.SetOrientation(2); // landscapeRight: still landscape
    EXPECT_EQ(stream.ContentWidth(), 480);
    EXPECT_EQ(stream.ContentHeight(), 320);
    EXPECT_FLOAT_EQ(stream.GetSx(), sy);

    stream.SetOrientation(1);
    EXPECT_EQ(stream.ContentWidth(), 320);
    EXPECT_FLOAT_EQ(stream.GetSx(), sx);
}

// A second call with another surface must leave the first surface's sizes in place, not adopt 300
// x 300.
TEST(ContentScalingDetails, InitializeRunsOnce) {
    TestSurface surface(100, 200);
    GLDisplayStream stream(nullptr);
    stream.Initialize(surface, 1);
    TestSurface other(300, 300);
    stream.Initialize(other, 1);
    EXPECT_EQ(stream.ContentWidth(), 100);
    EXPECT_EQ(stream.GetSurfaceWidth(), 100);
}

// ----------------------------------------------------------------------------
// The configuration table as the display reads it.

struct ConfigCase {
    const char* name;
    const char* lua; // the application.content table
    int mode;
    int contentWidth, contentHeight;
    int xAlign, yAlign;
};

// Scale and alignment names are matched without regard to case. An unknown scale gives the same
// mode as a missing one, and an unknown alignment means centred. The adaptive row takes its
// content size from what the surface proposes, 320 x 568.
const ConfigCase kConfigCases[] = {
    {"mixed_case_letterbox", "{ width = 320, height = 480, scale = 'LeTtErBoX' }", 3, 320, 480, 0, 0},
    {"unknown_scale_with_size", "{ width = 320, height = 480, scale = 'huge' }", 2, 320, 480, 0, 0},
    {"no_scale_with_size", "{ width = 320, height = 480 }", 2, 320, 480, 0, 0},
    {"alignment_names", "{ width = 320, height = 480, scale = 'zoomEven', xAlign = 'RIGHT', yAlign = 'top' }",
     1, 320, 480, 1, -1},
    {"unknown_alignment", "{ width = 320, height = 480, xAlign = 'middle', yAlign = 'Bottom' }", 2, 320, 480, 0, 1},
    // Without a positive size: the surface size, no mode, no alignment.
    {"no_height", "{ width = 320, scale = 'letterbox', xAlign = 'right' }", 0, 640, 1136, 0, 0},
    {"negative_width", "{ width = -5, height = 480, scale = 'letterbox' }", 0, 640, 1136, 0, 0},
    {"adaptive", "{ scale = 'adaptive' }", 4, 320, 568, 0, 0},
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class ContentSettings : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ContentSettings, ReadFromTheConfigurationTable) {
    const ConfigCase& c = GetParam();
    KESTRO_REQUIRE_GL(ctx);
    DisplayTest::RuntimeHolder holder;
    auto* surface = new TestSurface(640, 1136);
    surface->SetAdaptiveSize(320, 568);
    Vun::Display& display = holder.display();
    display.SetSurface(surface);
    lua_State* L = holder.runtime->VMState();
    ASSERT_NE(L, nullptr);
    // Running the chunk leaves the table on top of the Lua stack, and its index is what Initialize
    // receives. The stack may be cleared only after both Initialize calls, since the second is
    // given the same index.
    const std::string chunk = std::string("return ") + c.lua;
    ASSERT_EQ(0, luaL_loadstring(L, chunk.c_str()));
    ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
    ASSERT_TRUE(display.Initialize(L, lua_gettop(L), 1));
    EXPECT_FALSE(display.Initialize(L, lua_gettop(L), 1)) << "only once";
    lua_settop(L, 0);

    const Vun::GLDisplayStream& stream = display.GetStream();
    EXPECT_EQ(display.GetScaleMode(), c.mode);
    EXPECT_EQ(display.ContentWidth(), c.contentWidth);
    EXPECT_EQ(display.ContentHeight(), c.contentHeight);
    EXPECT_EQ(stream.GetXAlign(), c.xAlign);
    EXPECT_EQ(stream.GetYAlign(), c.yAlign);
    Vun::String suffix(holder.platform.GetAllocator());
    EXPECT_FALSE(display.PushImageSuffixTable(L)) << "no imageSuffix table was given";
}

INSTANTIATE_TEST_SUITE_P(Keys, ContentSettings, ::testing::ValuesIn(kConfigCases), KestroTest::CaseName());

// An imageSuffix table { A = 1.5, B = 3 }: the largest scale not above
// 1 / content scale wins; none at content scale 1.
TEST(ContentSettingsSuffix, ChoosesTheSuffixForTheContentScale) {
    // The surface is as tall in proportion as the 320 x 640 content, so both axes scale alike and
    // the width alone decides the suffix. At 640 pixels 1 / 0.5 = 2 admits 1.5 but not 3, at 1280
    // the limit is 4 and 3 wins, and at 400 it is 1.25 and nothing fits.
    KESTRO_REQUIRE_GL(ctx);
    struct Case {
        int surfaceWidth;
        const char* expected; // null: none
    } cases[] = {
        {640, "@A"},   // content scale 0.5
        {1280, "@B"},  // 0.25
        {400, nullptr}, // 0.8
        {320, nullptr}, // 1
    };
    for (const Case& c : cases) {
        DisplayTest::RuntimeHolder holder;
        Vun::Display& display = holder.display();
        display.SetSurface(new TestSurface(c.surfaceWidth, c.surfaceWidth * 2));
        lua_State* L = holder.runtime->VMState();
        // The last two entries must be ignored: one has a number for a key, the other a string for
        // a scale. Were [1] = 2 accepted, it would beat 1.5 on the 640 pixel surface.
        ASSERT_EQ(0, luaL_loadstring(L, "return { width = 320, height = 640, scale = 'letterbox',"
                                        " imageSuffix = { ['@A'] = 1.5, ['@B'] = 3, [1] = 2, bad = 'x' } }"));
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
        ASSERT_TRUE(display.Initialize(L, lua_gettop(L), 1));
        lua_settop(L, 0);

        Vun::String suffix(holder.platform.GetAllocator());
        const bool found = display.GetImageSuffix(suffix);
        if (c.expected) {
            ASSERT_TRUE(found) << c.surfaceWidth;
            EXPECT_STREQ(suffix.GetString(), c.expected);
        } else {
            EXPECT_FALSE(found) << c.surfaceWidth;
        }
        // Suffixed file names: the largest fitting scale that exists.
        holder.platform.fExisting = {"img@A.png"};
        Vun::String name(holder.platform.GetAllocator());
        // With just the @A file present, the 1280 pixel surface falls back from its preferred @B
        // to @A, so the file name can differ from the suffix reported above.
        EXPECT_EQ(display.GetImageFilename("img.png", 0, name), c.expected != nullptr) << c.surfaceWidth;
        if (c.expected) {
            EXPECT_STREQ(name.GetString(), "img@A.png");
        }
        EXPECT_FALSE(display.GetImageFilename("img", 0, name)) << "no extension";
        // With no suffixed file left the lookup must fail even where a suffix fits the content
        // scale.
        holder.platform.fExisting.clear();
        EXPECT_FALSE(display.GetImageFilename("img.png", 0, name));

        // The helper global is gone again.
        lua_getglobal(L, "_createImageSuffixTable");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_settop(L, 0);
    }
}

} // namespace

namespace {

TEST(DisplayScreen, OrientationLockAndWindowResize) {
    KESTRO_REQUIRE_GL(ctx);
    DisplayTest::RuntimeHolder holder;
    // Kept as a pointer because the test resizes this surface later, behind the display's back, as
    // a window would be.
    auto* surface = new TestSurface(200, 100);
    Vun::Display& display = holder.display();
    display.SetSurface(surface);
    // Stack index 0 means no configuration table, so the content takes the surface size of 200 x
    // 100.
    ASSERT_TRUE(display.Initialize(holder.runtime->VMState(), 0, 1));
    EXPECT_EQ(display.ContentWidth(), 200);
    EXPECT_FALSE(display.HasWindowSizeChanged());

    // While locked, a new orientation is dropped and not kept for later: after unlocking it has to
    // be set again to take effect.
    holder.runtime->SetProperty(Vun::Runtime::kIsOrientationLocked, true);
    display.SetOrientation(2);
    EXPECT_EQ(display.GetOrientation(), 1);
    holder.runtime->SetProperty(Vun::Runtime::kIsOrientationLocked, false);
    display.SetOrientation(2);
    EXPECT_EQ(display.GetOrientation(), 2);
    EXPECT_EQ(display.ContentWidth(), 100);
    // Back to upright before the resize, so that the new 300 x 120 is expected unswapped.
    display.SetOrientation(1);

    // Without a scale mode the content follows the window.
    surface->SetSize(300, 120);
    // The display notices the new size by itself but adopts it in WindowSizeChanged, after which
    // the content, the content rectangle and the stage bounds must all agree on 300.
    EXPECT_TRUE(display.HasWindowSizeChanged());
    display.WindowSizeChanged();
    EXPECT_EQ(display.ContentWidth(), 300);
    EXPECT_EQ(display.ContentHeight(), 120);
    EXPECT_FLOAT_EQ(display.GetContentScaleX(), 1.0f);

    Vun::Rect r;
    display.GetContentRect(r);
    EXPECT_EQ(r.xMax, 300.0f);
    EXPECT_EQ(display.GetStage()->GetStageBounds().xMax, 300.0f);
}

} // namespace
