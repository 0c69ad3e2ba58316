// display.capture, captureBounds, captureScreen, save and colorSample from
// Lua, with shapes drawn on the headless context: the images they make, the
// files they write and the colours they sample.
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_HeadlessScreenSurface.h"
#include "Vun_LinuxBitmapWriter.h"
#include "Vun_LinuxImageDecoder.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_PlatformBitmap.h"

#include "lua_display_fixture.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using KestroTest::Image;
using KestroTest::Pixel;

// Where nothing is drawn, a screen frame reads as opaque black, while an image saved from an
// object has alpha 0 there.
const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

// Files go to one folder per base directory under a root; bitmaps are
// written with the Linux writer; the photo album only counts.
class FilePlatform : public LuaDisplayTest::FolderPlatform {
public:
    // Maps each base directory number to a folder of that number under fRoot and makes it on
    // demand. The result of mkdir is ignored, so a folder that already exists is no obstacle. Only
    // this one level is created: fRoot must exist, and a name with slashes in it gets no folders
    // of its own. A null name yields the folder itself.
    void PathForFile(const char* name, int baseDir, int, Vun::String& result) const override {
        std::string path = fRoot + "/" + std::to_string(baseDir);
        mkdir(path.c_str(), 0755);
        if (name) {
            path += "/";
            path += name;
        }
        result.Set(path.c_str());
    }
    // The null check comes first because the writer takes the bitmap by reference. The writer's
    // result is passed back, so a failed write reaches the caller as false.
    bool SaveBitmap(Vun::PlatformBitmap* bitmap, const char* path, float quality) const override {
        return bitmap && Vun::Vun_LinuxWriteBitmap(*bitmap, GetAllocator(), path, quality);
    }
    // Reports success even for a null or zero-width bitmap but counts only one that has a width,
    // so the counter tells a real image from an empty call.
    bool AddBitmapToPhotoLibrary(Vun::PlatformBitmap* bitmap) const override {
        if (bitmap && bitmap->Width() > 0) {
            ++fPhotos;
        }
        return true;
    }

    // Mutable because the override that raises it is const.
    mutable int fPhotos = 0;
};

// Each test starts from the same drawn scene, with the two rectangles in the Lua globals red and
// blue. Chunks passed to Run share that state, so a global set in one chunk can be used in a later
// one, while a local is gone when its chunk ends.
class DisplayCaptureLua : public LuaDisplayTest::Fixture<FilePlatform> {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // checked here before the display is touched.
        if (HasFatalFailure()) {
            return;
        }
        InitializeDisplay();
        // Red 20 x 20 at (10..30, 10..30), blue 10 x 10 at (40..50, 40..50).
        ASSERT_EQ(Run("red = display.newRect(20, 20, 20, 20) red:setFillColor(1, 0, 0) "
                      "blue = display.newRect(45, 45, 10, 10) blue:setFillColor(0, 0, 1)"),
                  "");
        Frame();
    }

    // Must build the same path as PathForFile does, or the tests would look for saved files in the
    // wrong folder. It creates nothing.
    std::string File(int baseDir, const char* name) const {
        return fPlatform.fRoot + "/" + std::to_string(baseDir) + "/" + name;
    }

    // Reads the whole file into memory. A missing file leaves the vector empty and gives false
    // without calling the decoder, so a save that wrote nothing fails the caller's assertion. The
    // extra parentheses round the first iterator keep the line from being parsed as a function
    // declaration.
    static bool Decode(const std::string& path, Vun::LinuxDecodedImage& image) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !bytes.empty() && Vun_LinuxDecodeImage(bytes.data(), bytes.size(), image);
    }
    // Pixels are four bytes each with no padding between rows: (5, 5) in an image 40 wide starts
    // at byte (5 * 40 + 5) * 4 = 820. Nothing checks x and y, so they must lie inside the image.
    static Pixel At(const Vun::LinuxDecodedImage& image, uint32_t x, uint32_t y) {
        const uint8_t* p = image.pixels + (static_cast<size_t>(y) * image.width + x) * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    }
};

