// Captures on the headless GL context: objects, regions and the screen drawn
// into textures whose pixels read back as drawn, colour samples, what an
// empty or off-screen region gives, and a screen that still draws normally
// afterwards.
#include "Vun_File.h"
#include "Vun_GroupObject.h"
#include "Vun_LinuxBitmapWriter.h"
#include "Vun_LinuxImageDecoder.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"
#include "Vun_TextureResource.h"

#include "display_fixture.h"
#include "gl_harness.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace DisplayCaptureTests {

using DisplayTest::RectObject;
using KestroTest::Image;
using KestroTest::Pixel;

namespace {

const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};

// Steps from row to row by BytesPerRow instead of width times 4, so rows with padding at the end
// are read correctly too. Coordinates are not checked against the bitmap's size.
Pixel BitmapPixel(Vun::PlatformBitmap& bitmap, int x, int y) {
    const auto* bits = static_cast<const uint8_t*>(bitmap.GetBits(nullptr));
    const uint8_t* p = bits + bitmap.BytesPerRow() * y + x * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
}

// Gives each test a 64 x 64 display with two rectangles that do not overlap, already rendered
// once. Tests sample points in and around them, so moving or resizing either one changes the
// expected pixels below.
class CaptureTest : public DisplayTest::RectScene {
protected:
    void SetUp() override {
        // GTEST_FAIL returns from SetUp at once, and gtest then skips the test body, so red and
        // green are not used while null.
        if (!StartDisplay(new DisplayTest::TestSurface(64, 64))) {
            GTEST_FAIL() << "no headless GL context: " << (error ? error : "?");
        }
        // Red 20 x 10 at (10..30, 20..30); green 8 x 8 at (40..48, 40..48).
        red = AddRect(stage(), 20.0f, 25.0f, 20.0f, 10.0f, 0xFF0000FFu);
        green = AddRect(stage(), 44.0f, 44.0f, 8.0f, 8.0f, 0xFF00FF00u);
        display().Render();
    }

    // Borrowed pointers to objects on the stage; the tests move them but do not delete them.
    RectObject* red = nullptr;
    RectObject* green = nullptr;
};

TEST_F(CaptureTest, ObjectCaptureHoldsTheObjectAlone) {
    // The first flag asks for the pixels to be read back into a bitmap, the last one crops the
    // object to the screen. The returned paint belongs to the caller, hence the unique_ptr.
    std::unique_ptr<Vun::BitmapPaint> paint(display().CaptureObject(*red, true, false, true));
    ASSERT_TRUE(paint);
    Vun::PlatformBitmap* bitmap = paint->GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->Width(), 20u);
    ASSERT_EQ(bitmap->Height(), 10u);
    // The first and the last pixel are both red, so the image begins and ends exactly at the
    // object's edges and no background is included.
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(*bitmap, 0, 0), kRed, 2));
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(*bitmap, 19, 9), kRed, 2));
    EXPECT_EQ(paint->GetTextureResource()->GetTexture().GetWidth(), 20u);
    // The capture leaves the scene to be drawn again.
    EXPECT_FALSE(display().GetScene().IsClean());
}

TEST_F(CaptureTest, RegionsAndTheScreenReadBackAsDrawn) {
    // Left half over the red rectangle, right half over the background.
    std::unique_ptr<Vun::BitmapPaint> region(display().CaptureBounds(Vun::Rect(20, 22, 40, 26), true, false));
    ASSERT_TRUE(region);
    Vun::PlatformBitmap& bits = *region->GetBitmap();
    // The region 20..40 x 22..26 gives 20 x 4 pixels. Pixel (2, 1) is content (22, 23), inside
    // red's 10..30, and (15, 1) is (35, 23), past its right edge.
    ASSERT_EQ(bits.Width(), 20u);
    ASSERT_EQ(bits.Height(), 4u);
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(bits, 2, 1), kRed, 2)) << BitmapPixel(bits, 2, 1);
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(bits, 15, 1), kBlack, 2)) << BitmapPixel(bits, 15, 1);

    std::unique_ptr<Vun::BitmapPaint> screen(display().CaptureScreen(true, false));
    ASSERT_TRUE(screen);
    Vun::PlatformBitmap& all = *screen->GetBitmap();
    ASSERT_EQ(all.Width(), 64u);
    ASSERT_EQ(all.Height(), 64u);
    // Top row first: content y grows downwards in the bitmap too.
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(all, 15, 22), kRed, 2)) << BitmapPixel(all, 15, 22);
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(all, 45, 45), kGreen, 2)) << BitmapPixel(all, 45, 45);
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(all, 5, 5), kBlack, 2)) << BitmapPixel(all, 5, 5);
    // Guards against an upside-down image: flipped, red's rows 20..29 would land on 34..43 and
    // cover this pixel.
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(all, 15, 40), kBlack, 2)) << BitmapPixel(all, 15, 40);

    // Without readPixels there is a texture and no bitmap.
    std::unique_ptr<Vun::BitmapPaint> texture(display().CaptureScreen(false, false));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetBitmap(), nullptr);
}

