// Paints from Lua (object.fill): colour channels, effects, blend settings,
// the texture transform of bitmaps, gradient ends and sheet frames, each
// kind answering its own keys and passing the rest down the chain.
#include "lua_display_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace PaintAdapterTests {

namespace {

using ImageFiles::Picture;

class PaintAdapterTest : public LuaDisplayTest::Fixture<> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        WriteFile("red.png", ImageFiles::PngBytes(Picture(8, 8, 0xFF0000FFu)));
        WriteFile("sheet.png", ImageFiles::PngBytes(Picture(80, 8, 0xFF00FF00u)));
        InitializeDisplay();
    }
};

} // namespace

TEST_F(PaintAdapterTest, KeysReadAndWriteThroughTheChainOfTheirKind) {
    ASSERT_EQ(Exec(R"(
        plain = display.newRect(10, 10, 8, 8)
        image = display.newImageRect("red.png", 8, 8)
        ramp = display.newRect(30, 30, 8, 8)
        ramp.fill = graphics.newGradient({ 1, 0, 0 }, { 0, 0, 1 }, "down")
        sheet = graphics.newImageSheet("sheet.png", { width = 8, height = 8, numFrames = 10 })
        framed = display.newImageRect(sheet, 1, 8, 8)
    )"),
              "");
    struct Case {
        const char* write; // run first (may be empty)
        const char* read;
        const char* expected;
    } cases[] = {
        {"plain.fill.a = 2", "plain.fill.a", "1"},
        {"plain.fill.a = -1", "plain.fill.a", "0"},
        {"plain.fill.g = 0.5", "math.floor(plain.fill.g * 255 + 0.5)", "127"},
        {"", "plain.fill.nothing", "nil"},
        {"", "plain.fill.effect", "nil"},
        {"plain.fill.effect = 'filter.invert'", "type(plain.fill.effect)", "userdata"},
        {"plain.fill.effect = 'filter.noSuchEffect'", "plain.fill.effect", "nil"},
        {"plain.fill.effect = 'filter.sepia'; plain.fill.effect = nil", "plain.fill.effect", "nil"},
        {"plain.fill.blendMode = 'add'", "plain.fill.blendMode", "add"},
        {"plain.fill.blendMode = 'noSuchMode'", "plain.fill.blendMode", "normal"},
        // A table needs both colour factors; the alpha factors copy them.
        {"plain.fill.blendMode = { srcColor = 'one' }", "plain.fill.blendMode", "normal"},
        {"plain.fill.blendEquation = 'subtract'", "plain.fill.blendEquation", "subtract"},
        {"image.fill.scaleX = 2", "image.fill.scaleX", "2"},
        {"image.fill.x = 0.25", "image.fill.x", "0.25"},
        {"image.fill.rotation = 30", "image.fill.rotation", "30"},
        // Keys of the base paint reach through the bitmap's adapter.
        {"image.fill.r = 0", "image.fill.r", "0"},
        {"image.fill.effect = 'filter.grayscale'", "type(image.fill.effect)", "userdata"},
        // Only the low byte of a gradient end is kept: 1.5 x 255 = 382 -> 126.
        {"ramp.fill.r1 = 1.5", "math.floor(ramp.fill.r1 * 255 + 0.5)", "126"},
        {"", "ramp.fill.b2", "1"},
        {"ramp.fill.scaleY = 4", "ramp.fill.scaleY", "4"},
        {"framed.fill.frame = 0", "framed.fill.frame", "1"},
        {"framed.fill.frame = 99", "framed.fill.frame", "10"},
        {"framed.fill.frame = 4", "framed.fill.frame", "4"},
        {"framed.fill.frame = 'x'", "framed.fill.frame", "4"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Exec(c.write), "") << c.write;
        EXPECT_EQ(Eval(c.read), c.expected) << c.write << " / " << c.read;
    }
}

TEST_F(PaintAdapterTest, AnEffectWrittenFromLuaDraws) {
    ASSERT_EQ(Exec("r = display.newImageRect('red.png', 32, 32); r.x, r.y = 32, 32; r.fill.effect = 'filter.invert'"), "");
    const KestroTest::Image image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(32, 32), KestroTest::Pixel{0, 255, 255, 255}, 8)) << image.At(32, 32);
}

} // namespace PaintAdapterTests
