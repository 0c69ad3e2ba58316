// The bitmap writer: PNG and JPEG files that decode to the bitmap's pixels,
// turned upright, and failures that are reported instead of answered as
// success.
#include "Vun_Allocator.h"
#include "Vun_File.h"
#include "Vun_HeadlessHost.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroViewController.h"
#include "Vun_LinuxBitmapWriter.h"
#include "Vun_LinuxImageDecoder.h"
#include "Vun_PlatformBitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A w x h RGBA bitmap whose pixel (x, y) is (x * 40, y * 40, 200, 255 or a).
std::unique_ptr<Vun::MemoryBitmap> Gradient(Vun_Allocator* allocator, uint32_t w, uint32_t h,
                                            Vun::PlatformBitmap::Orientation orientation, uint8_t alpha = 255) {
    auto bitmap = std::make_unique<Vun::MemoryBitmap>(allocator, w, h, Vun::PlatformBitmap::kRGBA, orientation);
    uint8_t* bits = bitmap->WriteAccess();
    const size_t stride = bitmap->BytesPerRow();
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Rows are stepped by BytesPerRow() and not by w * 4, so the fill stays right if the
            // bitmap pads its rows.
            uint8_t* p = bits + stride * y + x * 4;
            // The cast wraps at 256: column 6 holds 240, but column 7 holds 280 - 256 = 24. Tests
            // that compare against x * 40 or y * 40 must keep to coordinates of 6 or less, as the
            // ones below do.
            p[0] = static_cast<uint8_t>(x * 40);
            p[1] = static_cast<uint8_t>(y * 40);
            p[2] = 200;
            p[3] = alpha;
        }
    }
    return bitmap;
}

bool Decode(const std::string& path, Vun::LinuxDecodedImage& image) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that can't be opened gives an empty vector, which the next line turns
    // into false without calling the decoder.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !bytes.empty() && Vun_LinuxDecodeImage(bytes.data(), bytes.size(), image);
}

// Takes the decoded rows as tightly packed, four bytes a pixel, and checks no bounds. In an image
// 16 wide, (3, 2) is at byte (2 * 16 + 3) * 4 = 140.
const uint8_t* At(const Vun::LinuxDecodedImage& image, uint32_t x, uint32_t y) {
    return image.pixels + (static_cast<size_t>(y) * image.width + x) * 4;
}

class BitmapWriterTest : public ::testing::Test {
protected:
    BitmapWriterTest() : fAllocator(Vun::SharedCounter::Acquire()) {
        char pattern[] = "/tmp/kestro-writer-XXXXXX";
        fFolder = Vun_MakeTempDirectory(pattern);
    }
    ~BitmapWriterTest() override {
        Vun_DeleteDirectory(fFolder.c_str());
        // Bitmaps are locals of the test bodies, which end before the fixture is destroyed, so the
        // allocator is given back after the last bitmap that used it.
        Vun::SharedCounter::Release(fAllocator);
    }
    std::string Path(const char* name) const { return fFolder + "/" + name; }

    Vun_Allocator* fAllocator;
    std::string fFolder;
};

// PNG is lossless, so the comparisons are exact. JPEG has no alpha channel, so an alpha of 128
// coming back also shows that the upper-case extension was taken as PNG.
TEST_F(BitmapWriterTest, PNGKeepsEveryPixelAndStraightAlpha) {
    auto bitmap = Gradient(fAllocator, 5, 3, Vun::PlatformBitmap::kUp, 128);
    const std::string path = Path("shot.PNG");
    ASSERT_TRUE(Vun::Vun_LinuxWriteBitmap(*bitmap, fAllocator, path.c_str(), 1.0f));

    Vun::LinuxDecodedImage image;
    ASSERT_TRUE(Decode(path, image)) << image.error;
    ASSERT_EQ(image.width, 5u);
    ASSERT_EQ(image.height, 3u);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            const uint8_t* p = At(image, x, y);
            EXPECT_EQ(p[0], x * 40);
            EXPECT_EQ(p[1], y * 40);
            // Blue is larger than the alpha of 128. Premultiplied pixels can't hold such a value,
            // so reading 200 back proves that the colour was stored straight.
            EXPECT_EQ(p[2], 200);
            EXPECT_EQ(p[3], 128);
        }
    }
}

TEST_F(BitmapWriterTest, JPEGIsChosenByAnyOtherExtension) {
    auto bitmap = Gradient(fAllocator, 16, 16, Vun::PlatformBitmap::kUp);
    const std::string path = Path("shot.jpg");
    ASSERT_TRUE(Vun::Vun_LinuxWriteBitmap(*bitmap, fAllocator, path.c_str(), 1.0f));
    std::ifstream in(path, std::ios::binary);
    // Zeroed first, so a file shorter than two bytes fails the expectations instead of comparing
    // uninitialised memory. FF D8 is the marker that starts a JPEG stream.
    unsigned char magic[2] = {0, 0};
    in.read(reinterpret_cast<char*>(magic), 2);
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);

    Vun::LinuxDecodedImage image;
    ASSERT_TRUE(Decode(path, image)) << image.error;
    EXPECT_EQ(image.width, 16u);
    // Column 3 and row 2 give 3 * 40 = 120 and 2 * 40 = 80. JPEG is lossy, hence the margin of 12
    // on each channel.
    EXPECT_NEAR(At(image, 3, 2)[0], 120, 12);
    EXPECT_NEAR(At(image, 3, 2)[1], 80, 12);
    EXPECT_NEAR(At(image, 3, 2)[2], 200, 12);
}