TEST_F(DisplayCaptureLua, SaveWritesAPNGThatDecodesToTheDrawnColours) {
    // Inserting the rectangles takes them from the stage into the group, so the group's bounds are
    // the union of both. No directory is given, and the file is then looked for in Documents.
    ASSERT_EQ(Run("local g = display.newGroup() g:insert(red) g:insert(blue) display.save(g, 'group.png')"), "");
    Vun::LinuxDecodedImage image;
    ASSERT_TRUE(Decode(File(Vun::MPlatform::kDocumentsDir, "group.png"), image)) << fLog.All();
    // The group's bounds: 10..50 x 10..50, transparent where nothing is.
    ASSERT_EQ(image.width, 40u);
    ASSERT_EQ(image.height, 40u);
    // Image pixels are offset by the group's corner at 10, 10: (5, 5) is content (15, 15) in red,
    // (35, 35) is (45, 45) in blue, and (35, 5) is (45, 15), where there is no shape.
    EXPECT_TRUE(KestroTest::Near(At(image, 5, 5), kRed, 2)) << At(image, 5, 5);
    EXPECT_TRUE(KestroTest::Near(At(image, 35, 35), kBlue, 2)) << At(image, 35, 35);
    EXPECT_EQ(At(image, 35, 5).a, 0);

    // Options: a resource directory is not writable, so the file lands in
    // Documents; the extension's case does not matter; a background colour
    // fills what the object leaves transparent.
    ASSERT_EQ(Run("display.save(display.getCurrentStage(), { filename = 'a.PNG', baseDir = system.ResourceDirectory, "
                  "backgroundColor = { 0, 1, 0 } })"),
              "");
    Vun::LinuxDecodedImage stage;
    ASSERT_TRUE(Decode(File(Vun::MPlatform::kDocumentsDir, "a.PNG"), stage)) << fLog.All();
    // The stage's image starts at the content origin, so (20, 20) is the middle of red without any
    // offset. At (60, 5) there is no shape and the background colour shows.
    EXPECT_TRUE(KestroTest::Near(At(stage, 20, 20), kRed, 2)) << At(stage, 20, 20);
    EXPECT_TRUE(KestroTest::Near(At(stage, 60, 5), kGreen, 2)) << At(stage, 60, 5);

    // JPEG by any other name, into the temporary directory.
    ASSERT_EQ(Run("display.save(red, 'red.jpg', system.TemporaryDirectory)"), "");
    Vun::LinuxDecodedImage jpeg;
    ASSERT_TRUE(Decode(File(Vun::MPlatform::kTmpDir, "red.jpg"), jpeg)) << fLog.All();
    // JPEG is lossy, hence a tolerance of 8 where the PNG checks use 2. The sample is taken in the
    // middle of the 20 x 20 image, away from the edges.
    EXPECT_TRUE(KestroTest::Near(At(jpeg, 10, 10), kRed, 8)) << At(jpeg, 10, 10);
}

TEST_F(DisplayCaptureLua, SaveReportsWhatItCannotDo) {
    // A nil object is only logged and the script goes on, unlike the wrong arguments below, which
    // raise a Lua error that Run returns as text.
    EXPECT_EQ(Run("display.save(nil, 'x.png')"), "");
    EXPECT_NE(fLog.All().find("display.save() first parameter was nil. Expected a display object"), std::string::npos);
    // A missing second argument and an options table without a filename fail with different
    // messages, so both paths are covered.
    EXPECT_NE(Run("display.save(red)").find("bad argument #2"), std::string::npos);
    EXPECT_NE(Run("display.save(red, {})").find("string expected"), std::string::npos);
    EXPECT_NE(Run("display.save(42, 'x.png')").find("error: "), std::string::npos);
    // A folder that cannot take the file: logged, nothing raised.
    fLog.lines.clear();
    // PathForFile makes only the numbered folder, so no/such/folder does not exist and the write
    // fails.
    EXPECT_EQ(Run("display.save(red, 'no/such/folder/x.png')"), "");
    EXPECT_NE(fLog.All().find("ERROR: display.save() could not write no/such/folder/x.png"), std::string::npos)
        << fLog.All();
}

TEST_F(DisplayCaptureLua, CaptureShowsTheObjectAsANewImage) {
    // shot is a global on purpose of use: later chunks and frames still need it. The position 0 0
    // is the image's centre, so it spans -10..10 on both axes and only 0..10 is on the screen.
    ASSERT_EQ(Run("shot = display.capture(red, { saveToPhotoLibrary = true }) "
                  "return shot._class ~= nil, shot.parent == display.getCurrentStage(), shot.width, shot.height, "
                  "shot.x, shot.y"),
              "true true 20 20 0 0");
    EXPECT_EQ(fPlatform.fPhotos, 1);
    // The image, centred on the origin, shows a quarter of the red square
    // in the top-left corner once the original is gone.
    ASSERT_EQ(Run("red:removeSelf() blue:removeSelf()"), "");
    // The two samples tell the copy from the original. Red stood at 10..30, so red at (4, 4) can
    // only come from the captured image, and black at (15, 15) shows that the original is gone.
    const Image image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(4, 4), kRed, 2)) << image.At(4, 4);
    EXPECT_TRUE(KestroTest::Near(image.At(15, 15), kBlack, 2)) << image.At(15, 15);

    EXPECT_EQ(Run("return display.capture(nil)"), "");
    EXPECT_NE(fLog.All().find("display.capture() first parameter was nil. Expected a display object"),
              std::string::npos);
    // A string raises an error, while a plain table that is no display object just gives no
    // result.
    EXPECT_NE(Run("display.capture('red')").find("error: "), std::string::npos);
    EXPECT_EQ(Run("return display.capture({})"), "");
}

