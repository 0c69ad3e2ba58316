// Text and embossed text objects made from Lua: against a platform whose
// fonts and text bitmaps are small fakes (what the platform is asked to
// render, when the text is rendered again, font sizes on scaled content,
// the emboss colours, the argument forms and messages of display.newText)
// and against the Linux fonts (the pixels of real text).
#include "Vun_AppleTextImageBitmap.h"
#include "Vun_AppleUIFont.h"
#include "Vun_Display.h"
#include "Vun_Geometry.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_PlatformFont.h"
#include "Vun_Renderer.h"
#include "Vun_TextAtlas.h"
#include "Vun_TextObject.h"
#include "Vun_Texture.h"
#include "Vun_TextureFactory.h"

#include "lua_display_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A font that is just a name and a size. Clones hold their own copy of both, so changing the size
// of a clone leaves the font it came from alone. There is no native object, as the fake text
// rendering reads only the name and the size.
class FakeFont : public Vun::PlatformFont {
public:
    FakeFont(std::string name, float size) : fName(std::move(name)), fSize(size) {}
    Vun::PlatformFont* CloneUsing(Vun_Allocator*) const override { return new FakeFont(fName, fSize); }
    const char* Name() const override { return fName.c_str(); }
    void SetSize(float size) override { fSize = size; }
    float Size() const override { return fSize; }
    void* NativeObject() const override { return nullptr; }

private:
    std::string fName;
    float fSize;
};

// Fonts: the system fonts and "Known"; a text bitmap is 6 pixels per
// character wide and the font size (rounded up) high, every byte set.
class FakeTextPlatform : public LuaDisplayTest::FolderPlatform {
public:
    // A kind of zero gives the regular font and any other the bold one; the names differ so that a
    // test can tell from fFontName which was chosen.
    Vun::PlatformFont* CreateSystemFont(int kind, float size) const override {
        return new FakeFont(kind ? "system-bold" : "system", size);
    }
    // Null stands for a font that isn't installed, which lets the tests see the fallback to the
    // system font.
    Vun::PlatformFont* CreateFont(const char* name, float size) const override {
        return std::strcmp(name, "Known") == 0 ? new FakeFont(name, size) : nullptr;
    }
    // Notes down what was asked for and then returns a bitmap whose size follows from the text and
    // the font alone. The expected widths and heights in the tests rest on this: 'hello' at size
    // 20 is 30 x 20.
    Vun::PlatformBitmap* CreateTextBitmap(const char* text, const Vun::PlatformFont& font, int width, int height,
                                          const char* alignment, float& baselineOffset) const override {
        ++fRenderCount;
        fText = text;
        fFontName = font.Name();
        fFontSize = font.Size();
        fWidth = width;
        fHeight = height;
        // A std::string can't be assigned from a null pointer, so a missing alignment is recorded
        // as a word that no test mistakes for a real one.
        fAlignment = alignment ? alignment : "(null)";
        baselineOffset = 3.0f;
        const uint32_t w = static_cast<uint32_t>(6 * std::strlen(text));
        // Adding just under one before cutting off the fraction rounds up: 8.5 becomes 9.499 and
        // then 9, while a whole 17 stays 17.
        const uint32_t h = static_cast<uint32_t>(font.Size() + 0.999f);
        auto* bitmap =
            new Vun::MemoryBitmap(GetAllocator(), w, h, Vun::PlatformBitmap::kMask, Vun::PlatformBitmap::kUp);
        // Mask rows are padded to a multiple of four bytes, so a width of 18 takes 20 bytes a row.
        // Filling by the plain width would leave the last rows partly unset and the text no longer
        // solid.
        std::memset(const_cast<void*>(bitmap->GetBits(GetAllocator())), 0xFF, ((w + 3) & ~3u) * h);
        return bitmap;
    }

    // The record is mutable because the platform's creation methods are const. It holds the latest
    // request only, apart from the count, so a test must read it before it causes another
    // rendering.
    mutable int fRenderCount = 0;
    mutable std::string fText;
    mutable std::string fFontName;
    mutable float fFontSize = 0.0f;
    // Zero is a real answer, a text without a wrapping box, so the sizes start at -1 to tell it
    // from no request at all.
    mutable int fWidth = -1;
    mutable int fHeight = -1;
    mutable std::string fAlignment;
};

class TextObjectTest : public LuaDisplayTest::Fixture<FakeTextPlatform> {
protected:
    // The result is null when the global holds an object of another type. The pointer belongs to
    // the display, and tests must not use it after the object has been removed.
    Vun::TextObject* Text(const char* global) { return dynamic_cast<Vun::TextObject*>(Object(global)); }
    Vun::EmbossedTextObject* Embossed(const char* global) {
        return dynamic_cast<Vun::EmbossedTextObject*>(Object(global));
    }
};

