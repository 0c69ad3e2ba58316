// The graphics library from Lua in a runtime: image sheets and their frame
// tables, gradients, masks, image textures with their Lua keys, and texture
// release.
#include "Vun_Display.h"
#include "Vun_ImageSheet.h"
#include "Vun_ImageSheetPaint.h"
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_Log.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_LuaProxy.h"
#include "Vun_ShapeObject.h"
#include "Vun_SpriteObject.h"
#include "Vun_SpritePlayer.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"

#include "lua_display_fixture.h"

#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>


#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace GraphicsTests {

namespace {

using ImageFiles::Picture;
using Vun::ImageFrame;
using Vun::ImageSheet;
using Vun::ImageSheetRef;

// Adds PNG files and access to the C++ side of sheets and textures to the Lua display fixture. The
// display is not initialized here, so tests on this class run without a renderer; GraphicsDrawTest
// adds one.
class GraphicsTest : public LuaDisplayTest::Fixture<> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // Drops what was logged during set-up, so that fLog.Contains() finds lines of the test
        // itself.
        fLog.lines.clear();
    }

    void WritePng(const char* name, const Picture& picture) { WriteFile(name, ImageFiles::PngBytes(picture)); }

    // The sheet held by the global name.
    ImageSheet* Sheet(const char* global) {
        // The reference stays valid after the pop because the global still holds the userdata. The
        // returned pointer keeps nothing alive: once a test assigns a new sheet to the global, it
        // has to call this again. A global that holds no sheet gives null.
        lua_getglobal(L, global);
        ImageSheetRef* ref = ImageSheet::ToUserdata(L, -1);
        lua_pop(L, 1);
        return ref ? ref->GetSheet() : nullptr;
    }
    Vun::TextureFactory& Factory() { return fRuntime->GetDisplay().GetTextureFactory(); }
};

struct Rect4 {
    int x, y, w, h;
};

TEST_F(GraphicsTest, SingleFrameSizeLaysFramesOutInRowsWithBorders) {
    WritePng("sheet.png", Picture(256, 256));
    // Frames of 64 in a 256 texture fit four to a row, so index 4 starts the second row at (0,
    // 64). With border 2 a frame takes 60 + 2 * 2 = 64: x runs 2, 66, 130, 194 and the fifth frame
    // wraps to (2, 66). Indexes count from 0 on the C++ side.
    struct Case {
        const char* options;
        std::vector<Rect4> expected; // checked frames, by index below
        std::vector<int> indexes;
        int count;
    } cases[] = {
        {"{width = 64, height = 64, numFrames = 16}", {{0, 0, 64, 64}, {192, 0, 64, 64}, {0, 64, 64, 64}, {192, 192, 64, 64}},
         {0, 3, 4, 15}, 16},
        {"{width = 60, height = 60, border = 2, numFrames = 5}",
         {{2, 2, 60, 60}, {66, 2, 60, 60}, {130, 2, 60, 60}, {194, 2, 60, 60}, {2, 66, 60, 60}}, {0, 1, 2, 3, 4}, 5},
        // A negative border counts as none.
        {"{width = 128, height = 100, border = -5, numFrames = 3}", {{0, 0, 128, 100}, {128, 0, 128, 100}, {0, 100, 128, 100}},
         {0, 1, 2}, 3},
        // Only one content size given: the texture size bounds the frames.
        {"{width = 256, height = 256, numFrames = 1, sheetContentWidth = 512}", {{0, 0, 256, 256}}, {0}, 1},
        {"{numFrames = 0}", {}, {}, 0},
        {"{}", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ("", Exec(std::string("sheet = graphics.newImageSheet('sheet.png', ") + c.options + ")"));
        ImageSheet* sheet = Sheet("sheet");
        // Options without frames still give a sheet, one with a count of 0;
        // NewSpriteArgumentErrors relies on this.
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->GetNumFrames(), c.count);
        for (size_t i = 0; i < c.indexes.size(); ++i) {
            const ImageFrame* f = sheet->GetFrame(c.indexes[i]);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->GetX(), c.expected[i].x) << "frame " << c.indexes[i];
            EXPECT_EQ(f->GetY(), c.expected[i].y) << "frame " << c.indexes[i];
            EXPECT_EQ(f->GetWidth(), c.expected[i].w);
            EXPECT_EQ(f->GetHeight(), c.expected[i].h);
            EXPECT_FALSE(f->IsTrimmed());
        }
    }
    // Frame 1 of 64 x 64 covers a quarter of the width.
    ASSERT_EQ("", Exec("sheet = graphics.newImageSheet('sheet.png', {width = 64, height = 64, numFrames = 2})"));
    const ImageFrame* f = Sheet("sheet")->GetFrame(1);
    EXPECT_FLOAT_EQ(f->GetUMin(), 0.25f);
    EXPECT_FLOAT_EQ(f->GetUMax(), 0.5f);
    EXPECT_FLOAT_EQ(f->GetVMin(), 0.0f);
    EXPECT_FLOAT_EQ(f->GetVMax(), 0.25f);
}