TEST_F(DisplayCaptureLua, CaptureBoundsReadsAndChecksItsTable) {
    // Swapped edges are exchanged; the image covers the region.
    ASSERT_EQ(Run("local shot = display.captureBounds({ xMin = 30, xMax = 10, yMin = 10, yMax = 20 }) "
                  "return shot.width * shot.xScale, shot.height * shot.yScale"),
              "20 10");
    // Each entry is left out or spoiled in turn with the others valid, so the message has to name
    // the right key. The 'a' stands for a value that is present but not a number.
    struct Case {
        const char* code;
        const char* message;
    } errors[] = {
        {"display.captureBounds()", "display.captureBounds() expects a bounds table"},
        {"display.captureBounds(5)", "Was expecting a bounds table but got a number"},
        {"display.captureBounds({ yMin = 0, xMax = 1, yMax = 1 })", "invalid or missing 'xMin' entry"},
        {"display.captureBounds({ xMin = 0, yMin = 'a', xMax = 1, yMax = 1 })", "invalid or missing 'yMin' entry"},
        {"display.captureBounds({ xMin = 0, yMin = 0, yMax = 1 })", "invalid or missing 'xMax' entry"},
        {"display.captureBounds({ xMin = 0, yMin = 0, xMax = 1 })", "invalid or missing 'yMax' entry"},
    };
    for (const Case& c : errors) {
        const std::string result = Run(c.code);
        // The message is searched for rather than compared whole, as the raised text carries more
        // around it.
        EXPECT_NE(result.find(c.message), std::string::npos) << c.code << ": " << result;
    }
    // Zero-size and wholly off-screen bounds capture nothing.
    fLog.lines.clear();
    // The first region runs from 10 to 10 and has no width; the second starts at 100 on a screen
    // 64 wide. Neither raises an error, and the log is read once after both.
    EXPECT_EQ(Run("return display.captureBounds({ xMin = 10, xMax = 10, yMin = 0, yMax = 20 })"), "");
    EXPECT_EQ(Run("return display.captureBounds({ xMin = 100, xMax = 200, yMin = 0, yMax = 20 })"), "");
    EXPECT_NE(fLog.All().find("display.CaptureBounds() unable to capture screen bounds"), std::string::npos);
}

TEST_F(DisplayCaptureLua, CaptureScreenCoversTheScreen) {
    ASSERT_EQ(Run("shot = display.captureScreen() "
                  "return shot.width * shot.xScale, shot.height * shot.yScale"),
              "64 64");
    // A 64 x 64 image centred on (32, 32) covers 0..64, so each captured pixel falls on the place
    // it was taken from. With the rectangles removed, the colours below can only come from the
    // image.
    ASSERT_EQ(Run("red:removeSelf() blue:removeSelf() shot.x, shot.y = 32, 32"), "");
    const Image image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(20, 20), kRed, 2)) << image.At(20, 20);
    EXPECT_TRUE(KestroTest::Near(image.At(45, 45), kBlue, 2)) << image.At(45, 45);
    EXPECT_TRUE(KestroTest::Near(image.At(35, 5), kBlack, 2)) << image.At(35, 5);
}

TEST_F(DisplayCaptureLua, ColorSampleCallsTheListenerAtOnce) {
    // The samples are read in the same chunk that asks for them, so a listener called later would
    // leave the table empty and the result blank. A listener may be a function or a table with a
    // colorSample method, which gets itself first and the event second. A point off the screen
    // still calls the listener, with all four channels 0.
    ASSERT_EQ(Run("samples = {} "
                  "display.colorSample(20, 20, function(e) samples[#samples + 1] = e end) "
                  "display.colorSample(45, 45, { colorSample = function(self, e) samples[#samples + 1] = e end }) "
                  "display.colorSample(-30, -30, function(e) samples[#samples + 1] = e end) "
                  "local s = {} for i, e in ipairs(samples) do "
                  "s[i] = string.format('%s %g,%g %g %g %g %g', e.name, e.x, e.y, e.r, e.g, e.b, e.a) end "
                  "return table.concat(s, '; ')"),
              "colorSample 20,20 1 0 0 1; colorSample 45,45 0 0 1 1; colorSample -30,-30 0 0 0 0");
    // A table without a colorSample method is refused just like a missing listener.
    EXPECT_NE(Run("display.colorSample(10, 10, {})").find("bad argument #3"), std::string::npos);
    EXPECT_NE(Run("display.colorSample(10, 10)").find("bad argument #3"), std::string::npos);
    // The screen still shows what it did.
    const Image image = Frame();
    // Sampling must not disturb the next frame, so red is looked up on the screen again.
    EXPECT_TRUE(KestroTest::Near(image.At(20, 20), kRed, 2)) << image.At(20, 20);
}

} // namespace
