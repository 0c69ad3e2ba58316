// The display library's screen and settings side: content properties under
// every scale mode, the safe area and status bar, defaults, draw modes and
// renderer statistics, all read from Lua.
#include "lua_run.h"
#include "Vun_Display.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"
#include "Vun_Scene.h"
#include "display_fixture.h"
#include "gl_harness.h"

#include <gtest/gtest.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using DisplayTest::TestSurface;

// Status bar and safe area of a phone at scale 2.
class ScreenPlatform : public DisplayTest::QuietPlatform {
public:
    // Keeps the mode instead of acting on it, so that a test can read back what
    // display.setStatusBar() passed down to the platform.
    void SetStatusBarMode(int mode) const override { fStatusBarMode = mode; }
    int GetStatusBarMode() const override { return fStatusBarMode; }
    int GetStatusBarHeight() const override { return 20; }
    int GetTopStatusBarHeightPixels() const override { return 96; }
    int GetBottomStatusBarHeightPixels() const override { return 10; }
    // The four insets differ, so a mix-up of sides shows in the results. Top and bottom add up to
    // 156 pixels, left and right to 12: the amounts by which the safe height and width are
    // expected to shrink.
    void GetSafeAreaInsetsPixels(float& top, float& left, float& bottom, float& right) const override {
        top = 88.0f;
        left = 8.0f;
        bottom = 68.0f;
        right = 4.0f;
    }
    // Mutable because the overridden setter is const. -1 means that nothing was set; 0 would not
    // do, since it is the mode of the hidden bar.
    mutable int fStatusBarMode = -1;
};

// Gives a test its own platform, runtime and Lua state. The test calls Initialize() with a screen
// size and a content table first, then reads the display library through Run(), Eval() or
// Number(), which all work on L.
class DisplayScreenTest : public ::testing::Test {
protected:
    // The Lua state is fetched after the context has been initialized.
    // ContentPropertiesFollowTheScaleMode repeats these steps in the same order when it replaces
    // the runtime, so a change here has to be made there too.
    DisplayScreenTest() : fRuntime(new Vun::Runtime(fPlatform)) {
        fRuntime->VMContext()->Initialize(fPlatform, fRuntime.get());
        L = fRuntime->VMState();
    }

    // The display makes its renderer on the shared headless context.
    void SetUp() override {
        KESTRO_REQUIRE_GL(ctx);
        (void)ctx;
    }

    // config: a Lua expression for the content table.
    void Initialize(int width, int height, const char* config) {
        // The pixel size comes from the surface and the content size from the config, so the
        // surface is set before the display initializes. A failed ASSERT returns from this helper
        // alone: the calling test carries on and its later checks fail as well.
        Vun::Display& display = fRuntime->GetDisplay();
        display.SetSurface(new TestSurface(width, height));
        const std::string chunk = std::string("return ") + config;
        ASSERT_EQ(0, luaL_loadstring(L, chunk.c_str()));
        // Loading only compiles the chunk; this call runs it and leaves the table on top of the
        // stack, where lua_gettop() gives its index for display.Initialize().
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
        ASSERT_TRUE(display.Initialize(L, lua_gettop(L), 1));
        lua_settop(L, 0);
    }

    // The results of a chunk, each through tostring, joined by spaces; the
    // error text when it raises.
    std::string Run(const std::string& chunk) { return KestroTest::RunLua(L, chunk); }
    // Takes a list of expressions, not statements: "return " is put in front, so code with its own
    // statements has to go through Run().
    std::string Eval(const std::string& expressions) { return Run("return " + expressions); }

    // Reads the top of the stack, which is the last value when the expression yields several. A
    // value that is no number reads as 0, so a missing property looks like 0 here and passes where
    // 0 is expected.
    double Number(const std::string& expression) {
        const std::string chunk = "return " + expression;
        EXPECT_EQ(0, luaL_dostring(L, chunk.c_str())) << expression;
        const double value = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return value;
    }

    // Declared before fRuntime so that it is destroyed after it; the runtime is built on this
    // platform and must not outlive it.
    ScreenPlatform fPlatform;
    std::unique_ptr<Vun::Runtime> fRuntime;
    lua_State* L = nullptr;
};