TEST_F(TextObjectTest, RendersThroughThePlatformAndTakesTheBitmapSize) {
    InitializeDisplay();
    // An empty text still renders (one space), so the object has a height.
    ASSERT_EQ(Run("t = display.newText('', 10, 20, native.systemFont); return t.text, t.width, t.height, t.size"),
              " 6 17 17");
    EXPECT_EQ(fPlatform.fText, " ");
    EXPECT_EQ(fPlatform.fFontName, "system");
    EXPECT_EQ(fPlatform.fAlignment, "left");
    EXPECT_EQ(fPlatform.fWidth, 0);
    EXPECT_EQ(fPlatform.fHeight, 0);
    // The offset of 3 is the value that the fake bitmap reported, passed through to Lua.
    EXPECT_EQ(Run("return t.x, t.y, t.baselineOffset"), "10 20 3");

    // Wrapping box, named font and size; a name no font has gives the
    // system font; the bold constant the bold one.
    EXPECT_EQ(Run("t = display.newText('abc', 0, 0, 100, 40, 'Known', 20); return t.width, t.height"), "18 20");
    EXPECT_EQ(fPlatform.fFontName, "Known");
    EXPECT_EQ(fPlatform.fWidth, 100);
    EXPECT_EQ(fPlatform.fHeight, 40);
    // The fallback replaces just the font: the size of 12 that came with the unknown name is kept.
    EXPECT_EQ(Run("t = display.newText('abc', 0, 0, 'Nowhere', 12); return t.size"), "12");
    EXPECT_EQ(fPlatform.fFontName, "system");
    EXPECT_EQ(Run("t = display.newText('abc', 0, 0, native.systemFontBold); return t.size"), "17");
    EXPECT_EQ(fPlatform.fFontName, "system-bold");
    // A font made with native.newFont is cloned; it stays the script's.
    EXPECT_EQ(Run("f = native.newFont('Known', 9); t = display.newText('abc', 0, 0, f, 30); "
                  "u = display.newText('abc', 0, 0, f); return t.size, u.size"),
              "30 9");
}

TEST_F(TextObjectTest, SettersRenderAgainOnlyAfterAChange) {
    InitializeDisplay();
    ASSERT_EQ(Run("t = display.newText('hello', 0, 0, nil, 20); return t.width"), "30");
    // Reading the width has already made the text render, so the count is settled and each later
    // rendering shows as a difference from it.
    const int renders = fPlatform.fRenderCount;

    // The same text keeps the rendered text.
    EXPECT_EQ(Run("t.text = 'hello'; return t.width"), "30");
    EXPECT_EQ(fPlatform.fRenderCount, renders);
    EXPECT_NE(Text("t")->GetMask(), nullptr);

    // A new text is rendered at the next bounds query, not before.
    Run("t.text = 'hi'");
    // A null mask is the sign that the held bitmap no longer fits the text. The setter only drops
    // it, and the next reader of the bounds pays for the rendering.
    EXPECT_EQ(Text("t")->GetMask(), nullptr);
    EXPECT_EQ(fPlatform.fRenderCount, renders);
    EXPECT_EQ(Run("return t.width, t.text"), "12 hi");
    EXPECT_EQ(fPlatform.fRenderCount, renders + 1);

    // Numbers are taken as text; size 0 is the standard size.
    EXPECT_EQ(Run("t.text = 42; t.size = 30; local a, b = t.text, t.size; t.size = 0; return a, b, t.size"),
              "42 30 17");
    EXPECT_EQ(Run("return t.height"), "17");
    EXPECT_EQ(fPlatform.fRenderCount, renders + 2);

    // A frame renders changed text as well.
    Run("t.text = 'frame'");
    Frame();
    EXPECT_EQ(fPlatform.fText, "frame");
    EXPECT_NE(Text("t")->GetMask(), nullptr);

    // The subtree walks reach text in nested groups and nothing outside.
    Run("g = display.newGroup(); h = display.newGroup(); g:insert(h); u = display.newText(h, 'in', 0, 0)");
    Vun::TextObject::UnloadAll(*Object("g"));
    EXPECT_EQ(Text("u")->GetMask(), nullptr);
    EXPECT_NE(Text("t")->GetMask(), nullptr);
    Vun::TextObject::RebuildAll(*Object("g"));
    EXPECT_NE(Text("u")->GetMask(), nullptr);
}

TEST_F(TextObjectTest, HalfContentScaleRendersWithAFontOfTwiceTheSize) {
    InitializeDisplay("{ width = 32, height = 32, scale = 'letterbox' }");
    // The scale is content units per device pixel, 32 / 64 = 0.5, so sizes are divided by it on
    // their way to the platform and bitmap sizes multiplied by it on their way back.
    ASSERT_EQ(Run("return display.contentScaleX"), "0.5");
    // Sizes stay in content units; the bitmap is rendered in device pixels.
    ASSERT_EQ(Run("t = display.newText('ab', 0, 0, 20, 10, nil, 8); return t.size, t.width, t.height"), "8 6 8");
    EXPECT_EQ(fPlatform.fFontSize, 16.0f);
    EXPECT_EQ(fPlatform.fWidth, 40);
    EXPECT_EQ(fPlatform.fHeight, 20);
    // The scaled font is an object of its own, so the size that Lua reads remains 8 while the
    // platform renders with 16.
    const Vun::PlatformFont* clone = Text("t")->GetScaledFont();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Size(), 16.0f);

    // Later updates keep the clone.
    Frame();
    Frame();
    // Comparing the pointers shows that an update with nothing changed doesn't make a new clone
    // each frame.
    EXPECT_EQ(Text("t")->GetScaledFont(), clone);
    // The standard size is scaled to the content as well.
    EXPECT_EQ(Run("t.size = 0; return t.size"), "8.5");
}