TEST_F(CaptureTest, TheScreenDrawsNormallyAfterACapture) {
    // A capture draws into a texture, so the display has to go back to the screen afterwards. If
    // it did not, the Render below would leave the old picture in place.
    std::unique_ptr<Vun::BitmapPaint> paint(display().CaptureObject(*green, true, false, true));
    ASSERT_TRUE(paint);
    // Both red samples depend on this move: (40, 25) was background before and (15, 25) was red,
    // so a stale frame fails twice.
    red->Translate(20.0f, 0.0f);  // now 30..50 x 20..30
    display().Render();
    const Image image = Image::Read(*context);
    EXPECT_TRUE(KestroTest::Near(image.At(40, 25), kRed, 2)) << image.At(40, 25);
    EXPECT_TRUE(KestroTest::Near(image.At(15, 25), kBlack, 2)) << image.At(15, 25);
    EXPECT_TRUE(KestroTest::Near(image.At(44, 44), kGreen, 2)) << image.At(44, 44);
}

TEST_F(CaptureTest, ColorSamplesReadOnePixel) {
    struct Case {
        // Coordinates end in .5 to hit the middle of a pixel, which keeps rounding from choosing a
        // neighbour.
        float x, y;
        Pixel expected;
    } cases[] = {{15.5f, 22.5f, kRed}, {44.5f, 44.5f, kGreen}, {2.5f, 60.5f, kBlack}};
    for (const Case& c : cases) {
        // The buffer starts with values that match none of the expected colours within 2, so a
        // sample that returns true without writing is caught.
        uint8_t pixel[4] = {1, 2, 3, 4};
        ASSERT_TRUE(display().ColorSample(c.x, c.y, pixel));
        EXPECT_TRUE(KestroTest::Near(Pixel{pixel[0], pixel[1], pixel[2], pixel[3]}, c.expected, 2))
            << c.x << "," << c.y << ": " << Pixel{pixel[0], pixel[1], pixel[2], pixel[3]};
    }
}

TEST_F(CaptureTest, EmptyOrOffscreenRegionsMakeNoTexture) {
    // Zero width, swapped edges, wholly off screen.
    EXPECT_EQ(display().CaptureBounds(Vun::Rect(10, 10, 10, 20), true, false), nullptr);
    // At this level swapped edges count as empty and give null, whereas captureBounds in Lua
    // exchanges them first.
    EXPECT_EQ(display().CaptureBounds(Vun::Rect(30, 10, 10, 20), true, false), nullptr);
    EXPECT_EQ(display().CaptureBounds(Vun::Rect(100, 100, 120, 130), true, false), nullptr);
    EXPECT_EQ(display().CaptureBounds(Vun::Rect(-50, 0, -10, 20), true, false), nullptr);
    uint8_t pixel[4] = {0, 0, 0, 0};
    EXPECT_FALSE(display().ColorSample(-20.0f, -20.0f, pixel));

    // An object wholly off screen, cropped to it; one with nothing to draw.
    RectObject* away = AddRect(stage(), 200.0f, 200.0f, 10.0f, 10.0f, 0xFFFFFFFFu);
    EXPECT_EQ(display().CaptureObject(*away, true, false, true), nullptr);
    // A zero-size object gives null even without cropping, so the result does not depend on where
    // it stands.
    RectObject* empty = AddRect(stage(), 20.0f, 20.0f, 0.0f, 0.0f, 0xFFFFFFFFu);
    EXPECT_EQ(display().CaptureObject(*empty, true, false, false), nullptr);
    // Less than a pixel wide.
    EXPECT_EQ(display().CaptureBounds(Vun::Rect(10, 10, 10.25f, 20), true, false), nullptr);

    // Uncropped, the off-screen object is captured whole.
    std::unique_ptr<Vun::BitmapPaint> whole(display().CaptureObject(*away, true, false, false));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetBitmap()->Width(), 10u);
    // The braces need parentheses round them because the preprocessor would split the macro's
    // argument at their commas.
    EXPECT_TRUE(KestroTest::Near(BitmapPixel(*whole->GetBitmap(), 5, 5), (Pixel{255, 255, 255, 255}), 2));
}

TEST_F(CaptureTest, SavedCaptureDecodesToTheDrawnColours) {
    // The stage over a given background colour, unpremultiplied for PNG.
    const uint32_t background = 0xFF00FF00u;  // opaque green behind it
    // The background is passed by pointer, so the variable has to live until the call returns.
    std::unique_ptr<Vun::BitmapPaint> paint(display().CaptureSave(*stage(), true, true, &background));
    ASSERT_TRUE(paint);
    char pattern[] = "/tmp/kestro-capture-XXXXXX";
    const std::string folder = Vun_MakeTempDirectory(pattern);
    const std::string path = folder + "/screen.png";
    // Writes the captured bitmap and decodes it again below, so the colours are checked after the
    // trip through the file, not just in memory.
    ASSERT_TRUE(Vun::Vun_LinuxWriteBitmap(*paint->GetBitmap(), allocator(), path.c_str(), 1.0f));

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Vun::LinuxDecodedImage image;
    ASSERT_TRUE(Vun_LinuxDecodeImage(bytes.data(), bytes.size(), image)) << image.error;
    // The image is as large as the screen although the two shapes only span 10..48.
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 64u);
    auto at = [&](int x, int y) {
        const uint8_t* p = image.pixels + (static_cast<size_t>(y) * image.width + x) * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_TRUE(KestroTest::Near(at(15, 22), kRed, 2)) << at(15, 22);
    EXPECT_TRUE(KestroTest::Near(at(45, 45), kGreen, 2)) << at(45, 45);
    // The green rectangle cannot prove the background, as both have the same colour. This corner
    // can, because no shape reaches it.
    EXPECT_TRUE(KestroTest::Near(at(2, 2), kGreen, 2)) << at(2, 2);
    Vun_DeleteDirectory(folder.c_str());
}

} // namespace

} // namespace DisplayCaptureTests