TEST_F(GraphicsTest, ContentSizeScalesTexCoordsAndInsideFramePullsThemIn) {
    WritePng("sheet.png", Picture(256, 256));
    ASSERT_EQ("", Exec("sheet = graphics.newImageSheet('sheet.png', "
                      "{width = 64, height = 64, numFrames = 1, sheetContentWidth = 512, sheetContentHeight = 512})"));
    const ImageFrame* f = Sheet("sheet")->GetFrame(0);
    ASSERT_NE(f, nullptr);
    // The sheet is laid out for 512 units but the texture has 256, so the scale is 256 / 512 =
    // 0.5. The 64-unit frame covers 64 / 512 = 0.125 of the texture.
    EXPECT_FLOAT_EQ(f->GetScaleX(), 0.5f);
    EXPECT_FLOAT_EQ(f->GetUMin(), 0.0f);
    EXPECT_FLOAT_EQ(f->GetUMax(), 0.125f);
    EXPECT_FLOAT_EQ(f->GetVMax(), 0.125f);

    // Set before the sheet is made, whose coordinates are then pulled in by half a texel on each
    // side: 64 + 0.5 to 128 - 0.5 across and 0.5 to 32 - 0.5 down. This keeps filtering from
    // sampling the neighbouring frames.
    fRuntime->GetDisplay().GetDefaults().SetImageSheetSampledInsideFrame(true);
    ASSERT_EQ("", Exec("sheet = graphics.newImageSheet('sheet.png', {frames = {{x = 64, y = 0, width = 64, height = 32}}})"));
    f = Sheet("sheet")->GetFrame(0);
    EXPECT_FLOAT_EQ(f->GetUMin(), 64.5f / 256.0f);
    EXPECT_FLOAT_EQ(f->GetUMax(), 127.5f / 256.0f);
    EXPECT_FLOAT_EQ(f->GetVMin(), 0.5f / 256.0f);
    EXPECT_FLOAT_EQ(f->GetVMax(), 31.5f / 256.0f);
}

TEST_F(GraphicsTest, TrimmedFramesKeepSourceSizeAndCentreOffset) {
    WritePng("sheet.png", Picture(128, 128));
    // A source position and size become an offset between centres: position + (frame size - source
    // size) / 2. In the last element this is 1 + (20 - 22) / 2 = 0 on both axes.
    ASSERT_EQ("", Exec(R"(sheet = graphics.newImageSheet('sheet.png', {frames = {
        {x = 0, y = 0, width = 40, height = 30, sourceX = 5, sourceY = 3, sourceWidth = 50, sourceHeight = 40},
        {x = 40, y = 0, width = 40, height = 30},
        {x = 80, y = 0, width = 40, height = 30, sourceX = 5, sourceY = 5, sourceWidth = 50, sourceHeight = 40},
        {x = 0, y = 40, width = 20, height = 20, sourceX = 1, sourceY = 1, sourceWidth = 22, sourceHeight = 22},
    }}))"));
    ImageSheet* sheet = Sheet("sheet");
    ASSERT_EQ(sheet->GetNumFrames(), 4);
    const ImageFrame* a = sheet->GetFrame(0);
    // An offset on one axis is enough to count as trimmed: x comes out as 0 here, y does not.
    EXPECT_TRUE(a->IsTrimmed());
    EXPECT_EQ(a->GetSourceWidth(), 50);
    EXPECT_EQ(a->GetSourceHeight(), 40);
    EXPECT_FLOAT_EQ(a->GetOffsetX(), 0.0f); // 5 + (40 - 50) / 2
    EXPECT_FLOAT_EQ(a->GetOffsetY(), -2.0f); // 3 + (30 - 40) / 2
    // Without a source size a frame is never trimmed.
    EXPECT_FALSE(sheet->GetFrame(1)->IsTrimmed());
    // Without a source size the frame's own width stands in for it.
    EXPECT_EQ(sheet->GetFrame(1)->GetSourceWidth(), 40);
    // Offsets that cancel out leave the frame centred: not trimmed.
    EXPECT_FALSE(sheet->GetFrame(3)->IsTrimmed());
    // The source size is kept even though the frame does not count as trimmed.
    EXPECT_EQ(sheet->GetFrame(3)->GetSourceWidth(), 22);

    // The sprite-sheet export format: keys an element lacks keep the values
    // of the element before; "spriteTrimmed" decides the trim.
    ASSERT_EQ("", Exec(R"(sheet = graphics.newImageSheet('sheet.png', {spriteSheetFrames = {
        {textureRect = {x = 2, y = 4, width = 10, height = 12}, spriteColorRect = {x = 3, y = 1},
         spriteSourceSize = {width = 20, height = 16}, spriteTrimmed = true},
        {textureRect = {x = 30}},
        {textureRect = {x = 50.9, y = 4, width = 10, height = 12}, spriteTrimmed = false},
    }}))"));
    // The global now holds another sheet, so the earlier pointer must not be used any more.
    sheet = Sheet("sheet");
    ASSERT_EQ(sheet->GetNumFrames(), 3);
    EXPECT_TRUE(sheet->GetFrame(0)->IsTrimmed());
    EXPECT_FLOAT_EQ(sheet->GetFrame(0)->GetOffsetX(), -2.0f); // 3 + (10 - 20) / 2
    EXPECT_FLOAT_EQ(sheet->GetFrame(0)->GetOffsetY(), -1.0f); // 1 + (12 - 16) / 2
    EXPECT_EQ(sheet->GetFrame(1)->GetX(), 30);
    // The second element gives x alone; y and the width come from the first. The trim flag is not
    // carried over in this way.
    EXPECT_EQ(sheet->GetFrame(1)->GetY(), 4);
    EXPECT_EQ(sheet->GetFrame(1)->GetWidth(), 10);
    EXPECT_FALSE(sheet->GetFrame(1)->IsTrimmed()); // spriteTrimmed absent
    // Fractions are cut off, not rounded: 50.9 becomes 50.
    EXPECT_EQ(sheet->GetFrame(2)->GetX(), 50);
}