TEST_F(TextObjectTest, EmbossDefaultColoursFollowTheFill) {
    InitializeDisplay();
    // The expected alphas repeat the integer steps one by one, as each division cuts off its
    // fraction: 20 goes to 19 and then 18, 128 to 127 and 126, and 140 to 139 and 138. Folding the
    // two steps into one could give a value that is off by one.
    struct Case {
        const char* fill;
        uint32_t highlightAlpha;
        uint32_t shadowAlpha;
    } cases[] = {
        // Over white: a weak highlight and a strong shadow.
        {"1", (20 * 255 / 256) * 255 / 256, (128 * 255 / 256) * 255 / 256},
        // Over black the other way round.
        {"0", (140 * 255 / 256) * 255 / 256, (20 * 255 / 256) * 255 / 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        Run(std::string("e = display.newEmbossedText('hi', 20, 20, nil, 10); e:setFillColor(") + c.fill + ")");
        // The colours are read after a frame, so that the fill set just above has been taken into
        // account.
        Frame();
        Vun::EmbossedTextObject* e = Embossed("e");
        ASSERT_NE(e, nullptr);
        // Alpha is the top byte of the packed colour. The highlight is white and the shadow black,
        // so only their alphas depend on the fill.
        EXPECT_EQ(e->GetHighlightColor(), 0x00FFFFFFu | (c.highlightAlpha << 24));
        EXPECT_EQ(e->GetShadowColor(), c.shadowAlpha << 24);
    }
}

TEST_F(TextObjectTest, SetEmbossColorReadsPartialTablesInBothRanges) {
    // The packed order is alpha, blue, green, red from the top byte down, so r = 0 gives
    // 0xFFFFFF00. In the 0 to 1 range 0.5 becomes 0x80 and 2 or -1 are clamped; a channel that
    // isn't a number counts as missing. In compatibility mode channels run to 255 and fractions
    // are cut: 128.7 becomes 0x80, 300 becomes 0xFF and -4 becomes 0.
    struct Case {
        const char* config;
        const char* colors;
        uint32_t highlight;
        uint32_t shadow;
    } cases[] = {
        // Missing channels stay 255; a missing table is opaque white.
        {"{}", "{ highlight = { r = 0 } }", 0xFFFFFF00u, 0xFFFFFFFFu},
        {"{}", "{ highlight = { r = 0.5, a = 2 }, shadow = { g = -1, b = 'x' } }", 0xFFFFFF80u, 0xFFFF00FFu},
        {"{ graphicsCompatibility = 1 }", "{ highlight = { r = 0 } }", 0xFFFFFF00u, 0xFFFFFFFFu},
        {"{ graphicsCompatibility = 1 }", "{ shadow = { r = 128.7, g = 300, b = -4, a = 10 } }", 0xFFFFFFFFu,
         0x0A00FF80u},
        {"{}", "nil", 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " " + c.colors);
        // Each case needs a fresh runtime because the config is given when the display is
        // initialised. The test framework has already called SetUp once and will call TearDown
        // once more, so tearing down first keeps the calls paired.
        TearDown();
        SetUp();
        InitializeDisplay(c.config);
        Run(std::string("e = display.newEmbossedText('hi', 0, 0, nil, 10); e:setEmbossColor(") + c.colors + ")");
        Vun::EmbossedTextObject* e = Embossed("e");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetHighlightColor(), c.highlight);
        EXPECT_EQ(e->GetShadowColor(), c.shadow);
        // Even a colour that the table left out counts as set by the script afterwards, so neither
        // follows the fill any longer.
        EXPECT_FALSE(e->IsDefaultHighlightColor());
        EXPECT_FALSE(e->IsDefaultShadowColor());
    }
}

TEST_F(TextObjectTest, FillColourMethodsReturnTheEmbossToItsAutomaticColours) {
    InitializeDisplay();
    Run("e = display.newEmbossedText('hi', 20, 20, nil, 10)"
        "; e:setEmbossColor({ highlight = { r = 1, g = 0, b = 0 }, shadow = { r = 0, g = 0, b = 1 } })");
    Vun::EmbossedTextObject* e = Embossed("e");
    ASSERT_NE(e, nullptr);
    Frame();
    EXPECT_EQ(e->GetHighlightColor(), 0xFF0000FFu);

    // The same shadow colour again changes nothing, whatever the highlight.
    e->SetHighlightColor(0xFF00FF00u);
    Frame();
    e->SetShadowColor(0xFFFF0000u);
    EXPECT_FALSE(e->IsDirty(Vun::DisplayObject::kColorFlag));

    // Setting the fill hands both layers back to the automatic colours. Their values follow in the
    // next frame, where black text gets a white highlight with alpha 138.
    Run("e:setFillColor(0)");
    EXPECT_TRUE(e->IsDefaultHighlightColor());
    EXPECT_TRUE(e->IsDefaultShadowColor());
    Frame();
    EXPECT_EQ(e->GetHighlightColor(), ((140u * 255 / 256) * 255 / 256) << 24 | 0x00FFFFFFu);
    // Now on the automatic colour, setting the held value invalidates.
    e->SetShadowColor(e->GetShadowColor());
    EXPECT_TRUE(e->IsDirty(Vun::DisplayObject::kColorFlag));

    // An empty table still switches the automatic colours off, which gives the next call something
    // to undo. The method is fetched as a value and called with the object as its first argument,
    // so it must work without the colon form.
    Run("e:setEmbossColor({}); local f = e.setTextColor; f(e, 1)");
    EXPECT_TRUE(e->IsDefaultShadowColor());

    // The embossed methods set text and size (device pixels).
    EXPECT_EQ(Run("e:setText('abc'); e:setSize(12); return e.text, e.size"), "abc 12");
    // Text objects answer nothing for setMask.
    EXPECT_EQ(Run("return e.setMask, display.newText('x', 0, 0).setMask"), "nil nil");
}