TEST_F(DisplayScreenTest, ContentPropertiesFollowTheScaleMode) {
    // Scales are content units per pixel. Letterbox takes the smaller zoom, 640 / 320 = 2, so a
    // pixel is 0.5 units, the screen is 1136 * 0.5 = 568 units high and the 88 spare units are
    // split: origin -44. ZoomEven takes the larger zoom, 1136 / 480, which leaves 270 of the 320
    // units visible across and puts the origin at (320 - 270) / 2 = 25.
    struct Case {
        const char* config;
        double scaleX, scaleY, originX, originY, actualW, actualH;
        int viewableW, viewableH, contentW, contentH;
    } cases[] = {
        // 320 x 480 content on a 640 x 1136 screen.
        {"{ width = 320, height = 480, scale = 'letterbox' }", 0.5, 0.5, 0, -44, 320, 568, 320, 480, 320, 480},
        {"{ width = 320, height = 480, scale = 'LetterBox', yAlign = 'top' }", 0.5, 0.5, 0, 0, 320, 568, 320, 480,
         320, 480},
        {"{ width = 320, height = 480, scale = 'zoomEven' }", 480.0 / 1136, 480.0 / 1136, 25, 0, 270, 480, 270, 480,
         320, 480},
        {"{ width = 320, height = 480, scale = 'zoomStretch' }", 0.5, 480.0 / 1136, 0, 0, 320, 480, 320, 480, 320,
         480},
        {"{ width = 320, height = 480 }", 0.5, 480.0 / 1136, 0, 0, 320, 480, 320, 480, 320, 480},
        {"{}", 1, 1, 0, 0, 640, 1136, 640, 1136, 640, 1136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // The old runtime is destroyed before the new one is made; a single reset(new ...) would
        // build the second while the first still lives. L pointed into the old runtime and has to
        // be fetched again.
        fRuntime.reset();
        fRuntime.reset(new Vun::Runtime(fPlatform));
        fRuntime->VMContext()->Initialize(fPlatform, fRuntime.get());
        L = fRuntime->VMState();
        Initialize(640, 1136, c.config);

        EXPECT_NEAR(Number("display.contentScaleX"), c.scaleX, 1e-6);
        EXPECT_NEAR(Number("display.contentScaleY"), c.scaleY, 1e-6);
        EXPECT_NEAR(Number("display.screenOriginX"), c.originX, 1e-4);
        EXPECT_NEAR(Number("display.screenOriginY"), c.originY, 1e-4);
        EXPECT_NEAR(Number("display.actualContentWidth"), c.actualW, 1e-3);
        EXPECT_NEAR(Number("display.actualContentHeight"), c.actualH, 1e-3);
        EXPECT_EQ(Number("display.viewableContentWidth"), c.viewableW);
        EXPECT_EQ(Number("display.viewableContentHeight"), c.viewableH);
        EXPECT_EQ(Number("display.contentWidth"), c.contentW);
        EXPECT_EQ(Number("display.contentHeight"), c.contentH);
        EXPECT_EQ(Eval("display.pixelWidth, display.pixelHeight"), "640 1136");

        // The safe area and status bars in content units.
        const double sx = c.scaleX;
        const double sy = c.scaleY;
        // For the first case: the origin is 0 + 8 * 0.5 = 4 across and -44 + 88 * 0.5 = 0 down,
        // and the safe size is 320 - 12 * 0.5 = 314 by 568 - 156 * 0.5 = 490.
        EXPECT_NEAR(Number("display.safeScreenOriginX"), c.originX + 8 * sx, 1e-3);
        EXPECT_NEAR(Number("display.safeScreenOriginY"), c.originY + 88 * sy, 1e-3);
        EXPECT_NEAR(Number("display.safeActualContentWidth"), c.actualW - 12 * sx, 1e-3);
        EXPECT_NEAR(Number("display.safeActualContentHeight"), c.actualH - 156 * sy, 1e-3);
        EXPECT_NEAR(Number("display.topStatusBarContentHeight"), 96 * sy, 1e-3);
        EXPECT_NEAR(Number("display.bottomStatusBarContentHeight"), 10 * sy, 1e-3);
        // The outer parentheses cut the results to one value. select(1, ...) returns its argument
        // and all that follow, and Number() would then read the last of them. The insets come in
        // the order top, left, bottom, right.
        EXPECT_NEAR(Number("(select(1, display.getSafeAreaInsets()))"), 88 * sy, 1e-3);
        EXPECT_NEAR(Number("(select(2, display.getSafeAreaInsets()))"), 8 * sx, 1e-3);
        EXPECT_NEAR(Number("(select(3, display.getSafeAreaInsets()))"), 68 * sy, 1e-3);
        EXPECT_NEAR(Number("(select(4, display.getSafeAreaInsets()))"), 4 * sx, 1e-3);
    }
}

TEST_F(DisplayScreenTest, OtherContentKeysAndTheLibraryItself) {
    // 642 pixels over 321 units is a scale of 2, which selects the '@2x' suffix.
    Initialize(642, 960, "{ width = 321, height = 480, scale = 'letterbox', imageSuffix = { ['@2x'] = 2 } }");
    fRuntime->SetFPS(60);
    // Half of an odd width is not rounded.
    EXPECT_EQ(Eval("display.contentCenterX, display.contentCenterY"), "160.5 240");
    // The status bar height is the platform's 20 as it stands, not multiplied by the content scale
    // of 0.5 as the top and bottom bar heights are.
    EXPECT_EQ(Eval("display.statusBarHeight, display.fps, display.imageSuffix"), "20 60 @2x");
    EXPECT_EQ(Eval("display.stageWidth, display.stageHeight"), "321 480");
    EXPECT_EQ(Eval("display.currentStage == display.getCurrentStage(), display.currentStage == Runtime._stage"),
              "true true");
    EXPECT_EQ(Eval("display.getCurrentStage()._class ~= nil"), "true");
    // Unknown keys are absent; the table stays a library.
    EXPECT_EQ(Eval("display.noSuchKey, display.name, type(display.getDefault)"), "nil display function");
    EXPECT_EQ(Eval("display.isClass ~= nil"), "true");
}

TEST_F(DisplayScreenTest, UnscaledContentHasNoImageSuffix) {
    // 320 pixels over 320 units is a scale of 1, short of the 2 that the suffix asks for.
    Initialize(320, 480, "{ width = 320, height = 480, imageSuffix = { ['@2x'] = 2 } }");
    EXPECT_EQ(Eval("display.imageSuffix"), "nil");
}

TEST_F(DisplayScreenTest, DefaultsRoundTrip) {
    Initialize(320, 480, "{ width = 320, height = 480 }");
    // The cases run in order on one display and their settings stay, as the checks after the loop
    // rely on. One number sets a grey with alpha 1, while an explicit nil after it gives alpha 0.
    // 0.5 is stored as the byte 127 and reads back as 127 / 255. AnchorX 2 is clamped to 1;
    // anchorY keeps -1 because clamping is turned off first.
    struct Case {
        const char* code;
        const char* expected;
    } cases[] = {
        {"display.getDefault('fillColor')", "1 1 1 1"},
        {"display.getDefault('background')", "0 0 0 1"},
        {"display.setDefault('fillColor', 1, 0, 0) return display.getDefault('fillColor')", "1 0 0 1"},
        {"display.setDefault('strokeColor', 0.5) return display.getDefault('strokeColor')", "0.49803924560547 0.49803924560547 0.49803924560547 1"},
        {"display.setDefault('lineColor', 1, nil) return display.getDefault('lineColor')", "1 1 1 0"},
        {"display.setDefault('background', 0, 0, 1, 0.5) return display.getDefault('background')", "0 0 1 0.49803924560547"},
        {"display.setDefault('anchorX', 2) return display.getDefault('anchorX')", "1"},
        {"display.setDefault('isAnchorClamped', false) display.setDefault('anchorY', -1) "
         "return display.getDefault('anchorY'), display.getDefault('isAnchorClamped')", "-1 false"},
        {"display.setDefault('magTextureFilter', 'nearest') display.setDefault('minTextureFilter', 'bogus') "
         "return display.getDefault('magTextureFilter'), display.getDefault('minTextureFilter')", "nearest linear"},
        {"display.setDefault('textureWrapX', 'repeat') display.setDefault('textureWrapY', 'mirroredRepeat') "
         "return display.getDefault('textureWrapX'), display.getDefault('textureWrapY')", "repeat mirroredRepeat"},
        {"display.setDefault('emitterMapping', 'rescaleX') return display.getDefault('emitterScaling')", "legacy"},
        {"display.getDefault('graphicsCompatibility'), display.getDefault('isByteColorRange')", "2 false"},
        {"display.setDefault('preloadTextures', false) return display.getDefault('preloadTextures')", "false"},
        {"display.setDefault('isExternalTextureRetina', false) return display.getDefault('isExternalTextureRetina')", "false"},
        {"display.getDefault('isImageSheetSampledInsideFrame'), display.getDefault('isNativeTextBoxFontSizeScaled')", "false true"},
        // Keys that are not strings are returned or ignored.
        {"display.getDefault(true)", "true"},
        {"display.setDefault(true, 1)", ""},
        {"display.getDefault('bogus')", "error: ERROR: display.getDefault() given invalid key (bogus)"},
        {"display.setDefault('bogus', 1)", "error: ERROR: display.setDefault() given invalid key (bogus)"},
        {"display.setDefault('graphicsCompatibility', 1)", "error: ERROR: display.setDefault() given invalid key (graphicsCompatibility)"},
    };
    for (const Case& c : cases) {
        const std::string code = c.code;
        const std::string result =
            code.find("return ") == std::string::npos && code.rfind("display.set", 0) != 0 ? Eval(code) : Run(code);
        if (std::string(c.expected).rfind("error: ", 0) == 0) {
            // Raised errors carry the chunk's position first.
            EXPECT_NE(result.find(c.expected + 7), std::string::npos) << code << ": " << result;
        } else {
            EXPECT_EQ(result, c.expected) << code;
        }
    }
    // Defaults apply to what is made later; the background invalidates the scene.
    const Vun::DisplayDefaults& d = fRuntime->GetDisplay().GetDefaults();
    // Colors are packed with alpha in the high byte and red in the low one. The background 0, 0,
    // 1, 0.5 therefore becomes alpha 7F, blue FF, green 00, red 00.
    EXPECT_EQ(d.GetFillColor(), 0xFF0000FFu);
    EXPECT_EQ(d.GetBackgroundColor(), 0x7FFF0000u);
    EXPECT_FALSE(fRuntime->GetDisplay().GetScene().IsClean());
}

TEST_F(DisplayScreenTest, ByteColorsInCompatibilityMode) {
    Initialize(320, 480, "{ width = 320, height = 480, graphicsCompatibility = 1 }");
    EXPECT_EQ(Eval("display.getDefault('graphicsCompatibility'), display.getDefault('isByteColorRange')"), "1 true");
    EXPECT_EQ(Run("display.setDefault('fillColor', 255, 0, 0) return display.getDefault('fillColor')"),
              "255 0 0 255");
    // Bytes wrap rather than clamp.
    EXPECT_EQ(Run("display.setDefault('fillColor', 256, -1, 7, 300) return display.getDefault('fillColor')"),
              "0 255 7 44");
}

TEST_F(DisplayScreenTest, StatusBarDrawModeAndConstants) {
    Initialize(320, 480, "{ width = 320, height = 480 }");
    Vun::Display& display = fRuntime->GetDisplay();

    EXPECT_EQ(Run("display.setStatusBar(display.HiddenStatusBar)"), "");
    EXPECT_EQ(fPlatform.fStatusBarMode, 0);
    EXPECT_EQ(Run("display.setStatusBar(display.DarkTransparentStatusBar)"), "");
    EXPECT_EQ(fPlatform.fStatusBarMode, 5);
    // A constant of another enumeration counts as the default bar; a string
    // changes nothing.
    EXPECT_EQ(Run("display.setStatusBar(display.TopLeftReferencePoint)"), "");
    EXPECT_EQ(fPlatform.fStatusBarMode, 1);
    // Back to the unset mark, so that the next check shows that no call reached the platform
    // rather than that the same mode was set again.
    fPlatform.fStatusBarMode = -1;
    EXPECT_EQ(Run("display.setStatusBar('hidden')"), "");
    EXPECT_EQ(fPlatform.fStatusBarMode, -1);

    EXPECT_EQ(Eval("display.HiddenStatusBar == display.CenterReferencePoint, type(display.CenterLeftReferencePoint)"),
              "false userdata");

    // An unknown name and a missing argument both select mode 1. The last case sets 'debug' first,
    // because the case before it already leaves mode 1 and a call that did nothing would pass.
    struct Case {
        const char* code;
        int mode;
    } modes[] = {
        {"display.setDrawMode('forceRender')", 0}, {"display.setDrawMode('wireframe')", 2},
        {"display.setDrawMode('hybrid')", 3},      {"display.setDrawMode('debug')", 4},
        {"display.setDrawMode('bogus')", 1},       {"display.setDrawMode('debug') display.setDrawMode()", 1},
    };
    for (const Case& c : modes) {
        EXPECT_EQ(Run(c.code), "");
        EXPECT_EQ(display.GetDrawMode(), c.mode) << c.code;
    }
}

TEST_F(DisplayScreenTest, StatisticsFillTheGivenTable) {
    Initialize(320, 480, "{ width = 320, height = 480 }");
    // The test renders no frame, so the counters are 0. They are still written: a key left out
    // would print as nil.
    EXPECT_EQ(Run("local t = {} display.getStatistics(t) "
                  "return t.drawCallCount, t.triangleCount, t.textureBindCount, t.renderTimeCPU"),
              "0 0 0 0");
    EXPECT_EQ(Run("display.getStatistics(nil)"), "");
}

} // namespace