TEST_F(GraphicsTest, ImageSheetArgumentErrors) {
    WritePng("sheet.png", Picture(256, 256));
    // A 256 texture holds 4 * 4 = 16 frames of 64, so the 17th is the one that fails. With a
    // border of 2000000000 the step 64 + 2 * border does not fit in 32 bits; the call must still
    // report frame 1 as not fitting. A width of 300 is refused earlier, as larger than the
    // texture.
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"graphics.newImageSheet({}, {})", "bad argument #1 to 'newImageSheet' (string (filename) expected)"},
        {"graphics.newImageSheet('sheet.png')", "bad argument #2 to 'newImageSheet' (table (options) expected)"},
        {"graphics.newImageSheet('sheet.png', system.ResourceDirectory, 'x')",
         "bad argument #3 to 'newImageSheet' (table (options) expected)"},
        {"graphics.newImageSheet('sheet.png', {numFrames = 1, width = 300, height = 10})",
         "(for single frame size, 'options' table must contain valid 'width' and 'height' values)"},
        {"graphics.newImageSheet('sheet.png', {numFrames = 1, width = 10})",
         "(for single frame size, 'options' table must contain valid 'width' and 'height' values)"},
        {"graphics.newImageSheet('sheet.png', {numFrames = 17, width = 64, height = 64})",
         "Incorrect number of frames (w,h) = (64,64) with border (0) in texture (w,h) = (256,256). "
         "Failed after frame 17 out of 17."},
        {"graphics.newImageSheet('sheet.png', {numFrames = 2, width = 64, height = 64, border = 2000000000})",
         "Incorrect number of frames (w,h) = (64,64) with border (2000000000) in texture (w,h) = (256,256). "
         "Failed after frame 1 out of 2."},
        {"graphics.newImageSheet('sheet.png', {frames = {{width = 1, height = 1}, 5}})",
         "element 2, i.e. options[2], was not a table."},
        {"graphics.newImageSheet('sheet.png', {spriteSheetFrames = {'x'}})",
         "element 1, i.e. options.frames[1], was not a table."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The assignment makes a statement of the call. The expected text is searched for within
        // the message, since a raised Lua error usually starts with the chunk's position.
        const std::string message = Exec(std::string("local s = ") + c.call);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // A missing image returns nothing (the factory warned).
    EXPECT_EQ("0", Eval("select('#', graphics.newImageSheet('none.png', {numFrames = 1, width = 1, height = 1}))"));
    EXPECT_TRUE(fLog.Contains("Failed to find image 'none.png'"));
}

TEST_F(GraphicsTest, SheetLivesWhileAnyReferenceHoldsIt) {
    WritePng("sheet.png", Picture(64, 32));
    ASSERT_EQ("", Exec("sheet = graphics.newImageSheet('sheet.png', {width = 32, height = 32, numFrames = 2})"));
    ImageSheetRef ref;
    {
        lua_getglobal(L, "sheet");
        // Copies the reference out of the userdata, so the sheet has two holders from here on: the
        // Lua value and this local.
        ref = *ImageSheet::CheckUserdata(L, -1);
        lua_pop(L, 1);
    }
    EXPECT_EQ(ref.GetCount(), 2);
    std::unique_ptr<Vun::ImageSheetPaint> paint(Vun::ImageSheetPaint::NewForFrame(ref, 7));
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->GetFrame(), 1); // clamped to the last frame
    // The paint is a temporary and gives its reference back at the end of the statement; otherwise
    // the count below would be 3.
    EXPECT_EQ(std::unique_ptr<Vun::ImageSheetPaint>(Vun::ImageSheetPaint::NewForFrame(ref, -3))->GetFrame(), 0);
    // The global has to be cleared first, or the collection would find the userdata still
    // reachable and its reference would stay.
    ASSERT_EQ("", Exec("sheet = nil; collectgarbage('collect')"));
    EXPECT_EQ(ref.GetCount(), 2); // this one and the paint's
    // Leaves the paint as the last holder; the frame read next shows that it keeps the sheet alive
    // by itself.
    ref.Release();
    ASSERT_NE(paint->GetImageFrame(), nullptr);
    EXPECT_EQ(paint->GetImageFrame()->GetX(), 32);
    EXPECT_EQ(paint->AsPaint(Vun::Paint::kImageSheet), paint.get());
    // An image sheet paint also answers as a bitmap paint, so code that asks for kBitmap gets it
    // too; asking for an unrelated type gives null.
    EXPECT_EQ(paint->AsPaint(Vun::Paint::kBitmap), paint.get());
    EXPECT_EQ(paint->AsPaint(Vun::Paint::kGradient), nullptr);

    // Frame 1 maps unit coordinates into the right half.
    Vun::Array<Vun::Vertex2> uvs(nullptr);
    // The corners of the unit square. Frame 1 spans u from 0.5 to 1 and the full height, so u
    // becomes 0.5 + 0.5 * u and v stays.
    uvs.Append(Vun::Vertex2{0.0f, 0.0f});
    uvs.Append(Vun::Vertex2{1.0f, 1.0f});
    paint->ApplyUVTransform(uvs);
    EXPECT_FLOAT_EQ(uvs[0].x, 0.5f);
    EXPECT_FLOAT_EQ(uvs[1].x, 1.0f);
    EXPECT_FLOAT_EQ(uvs[1].y, 1.0f);
    paint.reset(); // the last reference: the sheet goes (checked by ASan)
}