TEST_F(BitmapWriterTest, PixelsAreTurnedUpright) {
    // The source pixel (sx, sy) that lands at the written (x, y).
    struct Case {
        Vun::PlatformBitmap::Orientation orientation;
        uint32_t w, h;        // written size
        uint32_t x, y;        // a written pixel
        uint32_t sx, sy;      // where it comes from in the 4 x 2 source
    } cases[] = {
        {Vun::PlatformBitmap::kUp, 4, 2, 1, 0, 1, 0},
        {Vun::PlatformBitmap::kDown, 4, 2, 0, 0, 3, 1},
        {Vun::PlatformBitmap::kRight, 2, 4, 0, 1, 1, 1},
        {Vun::PlatformBitmap::kLeft, 2, 4, 0, 1, 2, 0},
    };
    // Each case samples one pixel that tells its turn from the others. For kRight, the written (0,
    // 1) comes from (1, 1), so red and green are both 40; a turn the other way would give (2, 0),
    // that is 80 and 0, and a plain swap of x and y would give (1, 0).
    for (const Case& c : cases) {
        auto bitmap = Gradient(fAllocator, 4, 2, c.orientation);
        // The same name is used for each case, so a write must also replace the file the previous
        // case left.
        const std::string path = Path("turned.png");
        ASSERT_TRUE(Vun::Vun_LinuxWriteBitmap(*bitmap, fAllocator, path.c_str(), 1.0f));
        Vun::LinuxDecodedImage image;
        ASSERT_TRUE(Decode(path, image));
        ASSERT_EQ(image.width, c.w) << int(c.orientation);
        ASSERT_EQ(image.height, c.h) << int(c.orientation);
        EXPECT_EQ(At(image, c.x, c.y)[0], c.sx * 40) << int(c.orientation);
        EXPECT_EQ(At(image, c.x, c.y)[1], c.sy * 40) << int(c.orientation);
    }
}

TEST_F(BitmapWriterTest, FailuresAreReportedAndLeaveNoFile) {
    auto bitmap = Gradient(fAllocator, 4, 4, Vun::PlatformBitmap::kUp);
    // A missing folder, a folder in place of the file, and a bitmap without pixels.
    EXPECT_FALSE(Vun::Vun_LinuxWriteBitmap(*bitmap, fAllocator, Path("missing/shot.png").c_str(), 1.0f));
    EXPECT_FALSE(Vun::Vun_LinuxWriteBitmap(*bitmap, fAllocator, fFolder.c_str(), 1.0f));
    Vun::MemoryBitmap empty(fAllocator, 0, 0, Vun::PlatformBitmap::kRGBA, Vun::PlatformBitmap::kUp);
    EXPECT_FALSE(Vun::Vun_LinuxWriteBitmap(empty, fAllocator, Path("empty.png").c_str(), 1.0f));

    struct stat info;
    // stat() returns 0 when the path exists, so a non-zero result means that the empty bitmap left
    // no file.
    EXPECT_NE(0, stat(Path("empty.png").c_str(), &info));
    // Nothing half-written stays in the folder.
    EXPECT_EQ(0, std::system(("test -z \"$(ls -A '" + fFolder + "')\"").c_str()));
}

TEST_F(BitmapWriterTest, PlatformSavesToFilesAndToThePhotoAlbum) {
    Vun::HeadlessHost host;
    host.SetFailContextCreation(true);
    // The controller and the platform take the host by reference, so it is declared first and
    // destroyed last. LoadView() comes before GetView() is dereferenced for the platform.
    Vun::KestroViewController controller(host);
    controller.LoadView();
    Vun::HostBundle bundle;
    bundle.fIdentifier = "com.example.game";
    Vun::IPhoneViewPlatform platform(host, *controller.GetView(), bundle, Vun::HostDirectories::ForRoot(fFolder),
                                     Vun::HostLocale::FromNames("en_GB", nullptr));

    auto bitmap = Gradient(fAllocator, 4, 4, Vun::PlatformBitmap::kUp);
    EXPECT_TRUE(platform.SaveBitmap(bitmap.get(), Path("saved.png").c_str(), 1.0f));
    EXPECT_FALSE(platform.SaveBitmap(bitmap.get(), Path("no/such/folder.png").c_str(), 1.0f));
    EXPECT_FALSE(platform.SaveBitmap(nullptr, Path("null.png").c_str(), 1.0f));

    EXPECT_TRUE(platform.AddBitmapToPhotoLibrary(bitmap.get()));
    // Saving the same bitmap again adds a second, numbered photo. The numbers count up from 1, so
    // this one is read back as "Photo 0002.png".
    EXPECT_TRUE(platform.AddBitmapToPhotoLibrary(bitmap.get()));
    EXPECT_EQ(platform.GetSavedPhotosDirectory(), fFolder + "/Saved Photos");
    Vun::LinuxDecodedImage second;
    EXPECT_TRUE(Decode(fFolder + "/Saved Photos/Photo 0002.png", second));
    EXPECT_EQ(second.width, 4u);
}

} // namespace