TEST_F(TextObjectTest, NewTextArgumentsAndMessages) {
    InitializeDisplay();
    // A bad optional value is reported and ignored, so the text is still made with the default; a
    // bad or missing text is an error. The string '1' is refused for x although Lua could convert
    // it, while a number is accepted as text. In the positional form a number after the position
    // starts the wrapping box and must be followed by a height. A leading group moves every
    // argument number up by one, from #5 to #6.
    struct Case {
        const char* code;
        const char* result;  // prefix of the result
        const char* logged;  // part of the log, or null for none
    } cases[] = {
        {"return display.newText({ text = 5 }).text", "5", nullptr},
        {"local t = display.newText({ text = 'a', x = '1', y = 2 }); return t.x, t.y", "0 2",
         "display.newText() ignoring invalid 'x' parameter (expected number but got string)"},
        {"return display.newText({ text = 'a', y = true }).y", "0",
         "display.newText() ignoring invalid 'y' parameter (expected number but got boolean)"},
        {"return display.newText({ text = 'a', width = {} }).text", "a",
         "display.newText() ignoring invalid 'width' parameter (expected number but got table)"},
        {"return display.newText({ text = 'a', height = 'x' }).text", "a",
         "display.newText() ignoring invalid 'height' parameter (expected number but got string)"},
        {"return display.newText({ text = 'a', align = 3 }).text", "a",
         "display.newText() ignoring invalid 'align' parameter (expected string but got number)"},
        {"return display.newText({ text = 'a', fontSize = 'big' }).size", "17",
         "display.newText() ignoring invalid 'fontSize' parameter (expected number but got string)"},
        {"return display.newText({ text = 'a', parent = 5 }).parent == display.getCurrentStage()", "true",
         "display.newText() ignoring invalid 'parent' parameter (expected table but got number)"},
        {"return display.newText({ x = 10 })", "error: ",
         "ERROR: display.newText() missing 'text' parameter (expected string but got nil)"},
        {"return display.newText({ text = {} })", "error: ",
         "ERROR: display.newText() invalid 'text' parameter (expected string but got table)"},
        {"return display.newText('a', 1, 2, 100, 'x')", "error: ",
         "ERROR: display.newText() bad argument #5 (expected height to be number but got string instead)"},
        {"local g = display.newGroup(); return display.newEmbossedText(g, 'a', 1, 2, 100, nil)", "error: ",
         "ERROR: display.newText() bad argument #6 (expected height to be number but got nil instead)"},
        {"return display.newText({}, 1, 2)", "error: ", "'text' parameter"},
        {"return display.newText(nil, 1, 2)", "error: ", "bad argument #1"},
        {"return display.newText('a', 1)", "error: ", "bad argument #3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The log collects across cases, so it is emptied first; otherwise an earlier message
        // could satisfy this case or break one that expects silence.
        fLog.lines.clear();
        const std::string result = Run(c.code);
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(result.rfind(c.result, 0), 0u) << result;
        if (c.logged) {
            // An error's message may arrive in the result or in the log, so the search covers both
            // joined together.
            EXPECT_NE((result + fLog.All()).find(c.logged), std::string::npos) << result << fLog.All();
        } else {
            EXPECT_EQ(fLog.All(), "");
        }
    }

    // Options: parent, position, alignment, wrapping box, font and size.
    ASSERT_EQ(Run("g = display.newGroup(); t = display.newText({ parent = g, text = 'ab', x = 5, y = 6, "
                  "width = 50, height = 20, align = 'right', font = 'Known', fontSize = 11 })"
                  "; return t.parent == g, t.x, t.y, t.size"),
              "true 5 6 11");
    EXPECT_EQ(fPlatform.fAlignment, "right");
    EXPECT_EQ(fPlatform.fFontName, "Known");
    EXPECT_EQ(fPlatform.fWidth, 50);
}

TEST_F(TextObjectTest, CompatibilityModePlacesTheCornerAndFillsEmbossedTextBlack) {
    InitializeDisplay("{ graphicsCompatibility = 1 }");
    // In this mode the given position is the top left corner, while x and y read as the centre.
    // The text is 18 x 10, so 10 + 9 = 19 and 20 + 5 = 25.
    ASSERT_EQ(Run("t = display.newText('abc', 10, 20, nil, 10); e = display.newEmbossedText('abc', 0, 0, nil, 10)"
                  "; return t.x, t.y"),
              "19 25");
    // Only embossed text starts out black; plain text keeps the display's default fill, which is
    // why both are checked.
    EXPECT_EQ(Embossed("e")->GetPath().GetFill()->GetColor(), 0xFF000000u);
    EXPECT_EQ(Text("t")->GetPath().GetFill()->GetColor(), fRuntime->GetDisplay().GetDefaults().GetFillColor());
}

} // namespace