TEST_F(GraphicsTest, GradientsAndMasks) {
    ASSERT_EQ("", Exec("g = graphics.newGradient({1, 0, 0}, {0, 0, 1}, 'down')"));
    // A gradient is a plain table with readable fields. table.concat() rejects nil, hence the
    // tostring() around the field that is absent outside compatibility mode.
    EXPECT_EQ("gradient down 1 1 nil", Eval("table.concat({g.type, g.direction, g.color1[1], g.color2[3], "
                                            "tostring(g.graphicsCompatibility)}, ' ')"));
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"graphics.newGradient({1}, {0})", "bad argument #3 to 'newGradient' (string expected, got no value)"},
        {"graphics.newGradient(1, {0}, 'up')", "bad argument #1 to 'newGradient' (table expected, got number)"},
        {"graphics.newGradient({1}, 'x', 'up')", "bad argument #2 to 'newGradient' (table expected, got string)"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(Exec(std::string("local g = ") + c.call).find(c.message), std::string::npos) << c.call;
    }
    // Gradients made from now on carry the compatibility mark, so that their colors can be told
    // apart from those made without it.
    fRuntime->GetDisplay().GetDefaults().SetV1Compatibility(true);
    EXPECT_EQ("1", Eval("graphics.newGradient({1}, {0}, 'up').graphicsCompatibility"));

    // A mask is a file path with a base directory, loaded when it is set.
    ASSERT_EQ("", Exec("m = graphics.newMask('mask.png', system.DocumentsDirectory)"));
    lua_getglobal(L, "m");
    Vun::FilePath* path = Vun::FilePath::Check(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(path->filename, "mask.png");
    EXPECT_EQ(path->baseDirectory, 1);
    EXPECT_EQ("0", Eval("select('#', graphics.newMask())"));
    EXPECT_EQ("true", Eval("package.loaded.graphics == graphics"));
}

TEST_F(GraphicsTest, ImageTextureKeysAndRelease) {
    WritePng("tex.png", Picture(30, 10));
    ASSERT_EQ("", Exec("tex = graphics.newTexture({type = 'image', filename = 'tex.png'})"));
    // The factory itself holds on to a texture made from Lua; the releases below bring this count
    // down again.
    EXPECT_EQ(Factory().GetRetainedCount(), 1u);
    // The name is the full path of the file and the directory is the virtual one, not the
    // directory the image was loaded from. The pair is what finds the texture again further down.
    EXPECT_EQ(fPlatform.fRoot + "/tex.png", Eval("tex.filename"));
    EXPECT_EQ("true", Eval("tex.baseDir == system.VirtualTexturesDirectory"));
    EXPECT_EQ("image", Eval("tex.type"));
    EXPECT_EQ("clampToEdge", Eval("tex.wrapX"));
    EXPECT_EQ("function", Eval("type(tex.preload)"));
    EXPECT_EQ("nil", Eval("tex.nothing"));
    // Keys are read-only.
    ASSERT_EQ("", Exec("tex.filename = 'x'; tex.type = 'canvas'"));
    EXPECT_EQ("image", Eval("tex.type"));
    EXPECT_NE(Eval("tex._properties").find("\"type\": \"image\""), std::string::npos) << Eval("tex._properties");
    // The same texture is found again by its name in the virtual directory.
    EXPECT_EQ("true", Eval("graphics.newTexture({type = 'image', filename = tex.filename, baseDir = tex.baseDir}) == tex"));
    // preload() on the Lua value adds one entry to the factory's queue. The length is compared
    // with the one before, so the test does not depend on the queue being empty.
    const size_t queued = Factory().GetPreloadQueueLength();
    ASSERT_EQ("", Exec("tex:preload()"));
    EXPECT_EQ(Factory().GetPreloadQueueLength(), queued + 1);

    // Released: the factory lets go and the Lua value is dead.
    Vun::WeakPtr<Vun::TextureResource> weak(Factory().Find((fPlatform.fRoot + "/tex.png").c_str()));
    ASSERT_TRUE(weak.NotNull());
    ASSERT_EQ("", Exec("tex:releaseSelf()"));
    EXPECT_EQ(Factory().GetRetainedCount(), 0u);
    EXPECT_FALSE(weak.NotNull());
    // Keys of a released texture read as nil instead of raising an error; tostring() is needed
    // because nil cannot be concatenated.
    EXPECT_EQ("nil nil nil", Eval("tostring(tex.type) .. ' ' .. tostring(tex.filename) .. ' ' .. tostring(tex.releaseSelf)"));
    // The finalizer of the Lua value runs after its texture is gone and has to cope with that.
    ASSERT_EQ("", Exec("tex = nil; collectgarbage('collect')"));
}

TEST_F(GraphicsTest, NewTextureErrorsAreLoggedAndReleaseByType) {
    WritePng("a.png", Picture(4, 4));
    // These mistakes are logged and give no result; unlike the argument errors of newImageSheet(),
    // they do not raise a Lua error.
    struct Case {
        const char* params;
        const char* line;
    } cases[] = {
        {"nil", "ERROR: display.newTexture() requires a table"},
        {"{}", "ERROR: display.newTexture() requires type field in parameters table"},
        {"{type = 'image'}", "ERROR: display.newTexture() requires a valid filename"},
        {"{type = 'canvas', width = 10}", "ERROR: display.newTexture() requires valid width and height"},
        {"{type = 'maskCanvas', width = 0, height = 10}", "ERROR: display.newTexture() requires valid width and height"},
        {"{type = 'picture'}", "ERROR: display.newTexture() unrecognized type"},
        {"{type = 'image', filename = 'missing.png'}", "WARNING: Failed to find image 'missing.png'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // Two cases expect the same line about width and height, so a line left from the case
        // before would let the second pass without logging.
        fLog.lines.clear();
        EXPECT_EQ("0", Eval(std::string("select('#', graphics.newTexture(") + c.params + "))"));
        EXPECT_TRUE(fLog.Contains(c.line));
    }
    // None of the failed calls may leave a texture behind in the factory.
    EXPECT_EQ(Factory().GetRetainedCount(), 0u);

    ASSERT_EQ("", Exec("a = graphics.newTexture({type = 'image', filename = 'a.png'})"));
    // Another type, or a table naming one, keeps images; an unknown name or
    // none releases every type.
    for (const char* call : {"graphics.releaseTextures('canvas')", "graphics.releaseTextures({type = 'external'})"}) {
        ASSERT_EQ("", Exec(call));
        EXPECT_EQ(Factory().GetRetainedCount(), 1u) << call;
    }
    ASSERT_EQ("", Exec("graphics.releaseTextures({type = 'image'})"));
    EXPECT_EQ(Factory().GetRetainedCount(), 0u);
    for (const char* call : {"graphics.releaseTextures()", "graphics.releaseTextures('everything')"}) {
        // Made anew in each round, because the release at the end of the round before has emptied
        // the factory.
        ASSERT_EQ("", Exec("b = graphics.newTexture({type = 'image', filename = 'a.png'})"));
        EXPECT_EQ(Factory().GetRetainedCount(), 1u);
        ASSERT_EQ("", Exec(call));
        EXPECT_EQ(Factory().GetRetainedCount(), 0u) << call;
    }
}

// A screen over the headless GL context.
class GraphicsDrawTest : public GraphicsTest {
protected:
    // The context is checked and made current before the display is initialized, because the
    // display makes its renderer on it. Without a context the skip returns before the Lua fixture
    // is set up. Index 0 passes no content table, so a content unit is one pixel of the 64 x 64
    // surface.
    void SetUp() override {
        context = Vun::HeadlessGLContext::Shared(64, 64, &error);
        if (!context) GTEST_SKIP() << "no headless GL context: " << (error ? error : "?");
        context->MakeCurrent();
        GraphicsTest::SetUp();
        fRuntime->GetDisplay().SetSurface(new DisplayTest::TestSurface(64, 64));
        ASSERT_TRUE(fRuntime->GetDisplay().Initialize(L, 0, 1));
    }
    // Renders once and reads the pixels back. A change to an object is seen in an image taken
    // afterwards, so a test calls this again after each change.
    KestroTest::Image Frame() {
        fRuntime->GetDisplay().Render();
        return KestroTest::Image::Read(*context);
    }

    // Filled in by Shared() when it fails, and possibly still null then, which the skip message
    // allows for.
    const char* error = nullptr;
    Vun::HeadlessGLContext* context = nullptr;
};

TEST_F(GraphicsDrawTest, RectFilledWithASheetFrameDrawsThatFrame) {
    // Four 8 x 8 frames side by side: red, green, blue, white.
    Picture picture(32, 8, 0xFF0000FFu);
    // Picture colors have alpha in the high byte and red in the low one, so FF00FF00 is opaque
    // green and FFFF0000 opaque blue.
    picture.Fill(8, 0, 8, 8, 0xFF00FF00u);
    picture.Fill(16, 0, 8, 8, 0xFFFF0000u);
    picture.Fill(24, 0, 8, 8, 0xFFFFFFFFu);
    WritePng("strip.png", picture);
    ASSERT_EQ("", Exec("sheet = graphics.newImageSheet('strip.png', {width = 8, height = 8, numFrames = 4})"));
    lua_getglobal(L, "sheet");
    // A copy, so the sheet stays alive for the paint whatever happens to the Lua global.
    const ImageSheetRef ref = *ImageSheet::CheckUserdata(L, -1);
    lua_pop(L, 1);

    Vun::RectShapeObject* rect = Vun::RectShapeObject::New(fRuntime->GetDisplay().GetAllocator(), 40.0f, 40.0f);
    Vun::ImageSheetPaint* paint = Vun::ImageSheetPaint::NewForFrame(ref, 1);
    rect->SetFill(paint);
    fRuntime->GetDisplay().GetStage()->Insert(-1, rect, false);
    // Moves the centre to the middle of the surface: the 40-pixel square then covers 12 to 52 on
    // both axes. The 8 texels of a frame are stretched by 5, so half a texel is 2.5 pixels and the
    // samples at 15 and 47 lie clear of the blended edges; 4 lies outside.
    rect->Translate(32.0f, 32.0f);

    const KestroTest::Pixel green{0, 255, 0, 255};
    const KestroTest::Pixel blue{0, 0, 255, 255};
    const KestroTest::Pixel black{0, 0, 0, 255};
    KestroTest::Image image = Frame();
    // The whole rectangle shows frame 1 (linear filtering blends the last
    // half texel at the frame edges with the neighbours).
    for (int x : {15, 32, 47}) {
        EXPECT_TRUE(KestroTest::Near(image.At(x, 32), green, 8)) << x << ": " << image.At(x, 32);
    }
    EXPECT_TRUE(KestroTest::Near(image.At(4, 32), black, 8)) << image.At(4, 32);

    // A new frame rebuilds the texture coordinates at the next frame.
    paint->SetFrame(2);
    image = Frame();
    for (int x : {15, 32, 47}) {
        EXPECT_TRUE(KestroTest::Near(image.At(x, 32), blue, 8)) << x << ": " << image.At(x, 32);
    }
}

TEST_F(GraphicsDrawTest, CustomEffectsAreDefinedListedAndUndefined) {
    // The effect is later addressed by its category, group and name joined with dots:
    // 'filter.sheet.red'.
    ASSERT_EQ("", Exec(R"(effect = {
        category = "filter", group = "sheet", name = "red",
        fragment = "P_COLOR vec4 FragmentKernel( P_UV vec2 uv ) { return vec4( 1.0, 0.0, 0.0, 1.0 ); }" })"));
    EXPECT_EQ("true", Eval("graphics.defineEffect(effect)"));
    // An argument that is no table is answered with false instead of an error.
    EXPECT_EQ("false", Eval("graphics.defineEffect('filter.x')"));
    EXPECT_EQ("true", Eval("graphics.undefineEffect('filter.sheet.red')"));
    // Defining the same table again works once the name has been undefined.
    EXPECT_EQ("true", Eval("graphics.defineEffect(effect)"));
    // Lists by category name; other names list nothing.
    EXPECT_EQ("bloom", Eval("graphics.listEffects('filter')[1]"));
    // The result is an empty table, not nil, so the length operator can be applied without a
    // check.
    EXPECT_EQ("0", Eval("#graphics.listEffects('nothing')"));
    EXPECT_EQ("0", Eval("#graphics.listEffects()"));
}

TEST_F(GraphicsTest, EffectsNeedARenderer) {
    // Before the display has a renderer there is no shader factory.
    EXPECT_EQ("false", Eval("graphics.defineEffect({category = 'filter', name = 'x', fragment = ''})"));
    EXPECT_EQ("false", Eval("graphics.undefineEffect('filter.custom.x')"));
    EXPECT_EQ("0", Eval("#graphics.listEffects('filter')"));
}

// Sprites over a strip of eight 8 x 8 frames, driven by the display's
// sprite player at chosen times. Each "sprite" event is logged as
// "phase:frame".
class SpriteTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        WritePng("strip.png", Picture(64, 8));
        // Events carry the frame's position in the sequence, counted from 1, not its index in the
        // sheet. take() returns the events since the last call and empties the list, so each check
        // sees its own stretch of time.
        ASSERT_EQ("", Exec(R"(
            sheet = graphics.newImageSheet('strip.png', {width = 8, height = 8, numFrames = 8})
            events = {}
            function listen(sprite)
                sprite:addEventListener("sprite", function(e)
                    events[#events + 1] = e.phase .. ":" .. e.target.frame
                end)
            end
            function take() local t = table.concat(events, " "); events = {}; return t end
        )"));
        Step(1000); // the player's clock starts
    }
    // The time is a point on the player's clock, not a span: Step(1100) after Step(1000) lets 100
    // ms pass. Times in a test must therefore not go backwards.
    void Step(uint64_t ms) { fRuntime->GetDisplay().GetSpritePlayer().Run(L, ms); }
    std::string Events() { return Eval("take()"); }
    // Gives the C++ object behind a Lua global, or null when it is no sprite. The first cast is
    // not checked at run time, so the global must hold a display object. GetSheetFrame() on the
    // result counts sheet frames from 0, while Lua's frame counts from 1 within the sequence.
    Vun::SpriteObject* Sprite(const char* global) {
        lua_getglobal(L, global);
        Vun::MLuaProxyable* object = Vun::LuaProxy::GetProxyableObject(L, -1);
        lua_pop(L, 1);
        return object ? dynamic_cast<Vun::SpriteObject*>(&static_cast<Vun::DisplayObject&>(*object)) : nullptr;
    }
};

TEST_F(SpriteTest, TimedSequenceLoopsAndLoopCountEndsIt) {
    ASSERT_EQ("", Exec("s = display.newSprite(sheet, {name = 'run', start = 1, count = 4, time = 400}); listen(s); s:play()"));
    // 400 ms over 4 frames is 100 ms each. The steps at 1050 and 1399 fall inside a frame and log
    // nothing; 1400 is the end of the fourth frame and starts the next loop.
    for (uint64_t t : {1000, 1050, 1100, 1200, 1300, 1399, 1400}) Step(t);
    EXPECT_EQ("began:1 next:2 next:3 next:4 loop:1", Events());
    EXPECT_EQ("run 4 true", Eval("s.sequence .. ' ' .. s.numFrames .. ' ' .. tostring(s.isPlaying)"));

    // Silences s, so that the events checked next come from t alone. The step to 2000 then moves
    // the clock on before t starts.
    ASSERT_EQ("", Exec("s:pause()"));
    Step(2000);
    ASSERT_EQ("", Exec("t = display.newSprite(sheet, {start = 5, count = 4, time = 400, loopCount = 2}); listen(t); t:play()"));
    // Two loops of 400 ms take 800 ms, so the steps up to 3000 go past the end.
    for (uint64_t t = 2100; t <= 3000; t += 100) Step(t);
    const std::string events = Events();
    EXPECT_EQ(events.substr(0, 8), "began:1 ");
    EXPECT_NE(events.find("next:4 loop:1 next:2"), std::string::npos) << events;
    EXPECT_EQ(events.substr(events.size() - 7), "ended:4") << events;
    EXPECT_EQ("false 4 nil", Eval("tostring(t.isPlaying) .. ' ' .. t.frame .. ' ' .. tostring(t.sequence)"));
    // The sprite stays on its last frame when it ends: start 5 plus 3 is sheet frame 8, which is
    // index 7.
    EXPECT_EQ(Sprite("t")->GetSheetFrame(), 7);
    // Play after the end starts again from the first frame.
    ASSERT_EQ("", Exec("t:play()"));
    EXPECT_EQ("1 true", Eval("t.frame .. ' ' .. tostring(t.isPlaying)"));
    EXPECT_EQ(Sprite("t")->GetSheetFrame(), 4);
}

TEST_F(SpriteTest, UntimedSequencesStepOncePerUpdate) {
    // "bounce" in any case goes back and forth.
    ASSERT_EQ("", Exec("b = display.newSprite(sheet, {start = 1, count = 4, loopDirection = 'BOUNCE'}); listen(b); b:play()"));
    // Without a time the milliseconds do not matter: an update moves one frame on, and the first
    // update after play() shows the first frame. A bounce over four frames repeats after six
    // updates, 0 1 2 3 2 1. The turn at the far end is reported as "bounce" and the return to the
    // first frame as "loop".
    std::vector<int> frames;
    for (int i = 0; i < 9; ++i) {
        Step(2000 + i);
        frames.push_back(Sprite("b")->GetSheetFrame());
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 2, 1, 0, 1, 2}));
    EXPECT_EQ("began:1 next:2 next:3 bounce:4 next:3 next:2 loop:1 next:2 next:3", Events());

    // A frame list plays its sheet frames in its order.
    ASSERT_EQ("", Exec("l = display.newSprite(sheet, {frames = {3, 1, 2}}); l:play()"));
    frames.clear();
    for (int i = 0; i < 4; ++i) {
        Step(3000 + i);
        frames.push_back(Sprite("l")->GetSheetFrame());
    }
    // The list counts sheet frames from 1, so 3, 1, 2 are the indexes 2, 0, 1; the fourth update
    // wraps to the first entry.
    EXPECT_EQ(frames, (std::vector<int>{2, 0, 1, 2}));
}