namespace {

using KestroTest::ExpectPixels;
using KestroTest::Pixel;

// The fake bitmaps are solid, so a text covers its whole box.
TEST_F(TextObjectTest, EmbossLayersDrawOnePixelOffUnderTheText) {
    InitializeDisplay();
    // 'abcd' at size 10 is 24 x 10, so around (32, 16) it covers x 20 to 43 and y 11 to 20. The
    // shadow alone reaches column 19 and the highlight alone column 44, and the probes sit there.
    // At (44, 11) and (19, 20) neither layer arrives, so the grey must show through.
    Run("local bg = display.newRect(32, 32, 64, 64); bg:setFillColor(0.5)"
        "; local w = display.newEmbossedText('abcd', 32, 16, nil, 10); w:setFillColor(1)"
        "; local b = display.newEmbossedText('abcd', 32, 48, nil, 10); b:setFillColor(0)"
        "; local r = display.newText('ab', 10, 32, nil, 6); r:setFillColor(1, 0, 0)");
    // The grey makes both layers visible, as it can turn darker and lighter. A shadow of alpha 126
    // takes 127 to about 127 * (1 - 126 / 255) = 64, the value expected beside the white text.
    const Pixel grey{127, 127, 127, 255};
    ExpectPixels(Frame(), {
        // White text: strong shadow up-left, weak highlight down-right.
        {32, 16, {255, 255, 255, 255}}, {19, 14, {64, 64, 64, 255}}, {44, 18, {135, 135, 135, 255}},
        {44, 11, grey}, {19, 20, grey},
        // Black text: weak shadow, strong highlight.
        {32, 48, {0, 0, 0, 255}}, {19, 46, {118, 118, 118, 255}}, {44, 50, {195, 195, 195, 255}},
        // Plain text in its fill colour, nothing around it.
        {10, 32, {255, 0, 0, 255}}, {5, 30, {255, 0, 0, 255}}, {3, 32, grey}, {17, 32, grey}, {10, 28, grey},
    }, 4);
}

} // namespace

// ---------------------------------------------------------------------------
// Real text: fonts and bitmaps of the Linux platform.