TEST_F(SpriteTest, FrameTimesTimeScaleAndSetFrame) {
    // Durations 100, 200, 200, 200: the last entry covers the frames after it.
    ASSERT_EQ("", Exec("s = display.newSprite(sheet, {start = 1, count = 4, time = {100, 200}}); listen(s); s:play()"));
    // The frames start at 1000, 1100, 1300 and 1500, and the loop at 1000 + 700 = 1700. The steps
    // at 1099 and 1299 come one millisecond early and must log nothing.
    for (uint64_t t : {1000, 1099, 1100, 1299, 1300, 1500, 1700}) Step(t);
    EXPECT_EQ("began:1 next:2 next:3 next:4 loop:1", Events());

    // Doubling the time scale keeps the frame and halves what is left.
    ASSERT_EQ("", Exec("s:pause()"));
    Step(2000);
    ASSERT_EQ("", Exec("u = display.newSprite(sheet, {start = 1, count = 8, time = 800}); listen(u); u:play()"));
    Step(2000);
    // 800 ms over 8 frames is 100 ms each, so frame 3 runs from 2200 to 2300. At double speed the
    // remaining 50 ms pass in 25, which moves the change from 2300 to 2275.
    Step(2250); // frame 3, 50 ms into it
    ASSERT_EQ("", Exec("u.timeScale = 2"));
    Step(2251);
    EXPECT_EQ("3", Eval("u.frame"));
    Step(2275); // 50 ms of frame time left at double speed
    EXPECT_EQ("4", Eval("u.frame"));
    Events();

    // Bad values warn and are corrected.
    ASSERT_EQ("", Exec("u.timeScale = 0"));
    EXPECT_TRUE(fLog.Contains("WARNING: sprite.timeScale must be >= 0.05. Using 0.05"));
    EXPECT_FLOAT_EQ(Sprite("u")->GetTimeScale(), 0.05f);
    // Indexes outside 1 to 8 are moved to the nearer end with a warning, for setFrame() and
    // useFrameForAnchors() alike. The sprite was paused, and setting a frame does not start it.
    ASSERT_EQ("", Exec("u:pause(); u:setFrame(99)"));
    EXPECT_TRUE(fLog.Contains("WARNING: sprite:setFrame() given invalid index (99). Using index of 8 instead"));
    EXPECT_EQ("8 false", Eval("u.frame .. ' ' .. tostring(u.isPlaying)"));
    ASSERT_EQ("", Exec("u:setFrame(0)"));
    EXPECT_TRUE(fLog.Contains("WARNING: sprite:setFrame() given invalid index (0). Using index of 1 instead"));
    EXPECT_EQ("1", Eval("u.frame"));
    ASSERT_EQ("", Run("u:useFrameForAnchors(-3); u:useFrameForAnchors(12)"));
    EXPECT_TRUE(fLog.Contains("WARNING: sprite:useFrameForAnchors() given invalid index (-3). Using index of 1 instead"));
    EXPECT_TRUE(fLog.Contains("WARNING: sprite:useFrameForAnchors() given invalid index (12). Using index of 8 instead"));
    // Read-only keys are swallowed.
    ASSERT_EQ("", Exec("u.frame = 5; u.numFrames = 1"));
    EXPECT_EQ("1 8", Eval("u.frame .. ' ' .. u.numFrames"));
}