namespace {

// Hands the work to the real font and bitmap classes instead of recording it. The tests on it
// therefore compare pixels, sizes and placements with each other and avoid fixed glyph sizes,
// which depend on the installed fonts.
class RealTextPlatform : public LuaDisplayTest::FolderPlatform {
public:
    Vun::PlatformFont* CreateSystemFont(int kind, float size) const override {
        return new Vun::AppleUIFont(kind, size);
    }
    // Unlike the fake, this never answers null: an object is made for whatever name is given.
    Vun::PlatformFont* CreateFont(const char* name, float size) const override {
        return new Vun::AppleUIFont(name, nullptr, size);
    }
    Vun::PlatformBitmap* CreateTextBitmap(const char* text, const Vun::PlatformFont& font, int width, int height,
                                          const char* alignment, float& baselineOffset) const override {
        return new Vun::AppleTextImageBitmap(text, font, alignment, baselineOffset, width, height, 4096);
    }
};

class RealTextTest : public LuaDisplayTest::Fixture<RealTextPlatform> {};

// The limits leave room for smooth glyph edges. Red text on the grey of 127 keeps 127 * (1 - c) of
// green at a coverage of c, so staying below 60 takes a little more than half coverage. Fainter
// edge pixels don't count as ink.
bool IsRed(const KestroTest::Pixel& p) { return p.r > 150 && p.g < 60 && p.b < 60; }
bool IsGreen(const KestroTest::Pixel& p) { return p.g > 200 && p.r < 60 && p.b < 60; }
bool IsBlue(const KestroTest::Pixel& p) { return p.b > 200 && p.r < 60 && p.g < 60; }

TEST_F(RealTextTest, TextDrawsInItsFillColourAndEmbossLayersSitOnePixelOff) {
    InitializeDisplay();
    const char* background = "local bg = display.newRect(32, 32, 64, 64); bg:setFillColor(0.5)";
    Run(std::string(background) + "; t = display.newText('HH', 32, 32, native.systemFontBold, 28)"
                                  "; t:setFillColor(1, 0, 0)");
    const std::string bounds = Run("local b = t.contentBounds; return b.xMin, b.yMin, b.xMax, b.yMax");
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // The bounds come back as text in the order of the return statement, and fewer than four
    // numbers means that the script failed, so its output is shown.
    ASSERT_EQ(std::sscanf(bounds.c_str(), "%lf %lf %lf %lf", &xMin, &yMin, &xMax, &yMax), 4) << bounds;
    const KestroTest::Image plain = Frame();

    // Ink in the fill colour, only inside the text's bounds.
    int ink = 0;
    for (int y = 0; y < plain.height; ++y) {
        for (int x = 0; x < plain.width; ++x) {
            if (IsRed(plain.At(x, y))) {
                ++ink;
                // Bounds may fall between pixels. With xMin at 10.5, pixel 10 is still half
                // covered, so the lower side gets one pixel of slack.
                EXPECT_TRUE(x >= xMin - 1 && x <= xMax && y >= yMin - 1 && y <= yMax) << x << ", " << y;
            }
        }
    }
    // Without a minimum the loop above would also pass on a frame that shows no text at all.
    EXPECT_GT(ink, 40);

    ClearStage();
    // The same text, font and place as before, so the plain frame can serve as a map of where the
    // ink lies, pixel by pixel.
    Run(std::string(background) + "; e = display.newEmbossedText('HH', 32, 32, native.systemFontBold, 28)"
                                  "; e:setFillColor(1, 0, 0)"
                                  "; e:setEmbossColor({ highlight = { r = 0, g = 1, b = 0 },"
                                  " shadow = { r = 0, g = 0, b = 1 } })");
    const KestroTest::Image embossed = Frame();
    int highlights = 0;
    int shadows = 0;
    // The border pixels are left out because the checks look one pixel up and left and one pixel
    // down and right, which must stay inside the image.
    for (int y = 1; y + 1 < embossed.height; ++y) {
        for (int x = 1; x + 1 < embossed.width; ++x) {
            const KestroTest::Pixel p = embossed.At(x, y);
            // Only nearly full ink, red above 240, has to be still red. On softer edges the
            // coloured layers rightly shine through.
            if (IsRed(plain.At(x, y)) && plain.At(x, y).r > 240) {
                EXPECT_TRUE(IsRed(p)) << "text not on top at " << x << ", " << y;
            }
            // The highlight is the ink moved one pixel right and down, the
            // shadow one pixel left and up.
            if (IsGreen(p)) {
                ++highlights;
                // This asks for less than IsRed does, since a layer's pixel may come from an edge
                // where the ink covers only part.
                EXPECT_GT(plain.At(x - 1, y - 1).r, 150) << x << ", " << y;
            }
            if (IsBlue(p)) {
                ++shadows;
                EXPECT_GT(plain.At(x + 1, y + 1).r, 150) << x << ", " << y;
            }
        }
    }
    EXPECT_GT(highlights, 5);
    EXPECT_GT(shadows, 5);
}

TEST_F(RealTextTest, ANewTextOfTheSameSizeGoesIntoTheTextureItHadAndDrawsAsAFreshOne) {
    InitializeDisplay();
    // sameTexture tells whether the new bitmap is expected to have the old one's size. Changing
    // digits keeps it, while one more character or an empty text, rendered as a single space,
    // doesn't.
    struct Case {
        const char* kind;
        const char* before;
        const char* after;
        bool sameTexture;
    };
    const Case cases[] = {
        {"newText", "12", "34", true},
        {"newText", "Score: 120", "Score: 455", true},
        {"newEmbossedText", "00:15", "00:16", true},
        {"newText", "12", "123", false},
        {"newText", "abc", "", false},
    };
    // Clears the stage and builds background and text from nothing, so the result can't depend on
    // what was shown before. Pointers to the earlier text must not be used after calling it.
    const auto make = [this](const Case& c, const char* text) {
        ClearStage();
        Run(std::string("bg = display.newRect(32, 32, 64, 64); bg:setFillColor(0.2)"
                        "; t = display.") + c.kind + "('" + text + "', 32, 32, native.systemFont, 13)"
                        "; t:setFillColor(1, 0.5, 0)");
    };
    for (const Case& c : cases) {
        make(c, c.before);
        // Drawing a frame first gives the text its mask and its place in the atlas or its texture;
        // before that there would be nothing to compare with.
        Frame();
        Vun::TextObject* text = dynamic_cast<Vun::TextObject*>(Object("t"));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(text->GetMask(), nullptr);
        // A plain text is drawn from the atlas (its own texture never goes
        // up) and keeps its place there; the embossed one keeps its texture.
        const bool atlas = text->DrawsFromAtlas();
        EXPECT_EQ(atlas, std::strcmp(c.kind, "newText") == 0) << c.before;
        const Vun::TextAtlas& textAtlas = fRuntime->GetDisplay().GetTextureFactory().GetTextAtlas();
        const int32_t slot = text->GetAtlasSlot();
        // The placement is copied, because the change of text below may rewrite the entry in the
        // atlas and a reference would then compare it with itself.
        const Vun::TextAtlas::Placement place = atlas ? textAtlas.GetPlacement(slot) : Vun::TextAtlas::Placement();
        const Vun::Texture* texture = text->GetMask()->GetPaint().GetTexture();
        const Vun::GPUResource* twin = texture->GetGPUResource();
        // A GPU copy of the text's own texture exists exactly when the atlas isn't used.
        ASSERT_EQ(twin != nullptr, !atlas) << c.before;

        Run(std::string("t.text = '") + c.after + "'");
        const KestroTest::Image changed = Frame();
        ASSERT_NE(text->GetMask(), nullptr);
        if (atlas) {
            // A bitmap of the same size stays in place (whether one of
            // another size moves is the atlas's choice).
            ASSERT_EQ(text->GetAtlasSlot(), slot);
            const Vun::TextAtlas::Placement& now = textAtlas.GetPlacement(slot);
            if (c.sameTexture) {
                EXPECT_TRUE(now.x == place.x && now.y == place.y) << c.before << " -> " << c.after;
            }
        } else {
            const Vun::Texture* now = text->GetMask()->GetPaint().GetTexture();
            // Texture and GPU copy must both be the same objects for the upload to count as
            // reused. For a bitmap of another size at least one of them has to be different.
            EXPECT_EQ(now == texture && now->GetGPUResource() == twin, c.sameTexture)
                << c.before << " -> " << c.after;
        }

        make(c, c.after);
        // The reference is the new text built from scratch. Leftovers of the old bitmap in a
        // reused place would show as differences from it, and not one differing pixel is allowed.
        const KestroTest::Image fresh = Frame();
        ASSERT_EQ(changed.width, fresh.width);
        ASSERT_EQ(changed.height, fresh.height);
        int differing = 0;
        for (int y = 0; y < fresh.height; ++y) {
            for (int x = 0; x < fresh.width; ++x) {
                const KestroTest::Pixel a = changed.At(x, y);
                const KestroTest::Pixel b = fresh.At(x, y);
                // Differences are counted and checked once after the loops, so a failure gives one
                // message with the total and not one for each pixel.
                differing += (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << c.kind << " " << c.before << " -> " << c.after;
    }
}

// Labels in a grid, white on black, each showing its number.
const char* const kLabels =
    "display.setDefault('background', 0, 0, 0); labels = {}"
    "; for i = 1, 20 do"
    "   local l = display.newText(tostring(i * 7), ((i - 1) % 4) * 16, math.floor((i - 1) / 4) * 12,"
    "     native.systemFont, 8)"
    "   l.anchorX, l.anchorY = 0, 0; labels[i] = l"
    " end";

// The figure belongs to the last drawn frame. Callers switch the renderer's statistics on before
// drawing.
int DrawCalls(Vun::Display& display) {
    return static_cast<int>(display.GetRenderer()->GetFrameStatistics().fDrawCallCount);
}

// The ink of the frame inside the label's box: each pixel against the
// text's own bitmap, which it must show (white text: the bitmap's bytes).
int WorstInkError(lua_State* L, const KestroTest::Image& frame, Vun::TextObject& text, int x0, int y0) {
    Vun::PlatformBitmap* bitmap = text.GetMask()->GetPaint().GetBitmap();
    const auto* bits = static_cast<const uint8_t*>(bitmap->GetBits(nullptr));
    int worst = 0;
    for (uint32_t y = 0; y < bitmap->Height(); ++y) {
        for (uint32_t x = 0; x < bitmap->Width(); ++x) {
            // Rows are stepped by their stored length and not by the width, since they may be
            // padded.
            const int want = bits[y * bitmap->BytesPerRow() + x];
            const int got = frame.At(x0 + static_cast<int>(x), y0 + static_cast<int>(y)).g;
            worst = std::max(worst, std::abs(want - got));
        }
    }
    return worst;
}

TEST_F(RealTextTest, LabelsOfOneColourDrawFromTheAtlasInOneDrawShowingTheirBitmaps) {
    InitializeDisplay();
    Vun::Display& display = fRuntime->GetDisplay();
    display.GetRenderer()->SetStatisticsEnabled(true);
    // The labels stand in cells of 16 x 12 with their top left corners on whole pixels. The sixth
    // shows 42 in column 1, row 1, so at (16, 12), and the last starts at (48, 48).
    ASSERT_EQ(Exec(kLabels), "");
    KestroTest::Image frame = Frame();
    const int atlasDraws = DrawCalls(display);
    EXPECT_LE(atlasDraws, 2) << "20 labels in one draw (and the background)";

    // Object looks up globals, so the label is first copied from the table into one.
    const auto label = [this](int i) {
        Run("current = labels[" + std::to_string(i) + "]");
        return dynamic_cast<Vun::TextObject*>(Object("current"));
    };
    for (int i = 1; i <= 20; ++i) {
        Vun::TextObject* text = label(i);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->DrawsFromAtlas()) << i;
        // The cell is computed as in the script, so i - 1 is used here too. The 48 out of 255
        // allows for small differences in sampling but not for another glyph.
        EXPECT_LE(WorstInkError(L, frame, *text, ((i - 1) % 4) * 16, ((i - 1) / 4) * 12), 48) << i;
    }

    // Every label changes, some to another width: still one draw, each
    // showing its new text.
    ASSERT_EQ(Exec("for i = 1, 20 do labels[i].text = tostring(i * 1111 % 977) end"), "");
    frame = Frame();
    EXPECT_LE(DrawCalls(display), 2);
    for (int i = 1; i <= 20; ++i) {
        Vun::TextObject* text = label(i);
        EXPECT_LE(WorstInkError(L, frame, *text, ((i - 1) % 4) * 16, ((i - 1) / 4) * 12), 48) << i;
    }

    // Colours differ by vertex, not by draw.
    ASSERT_EQ(Exec("for i = 1, 20 do labels[i]:setFillColor(i % 2, 1, (i % 3) / 2) end"), "");
    // With six mixes of red and blue among the labels, a colour held per draw would push the count
    // far above 2.
    Frame();
    EXPECT_LE(DrawCalls(display), 2);

    // The GPU's copies go and come back with the next drawing: the same
    // pixels.
    const KestroTest::Image steady = Frame();
    display.ReleaseGPUResources();
    // Hiding and showing one label changes the scene twice, so it has to be drawn anew, and it
    // ends with the same content as the steady frame.
    ASSERT_EQ(Exec("labels[1].isVisible = false"), "");
    Frame();
    ASSERT_EQ(Exec("labels[1].isVisible = true"), "");
    const KestroTest::Image again = Frame();
    EXPECT_EQ(again.rgba, steady.rgba);
    Vun::TextAtlas& atlas = display.GetTextureFactory().GetTextAtlas();
    ASSERT_NE(atlas.GetTexture(), nullptr);
    // The atlas texture has its GPU copy again, so the equal pixels came from a new upload.
    EXPECT_NE(atlas.GetTexture()->GetGPUResource(), nullptr);
}

TEST_F(RealTextTest, WhatTheAtlasCannotDrawDrawsThroughTheMaskWithTheSameInk) {
    InitializeDisplay();
    struct Case {
        const char* change;
        bool atlas;
    };
    // Setting a solid colour, another blend mode or a transform still leaves the text in the
    // atlas. A gradient, an effect or a moved mask takes it out. The effect has an intensity of 0
    // and the gradient runs from white to white, so the ink should stay the same on either path.
    const Case cases[] = {
        {"", true},
        {"t:setFillColor(0.5, 1, 0.25); t:setFillColor(1)", true},
        {"t.fill = { type = 'gradient', color1 = { 1 }, color2 = { 1 } }", false},
        {"t.fill.effect = 'filter.brightness'; t.fill.effect.intensity = 0", false},
        {"t.blendMode = 'add'", true},
        {"t.rotation = 90", true},
        {"t.xScale = 1.5", true},
        {"t.maskX = 30", false},
    };
    Vun::Display& display = fRuntime->GetDisplay();
    display.GetRenderer()->SetStatisticsEnabled(true);
    // A negative value means not measured yet. The first case, which changes nothing, sets the
    // reference, so it must stay at the head of the list.
    long long plainInk = -1;
    for (const Case& c : cases) {
        ClearStage();
        ASSERT_EQ(Exec("display.setDefault('background', 0, 0, 0)"
                       "; t = display.newText('Hi 42', 32, 32, native.systemFontBold, 14)"
                       "; t.anchorX, t.anchorY = 0.5, 0.5; " +
                       std::string(c.change)),
                  "")
            << c.change;
        const KestroTest::Image frame = Frame();
        Vun::TextObject* text = dynamic_cast<Vun::TextObject*>(Object("t"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->DrawsFromAtlas(), c.atlas) << c.change;
        long long ink = 0;
        // Starting at 1 and stepping by 4 adds up the green bytes. On black the sum measures how
        // much white ink there is, wherever it lies, so turning the text by 90 degrees doesn't
        // alter it much.
        for (size_t i = 1; i < frame.rgba.size(); i += 4) {
            ink += frame.rgba[i];
        }
        if (plainInk < 0) {
            plainInk = ink;
        }
        // Scaled text covers more; the mask moved away shows only part of
        // it; everything else shows the same text.
        if (std::strcmp(c.change, "t.xScale = 1.5") == 0) {
            // Stretching in one direction by 1.5 multiplies the covered area by the same factor;
            // smoothing at the edges is given 5 percent.
            EXPECT_NEAR(static_cast<double>(ink), 1.5 * static_cast<double>(plainInk), 0.05 * plainInk);
        } else if (std::strcmp(c.change, "t.maskX = 30") == 0) {
            EXPECT_LT(ink, plainInk) << c.change;
        } else {
            EXPECT_NEAR(static_cast<double>(ink), static_cast<double>(plainInk), 0.03 * plainInk) << c.change;
        }
    }

    // A text too large for the atlas keeps a texture of its own, and goes
    // into the atlas once it is small enough (and out again).
    ClearStage();
    ASSERT_EQ(Exec("t = display.newText('Big', 32, 32, native.systemFontBold, 60)"), "");
    Frame();
    Vun::TextObject* big = dynamic_cast<Vun::TextObject*>(Object("t"));
    ASSERT_NE(big, nullptr);
    // Draws a frame before adding up the ink, so the atlas questions that follow each call see the
    // state of that frame.
    const auto bigInk = [this]() {
        const KestroTest::Image frame = Frame();
        long long ink = 0;
        for (size_t i = 1; i < frame.rgba.size(); i += 4) {
            ink += frame.rgba[i];
        }
        return ink;
    };
    EXPECT_EQ(big->GetAtlasSlot(), Vun::TextAtlas::kNoSlot);
    EXPECT_FALSE(big->DrawsFromAtlas());
    // These are the text and size of the cases above, so the ink can be held against plainInk
    // although the text came from a texture of its own a frame earlier.
    ASSERT_EQ(Exec("t.size = 14; t.text = 'Hi 42'"), "");
    const long long small = bigInk();
    EXPECT_TRUE(big->DrawsFromAtlas());
    EXPECT_NEAR(static_cast<double>(small), static_cast<double>(plainInk), 0.03 * plainInk);
    ASSERT_EQ(Exec("t.size = 60"), "");
    // At 60 the glyphs have many times the area that they have at 14, but the stage cuts off what
    // doesn't fit, so only a factor of three is asked for.
    EXPECT_GT(bigInk(), 3 * small);
    EXPECT_EQ(big->GetAtlasSlot(), Vun::TextAtlas::kNoSlot);
    EXPECT_FALSE(big->DrawsFromAtlas());
}

TEST_F(RealTextTest, RemovedTextsFreeTheirAtlasSlotsAndTheLastTheAtlas) {
    InitializeDisplay();
    Vun::Display& display = fRuntime->GetDisplay();
    Vun::TextureFactory& factory = display.GetTextureFactory();
    Vun::TextAtlas& atlas = factory.GetTextAtlas();
    fRuntime->SetProperty(Vun::Runtime::kIsMainLoaded, true);
    // Taken before the first label exists, so that the end of the test can ask for exactly this
    // figure again.
    const uint32_t memoryBefore = factory.GetTextureMemoryUsed();
    ASSERT_EQ(Exec(kLabels), "");
    Frame();
    EXPECT_EQ(atlas.GetSlotCount(), 20);
    // The atlas counts one byte for each texel, kSize * kSize in all; other textures may come on
    // top, hence the lower limit.
    EXPECT_GE(factory.GetTextureMemoryUsed(), memoryBefore + Vun::TextAtlas::kSize * Vun::TextAtlas::kSize);

    // The script drops its own references and collects, and the frame that follows lets the
    // display finish the removal. Then 20 - 12 = 8 slots remain.
    ASSERT_EQ(Exec("for i = 1, 12 do labels[i]:removeSelf(); labels[i] = nil end; collectgarbage()"), "");
    Frame();
    EXPECT_EQ(atlas.GetSlotCount(), 8);

    ClearStage();
    // The table still refers to the last eight labels after the stage is cleared, so it has to go
    // as well before their slots are counted.
    Exec("labels = nil; collectgarbage()");
    Frame();
    EXPECT_EQ(atlas.GetSlotCount(), 0);
    // With the last slot gone the atlas gives up its texture, while the atlas object itself stays
    // and can still be asked.
    EXPECT_EQ(atlas.GetTexture(), nullptr);
    EXPECT_EQ(factory.GetTextureMemoryUsed(), memoryBefore) << "the atlas no longer counts";
}

} // namespace