TEST_F(SpriteTest, SequencesByName) {
    ASSERT_EQ("", Exec(R"(s = display.newSprite(sheet, {
        {name = 'walk', start = 1, count = 4},
        {name = 'jump', frames = {8, 7}},
    }))"));
    EXPECT_EQ(Sprite("s")->GetSequenceCount(), 2);
    // The first sequence in the list is the current one until setSequence() is called.
    EXPECT_EQ("walk 4", Eval("s.sequence .. ' ' .. s.numFrames"));
    ASSERT_EQ("", Exec("s:play()"));
    Step(1001);
    Step(1002);
    EXPECT_EQ("2", Eval("s.frame"));
    // The current name restarts it at the first frame without playing.
    ASSERT_EQ("", Exec("s:setSequence('walk')"));
    EXPECT_EQ("1 false", Eval("s.frame .. ' ' .. tostring(s.isPlaying)"));
    ASSERT_EQ("", Exec("s:setSequence('jump')"));
    EXPECT_EQ("jump 2", Eval("s.sequence .. ' ' .. s.numFrames"));
    // The first entry of 'jump' is sheet frame 8, index 7: changing the sequence shows its first
    // frame at once, without a step.
    EXPECT_EQ(Sprite("s")->GetSheetFrame(), 7);
    // An unknown name restarts the current sequence.
    ASSERT_EQ("", Exec("s:setSequence('fly')"));
    EXPECT_EQ("jump", Eval("s.sequence"));
    // Sequences that name no frames are left out.
    ASSERT_EQ("", Exec("n = display.newSprite(sheet, {{name = 'a'}, {name = 'b', frames = {}}, {name = 'c', start = 2}})"));
    // 'a' has neither a start nor a list and 'b' has an empty list, so both go. 'c' has a start
    // but no count and gets a single frame.
    EXPECT_EQ(Sprite("n")->GetSequenceCount(), 1);
    EXPECT_EQ("c 1", Eval("n.sequence .. ' ' .. n.numFrames"));

    // A huge frame count with a duration table: only the given durations are
    // kept, and a far frame is timed without walking every frame before it.
    ASSERT_EQ("", Exec("h = display.newSprite(sheet, {start = 1, count = 2000000000, time = {100, 50}}); listen(h)"));
    Step(2000);
    ASSERT_EQ("", Exec("h:play()"));
    Step(2000);
    Step(2100);
    EXPECT_EQ("2", Eval("h.frame"));
    // With 100 ms for the first frame and 50 for the others, this frame starts at 100 + 50 *
    // 1999999997 = 99999999950 ms, more than 32 bits can hold. The frame must survive both the
    // jump and the change of time scale.
    ASSERT_EQ("", Exec("h:setFrame(1999999999)"));
    EXPECT_EQ("1999999999", Eval("h.frame"));
    ASSERT_EQ("", Exec("h:pause(); h.timeScale = 0.5"));
    EXPECT_EQ("1999999999", Eval("h.frame"));
}

TEST_F(SpriteTest, SpriteDeletedInsideItsOwnListenerIsNotVisitedAgain) {
    // The listener drops the last Lua reference and collects while the player is still in the
    // middle of its update, so the sprite goes away during its own event. Its listener logs
    // nothing; the events checked below are b's.
    ASSERT_EQ("", Exec(R"(
        a = display.newSprite(sheet, {start = 1, count = 2})
        b = display.newSprite(sheet, {start = 1, count = 2})
        a:addEventListener("sprite", function(e)
            if e.phase == "next" then
                display.remove(a); a = nil
                collectgarbage("collect")
            end
        end)
        listen(b)
        a:play(); b:play()
    )"));
    EXPECT_EQ(fRuntime->GetDisplay().GetSpritePlayer().GetSpriteCount(), 2);
    Step(2000);
    Step(2001); // a removes and deletes itself; b still steps
    Step(2002);
    // b has an event for each of the three steps, so removing a did not make the player skip its
    // neighbour.
    EXPECT_EQ("began:1 next:2 loop:1", Events());
    EXPECT_EQ(fRuntime->GetDisplay().GetSpritePlayer().GetSpriteCount(), 1);
}

TEST_F(SpriteTest, NewSpriteArgumentErrors) {
    // Errors are logged and the call returns nothing. With a group as the first argument the sheet
    // moves to the second place, and the message names argument #2.
    struct Case {
        const char* call;
        const char* line;
    } cases[] = {
        {"display.newSprite({}, {})", "ERROR: display.newSprite() requires argument #1 to be an imageSheet"},
        {"display.newSprite(display.newGroup(), 5, {})", "ERROR: display.newSprite() requires argument #2 to be an imageSheet"},
        {"display.newSprite(sheet, 'run')", "ERROR: display.newSprite() requires argument #2 to a table containing sequence data"},
    };
    for (const Case& c : cases) {
        fLog.lines.clear();
        EXPECT_EQ("0", Eval(std::string("select('#', ") + c.call + ")")) << c.call;
        EXPECT_TRUE(fLog.Contains(c.line)) << c.call;
    }
    // A sheet without frames makes no sprite.
    fLog.lines.clear();
    // The inner call succeeds and gives a sheet with no frames; it is newSprite() that refuses it.
    EXPECT_EQ("0", Eval("select('#', display.newSprite(graphics.newImageSheet('strip.png', {}), {start = 1}))"));
    EXPECT_TRUE(fLog.Contains("ERROR: display.newSprite() failed. Returning 'nil'"));
    // A sprite in a group, sized by its first frame.
    EXPECT_EQ("8 8 true", Eval("(function() local g = display.newGroup(); local s = display.newSprite(g, sheet, "
                               "{start = 1}); return s.width .. ' ' .. s.height .. ' ' .. tostring(s.parent == g) end)()"));
}

} // namespace

} // namespace GraphicsTests
