// Image files decoded into platform bitmaps on Linux: pixels, EXIF
// orientation, scaling past the texture size, masks, and broken files; the
// kinds past PNG and JPEG from the small files of the image_formats game.
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_Log.h"

#include "image_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ImageFiles::Bytes;
using ImageFiles::Picture;
using Vun::LinuxBitmapLimits;
using Vun::AppleImageFileBitmap;
using Vun::PlatformBitmap;

// The colours are written 0xAABBGGRR, so the low byte is red and the bytes come out as r, g, b, a
// when read from the lowest up. Near relies on this order: kYellow, 0xFF00FFFF, reads as (255,
// 255, 0, 255).
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kYellow = 0xFF00FFFFu;

// Collects log lines in memory so that a test can check the exact wording and the number of
// warnings. Each message is copied into its own string, so a line stays readable after the
// caller's buffer is gone.
class CaptureLog : public Vun::MSystemLog {
public:
    void Write(const char* message) override { lines.emplace_back(message); }
    std::vector<std::string> lines;
};

// Gives each test a temporary folder of its own and sends the log to fLog for as long as the test
// runs. The helpers below write an input file, build size limits and read single pixels back.
class LinuxImage : public ::testing::Test {
protected:
    void SetUp() override {
        fDir = ImageFiles::MakeTempDir();
        // A fatal failure here leaves SetUp at once and keeps the test body from running, so no
        // test writes files below an empty folder name.
        ASSERT_FALSE(fDir.empty());
        // The sink in use is saved before it is replaced, so that TearDown can put it back for
        // later tests. fLog is registered before the sink is switched, so no line can reach the
        // system log while fLog is not yet attached.
        fSavedSink = Vun_LogGetSink();
        Vun_LogSetSystemLog(&fLog);
        Vun_LogSetSink(Vun::LogSink::kSystemLog);
    }
    // Undoes SetUp in reverse: first the old sink comes back, then fLog is unhooked. The log
    // object is a member of the fixture and dies with it, so a pointer left registered would
    // dangle.
    void TearDown() override {
        Vun_LogSetSink(fSavedSink);
        Vun_LogSetSystemLog(nullptr);
        // The single quotes keep a folder name with spaces together as one shell argument.
        std::string command = "rm -rf '" + fDir + "'";
        (void)std::system(command.c_str());
    }
    // Writes the bytes into the test's folder and returns the full path. A second write to the
    // same name is how the table tests reuse one file for all their cases. The check is an EXPECT
    // because a fatal ASSERT can't be used in a function that returns a value.
    std::string Write(const char* name, const Bytes& bytes) {
        const std::string path = fDir + "/" + name;
        EXPECT_TRUE(ImageFiles::WriteFile(path, bytes));
        return path;
    }
    // A screen side of 0 stands for no screen limit, so Limits(4096) leaves the texture size as
    // the one thing that can shrink an image.
    static LinuxBitmapLimits Limits(int maxTextureSize, int screenWidth = 0, int screenHeight = 0) {
        LinuxBitmapLimits limits;
        limits.maxTextureSize = maxTextureSize;
        limits.screenWidth = screenWidth;
        limits.screenHeight = screenHeight;
        return limits;
    }
    // (r, g, b, a) of a format-5 bitmap's pixel.
    static std::vector<int> PixelAt(PlatformBitmap& bitmap, uint32_t x, uint32_t y) {
        // The caller must have checked that the bitmap has an image and that x and y lie inside
        // it, as nothing is checked here. Rows are stepped by BytesPerRow, not by width times 4,
        // because they may be padded. The 4 bytes a pixel make this helper wrong for masks.
        const auto* bits = static_cast<const uint8_t*>(bitmap.GetBits(nullptr));
        const uint8_t* p = bits + size_t(y) * bitmap.BytesPerRow() + size_t(x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // Compares all four channels, alpha included, each against its own byte of the colour. The
    // default tolerance of 24 leaves room for JPEG loss; tests of lossless files pass 0. For
    // kBlue, c = 2 shifts by 16 and yields 255, so a blue value down to 231 passes.
    static bool Near(const std::vector<int>& a, uint32_t color, int tolerance = 24) {
        for (int c = 0; c < 4; ++c) {
            // Both sides are ints, so the difference can go below zero before abs; unsigned
            // operands would wrap around instead.
            if (std::abs(a[c] - int((color >> (8 * c)) & 0xFF)) > tolerance) {
                return false;
            }
        }
        return true;
    }

    std::string fDir;
    CaptureLog fLog;
    Vun::LogSink fSavedSink = Vun::LogSink::kUndecided;
};

TEST_F(LinuxImage, PngDecodesToPremultipliedRgba) {
    Picture picture(3, 2, kRed);
    // The two parts combine to 0x803264C8. Premultiplying by 128/255 turns 200, 100, 50 into
    // 100.4, 50.2 and 25.1, hence the (100, 50, 25, 128) expected below.
    picture.Fill(1, 0, 1, 1, 0x80326400u | 200u); // (200, 100, 50, 128)
    // Premultiplying by an alpha of 0 wipes out the white, so this pixel must come back as four
    // zeros.
    picture.Fill(2, 1, 1, 1, 0x00FFFFFFu);        // fully transparent white
    // The path is a temporary string that lives until the end of this statement, long enough for
    // the constructor but no longer.
    AppleImageFileBitmap bitmap(Write("a.png", ImageFiles::PngBytes(picture)).c_str(), false, Limits(4096));
    ASSERT_TRUE(bitmap.HasImage()) << bitmap.GetError();
    EXPECT_EQ(bitmap.GetFormat(), PlatformBitmap::kRGBA);
    EXPECT_EQ(bitmap.Width(), 3u);
    EXPECT_EQ(bitmap.Height(), 2u);
    EXPECT_FALSE(bitmap.WasScaled());
    EXPECT_EQ(bitmap.GetScale(), 1.0f);
    EXPECT_TRUE(bitmap.IsProperty(PlatformBitmap::kIsPremultiplied));
    EXPECT_EQ(bitmap.GetOrientation(), PlatformBitmap::kUp);
    EXPECT_EQ(PixelAt(bitmap, 0, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(bitmap, 1, 0), (std::vector<int>{100, 50, 25, 128}));
    EXPECT_EQ(PixelAt(bitmap, 2, 1), (std::vector<int>{0, 0, 0, 0}));
    // The pixels go with FreeBits and come back on the next request.
    bitmap.FreeBits();
    // The same half-transparent pixel is read again because it would expose a second
    // premultiplication: 100 would drop to about 50.
    EXPECT_EQ(PixelAt(bitmap, 1, 0), (std::vector<int>{100, 50, 25, 128}));
    // The premultiplied property cannot be taken away.
    bitmap.SetProperty(PlatformBitmap::kIsPremultiplied, false);
    EXPECT_TRUE(bitmap.IsProperty(PlatformBitmap::kIsPremultiplied));
}

// A 5-pixel-wide mask has 8-byte rows: each row starts where the padding
// says, and the gray values come through unchanged.
TEST_F(LinuxImage, MaskIsOneByteGrayWithPaddedRows) {
    Picture picture(5, 3, kBlack);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            // Gives each of the 15 pixels its own gray, from 5 at (0, 0) to 145 at (4, 2), in
            // steps of 10. A row read from the wrong start would therefore show up as wrong
            // values.
            const uint32_t v = 10 * (y * 5 + x) + 5;
            picture.Fill(x, y, 1, 1, 0xFF000000u | v | v << 8 | v << 16);
        }
    }
    AppleImageFileBitmap mask(Write("m.png", ImageFiles::PngBytes(picture, PNG_FORMAT_GRAY)).c_str(), true,
                              Limits(4096));
    ASSERT_TRUE(mask.HasImage()) << mask.GetError();
    EXPECT_EQ(mask.GetFormat(), PlatformBitmap::kMask);
    // This has to be an ASSERT because the loop below steps through the rows with a fixed 8 bytes;
    // with any other row length it would read the wrong bytes or run past the buffer.
    ASSERT_EQ(mask.BytesPerRow(), 8u);
    const auto* bits = static_cast<const uint8_t*>(mask.GetBits(nullptr));
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            EXPECT_EQ(bits[y * 8 + x], 10 * (y * 5 + x) + 5) << x << "," << y;
        }
    }
    // Pixel (4, 2) holds 10 * 14 + 5 = 145. A threshold of 144 hits and 145 does not, so the value
    // must be strictly above the threshold.
    EXPECT_TRUE(mask.HitTest(nullptr, 4, 2, 144));
    EXPECT_FALSE(mask.HitTest(nullptr, 4, 2, 145));
}

TEST_F(LinuxImage, JpegDecodesItsColours) {
    Picture picture(32, 16, kRed);
    // The colours meet at x = 16, an edge of JPEG's 8-pixel blocks, and the samples at x = 4 and x
    // = 28 lie well inside their halves, away from any bleeding at the seam.
    picture.Fill(16, 0, 16, 16, kBlue);
    // The arguments after the picture are the quality, the EXIF orientation (0 here) and the
    // progressive flag. The progressive file is checked apart from the plain one, as its pixels
    // arrive spread over several scans.
    AppleImageFileBitmap progressive(Write("p.jpg", ImageFiles::JpegBytes(picture, 95, 0, true)).c_str(), false,
                                     Limits(4096));
    ASSERT_TRUE(progressive.HasImage()) << progressive.GetError();
    EXPECT_TRUE(Near(PixelAt(progressive, 28, 8), kBlue));
    AppleImageFileBitmap bitmap(Write("c.jpg", ImageFiles::JpegBytes(picture)).c_str(), false, Limits(4096));
    ASSERT_TRUE(bitmap.HasImage()) << bitmap.GetError();
    EXPECT_EQ(bitmap.Width(), 32u);
    EXPECT_EQ(bitmap.Height(), 16u);
    EXPECT_EQ(bitmap.GetOrientation(), PlatformBitmap::kUp);
    EXPECT_TRUE(Near(PixelAt(bitmap, 4, 8), kRed)) << ::testing::PrintToString(PixelAt(bitmap, 4, 8));
    EXPECT_TRUE(Near(PixelAt(bitmap, 28, 8), kBlue)) << ::testing::PrintToString(PixelAt(bitmap, 28, 8));
}

// Blocks of 16 x 16 in 2 columns and 3 rows:  red green / blue white /
// black yellow. Each EXIF orientation names where the file's top-left
// block ends up once the image is turned upright.
TEST_F(LinuxImage, JpegExifOrientationTurnsThePixelsUpright) {
    Picture picture(32, 48, kRed);
    picture.Fill(16, 0, 16, 16, kGreen);
    picture.Fill(0, 16, 16, 16, kBlue);
    picture.Fill(16, 16, 16, 16, kWhite);
    picture.Fill(0, 32, 16, 16, kBlack);
    picture.Fill(16, 32, 16, 16, kYellow);
    // The expected blocks follow from turning the file's grid. For orientation 6 the picture turns
    // a quarter clockwise: the left column read from the bottom up, black, blue, red, becomes the
    // top row, and yellow, white, green the second. Orientations 6 and 8 swap 32 x 48 into 48 x
    // 32.
    struct Case {
        int exif;
        PlatformBitmap::Orientation orientation;
        uint32_t uprightWidth, uprightHeight;
        // Block colours of the upright image, row by row.
        std::vector<uint32_t> blocks;
    } cases[] = {
        {1, PlatformBitmap::kUp, 32, 48, {kRed, kGreen, kBlue, kWhite, kBlack, kYellow}},
        {6, PlatformBitmap::kRight, 48, 32, {kBlack, kBlue, kRed, kYellow, kWhite, kGreen}},
        {8, PlatformBitmap::kLeft, 48, 32, {kGreen, kWhite, kYellow, kRed, kBlue, kBlack}},
        {3, PlatformBitmap::kDown, 32, 48, {kYellow, kBlack, kWhite, kBlue, kGreen, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exif);
        const std::string path = Write("o.jpg", ImageFiles::JpegBytes(picture, 95, c.exif));
        AppleImageFileBitmap bitmap(path.c_str(), false, Limits(4096));
        ASSERT_TRUE(bitmap.HasImage()) << bitmap.GetError();
        // The orientation and the upright size must be known before the upright property is set,
        // while Width and the pixels still follow the file.
        EXPECT_EQ(bitmap.GetOrientation(), c.orientation);
        EXPECT_EQ(bitmap.UprightWidth(), c.uprightWidth);
        EXPECT_EQ(bitmap.UprightHeight(), c.uprightHeight);
        // Without the upright property the file's own layout is kept.
        EXPECT_EQ(bitmap.Width(), 32u);
        EXPECT_TRUE(Near(PixelAt(bitmap, 8, 8), kRed));

        // Setting the property on a bitmap whose pixels were already read must bring out new
        // pixels in the turned layout. Nothing is left to turn after that, so DegreesToUpright
        // drops to 0.
        bitmap.SetProperty(PlatformBitmap::kIsUpright, true);
        EXPECT_EQ(bitmap.DegreesToUpright(), 0);
        // The size is asserted because the loop below picks its sample points from the upright
        // size; with a wrong size PixelAt could read outside the pixels.
        ASSERT_EQ(bitmap.Width(), c.uprightWidth);
        ASSERT_EQ(bitmap.Height(), c.uprightHeight);
        const uint32_t columns = c.uprightWidth / 16;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            // Samples the centre of block i. With 3 columns, block 4 is in column 1 and row 1,
            // which gives (24, 24), 8 pixels from each edge of the block and so clear of JPEG
            // bleeding.
            const uint32_t x = uint32_t(i % columns) * 16 + 8;
            const uint32_t y = uint32_t(i / columns) * 16 + 8;
            EXPECT_TRUE(Near(PixelAt(bitmap, x, y), c.blocks[i]))
                << "block " << i << " is " << ::testing::PrintToString(PixelAt(bitmap, x, y));
        }
    }
}

// CMYK files (as Adobe writes them, inks inverted) come out as RGB.
TEST_F(LinuxImage, CmykJpegDecodesToRgb) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, because libjpeg reports its
    // errors through it from that call on.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and a size of 0, libjpeg allocates the output itself and makes it grow as
    // needed. The memory then belongs to the caller, who releases it with free below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 4;
    // The input colour space must be set before jpeg_set_defaults, which picks the file's colour
    // space from it. The quality comes after the defaults, as they would overwrite it.
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Left half: no cyan, full magenta and yellow (stored inverted: 255, 0, 0),
    // no black (255): red. Right half: black everywhere.
    std::vector<uint8_t> row(16 * 4);
    // The halves meet at x = 8, on an edge between two 8-pixel blocks, so each block holds one
    // flat ink and the samples at x = 3 and x = 12 suffer little loss.
    for (int x = 0; x < 16; ++x) {
        const uint8_t left[4] = {255, 0, 0, 255};
        const uint8_t right[4] = {255, 255, 255, 0};
        std::memcpy(&row[x * 4], x < 8 ? left : right, 4);
    }
    // jpeg_write_scanlines advances next_scanline, which ends the loop after 16 rows. The same row
    // is written each time, as the picture changes only from left to right.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Finishing flushes the last bytes and sets buffer and size to their final values, so the copy
    // into bytes must come after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const Bytes bytes(buffer, buffer + size);
    std::free(buffer);

    AppleImageFileBitmap bitmap(Write("cmyk.jpg", bytes).c_str(), false, Limits(4096));
    ASSERT_TRUE(bitmap.HasImage()) << bitmap.GetError();
    EXPECT_TRUE(Near(PixelAt(bitmap, 3, 8), kRed)) << ::testing::PrintToString(PixelAt(bitmap, 3, 8));
    EXPECT_TRUE(Near(PixelAt(bitmap, 12, 8), kBlack)) << ::testing::PrintToString(PixelAt(bitmap, 12, 8));
}

TEST_F(LinuxImage, ExifParserIgnoresMalformedBlocks) {
    // A big-endian EXIF block of 28 bytes with one entry: six bytes of "Exif" and zeros, the TIFF
    // header at 6, the directory at 14 (offset 8 counted from the header), and the orientation tag
    // 0x0112 as a SHORT with its value 6 in bytes 24 and 25.
    const uint8_t good[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                            0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0};
    EXPECT_EQ(Vun_LinuxReadExifOrientation(good, sizeof(good)), 6);
    // 25 bytes end just before byte 25, the low half of the value. The result 0 means that no
    // orientation was found.
    EXPECT_EQ(Vun_LinuxReadExifOrientation(good, sizeof(good) - 3), 0) << "entry cut short";
    uint8_t badOffset[sizeof(good)];
    std::memcpy(badOffset, good, sizeof(good));
    // The offset becomes 240, which counted from the header at 6 points to byte 246 of a 28-byte
    // block.
    badOffset[13] = 0xF0; // IFD past the end
    EXPECT_EQ(Vun_LinuxReadExifOrientation(badOffset, sizeof(badOffset)), 0);
    uint8_t badValue[sizeof(good)];
    std::memcpy(badValue, good, sizeof(good));
    // Orientations run from 1 to 8, so a 9 must count as no orientation instead of being passed
    // on.
    badValue[25] = 9;
    EXPECT_EQ(Vun_LinuxReadExifOrientation(badValue, sizeof(badValue)), 0);
    // Five bytes are too few even for the six-byte "Exif" prefix.
    EXPECT_EQ(Vun_LinuxReadExifOrientation(good, 5), 0);
}

// The file bitmap's scale: full resolution only obeys the maximum texture
// size (with the warning line); otherwise the screen, raised to powers of
// two, limits the longer and the shorter side.
TEST_F(LinuxImage, ScaleFollowsTheTextureAndScreenLimits) {
    const std::string path = Write("wide.png", ImageFiles::PngBytes(Picture(256, 64, kGreen)));
    {
        // The screen sides 100 and 128 both give 128 once raised to powers of two. The image's
        // longer side, 256, has to halve to fit, while the shorter, 64, fits already, so the scale
        // is 0.5.
        AppleImageFileBitmap bitmap(path.c_str(), false, Limits(256, 100, 128));
        EXPECT_TRUE(bitmap.WasScaled());
        EXPECT_FLOAT_EQ(bitmap.GetScale(), 0.5f);
        EXPECT_EQ(bitmap.Width(), 128u);
        EXPECT_EQ(bitmap.Height(), 32u);
        // At full resolution the screen no longer counts, and a side of exactly 256 still fits the
        // texture limit of 256. The log must stay empty because nothing was resized for the
        // texture.
        bitmap.SetProperty(PlatformBitmap::kIsFullResolution, true);
        EXPECT_FALSE(bitmap.WasScaled());
        EXPECT_EQ(bitmap.Width(), 256u);
        EXPECT_TRUE(fLog.lines.empty());
    }
    {
        // No screen size: only the texture size limits.
        AppleImageFileBitmap bitmap(path.c_str(), false, Limits(4096));
        EXPECT_FALSE(bitmap.WasScaled());
    }
    {
        AppleImageFileBitmap bitmap(path.c_str(), false, Limits(64));
        bitmap.SetProperty(PlatformBitmap::kIsFullResolution, true);
        // The longer side needs 64 / 256 = 0.25, and the same factor turns the height 64 into 16,
        // so the proportions are kept.
        EXPECT_FLOAT_EQ(bitmap.GetScale(), 0.25f);
        EXPECT_EQ(bitmap.Width(), 64u);
        EXPECT_EQ(bitmap.Height(), 16u);
        // Reads the last pixel of the scaled image with no tolerance: the average of one flat
        // colour must be that colour, even at the border.
        EXPECT_TRUE(Near(PixelAt(bitmap, 63, 15), kGreen, 0));
        // Scale, sizes and pixels have all been asked for by now, and the warning must still have
        // been logged just once. The count is asserted because the next check indexes the first
        // line.
        ASSERT_EQ(fLog.lines.size(), 1u);
        EXPECT_EQ(fLog.lines[0],
                  "WARNING: Image size (256,64) exceeds max texture dimension (64). Image will be resized to fit.");
    }
}

// Scaled pixels average what they cover: a one-pixel checkerboard halves
// to even gray.
TEST_F(LinuxImage, ScaledPixelsAverageTheirSource) {
    Picture picture(4, 4, kBlack);
    for (uint32_t y = 0; y < 4; ++y) {
        // Starting odd rows at x = 1 shifts the white pixels, so each 2 x 2 square holds two white
        // and two black ones.
        for (uint32_t x = (y & 1); x < 4; x += 2) {
            picture.Fill(x, y, 1, 1, kWhite);
        }
    }
    AppleImageFileBitmap bitmap(Write("check.png", ImageFiles::PngBytes(picture)).c_str(), false, Limits(2));
    bitmap.SetProperty(PlatformBitmap::kIsFullResolution, true);
    ASSERT_EQ(bitmap.Width(), 2u);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 2; ++x) {
            // Two whites out of four give 510 / 4 = 127.5, rounded up to 128. The stored values
            // are averaged as they are, with no gamma conversion, and alpha stays 255.
            EXPECT_EQ(PixelAt(bitmap, x, y), (std::vector<int>{128, 128, 128, 255}));
        }
    }
}

// The CRC-32 that PNG chunks use, worked out bit by bit with the lowest bit first, starting from
// all ones and complemented at the end.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the
            // polynomial is mixed in just when the bit shifted out was 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Overwrites the big-endian width and height in place and renews the checksum after them. With a
// stale CRC the file could be refused as damaged before its size is looked at. The array must hold
// at least 33 bytes. 100000 is 0x000186A0 and is stored as 00 01 86 A0.
void PatchPngSize(Bytes& png, uint32_t width, uint32_t height) {
    // IHDR's data begins at 16; its CRC covers type and data (12 to 29).
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    const uint32_t crc = Crc32(&png[12], 17);
    for (int i = 0; i < 4; ++i) {
        png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    }
}

// Changes the size in the first baseline frame header and leaves everything else as it was. A
// progressive file, whose frame marker is FF C2, is not a target. 65000 is 0xFDE8 and is stored as
// FD E8.
void PatchJpegSize(Bytes& jpeg, uint16_t width, uint16_t height) {
    // The search begins behind the two-byte start marker, and the bound keeps i + 8, the last byte
    // written, inside the array.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) { // SOF0: length, precision, height, width
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return;
        }
    }
}

// Broken files give a bitmap without an image and a logged reason; none
// crashes or reads outside its buffers.
TEST_F(LinuxImage, BrokenFilesAreReportedNotDecoded) {
    Picture picture(40, 24, kBlue);
    picture.Fill(0, 0, 20, 12, kYellow);
    const Bytes png = ImageFiles::PngBytes(picture);
    const Bytes jpeg = ImageFiles::JpegBytes(picture);
    // The fixed cuts and patches below, up to byte 33 of the PNG and 200 of the JPEG, need files
    // of at least this length; cut itself does not check n.
    ASSERT_GT(png.size(), 60u);
    ASSERT_GT(jpeg.size(), 300u);
    auto cut = [](const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); };

    Bytes pngFlipped = png;
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    pngFlipped[png.size() / 2] ^= 0x5A;
    Bytes pngHuge = png;
    PatchPngSize(pngHuge, 100000, 100000);
    Bytes jpegHuge = jpeg;
    PatchJpegSize(jpegHuge, 65000, 65000);
    Bytes jpegLarge = jpeg;
    PatchJpegSize(jpegLarge, 16384, 16384);
    Bytes jpegNoFrame = cut(jpeg, 20);
    const Bytes progressive = ImageFiles::JpegBytes(picture, 95, 0, true);
    // The GIF signature is right, so the kind is recognised, but the 7-byte screen descriptor
    // after it stops after 3 bytes.
    const Bytes garbage = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};

    // The cuts follow the file layout: 8 bytes are the PNG signature, 20 end inside the IHDR
    // chunk, and 33 keep that chunk whole with nothing after it. The reason names the kind that
    // was recognised, or the size limit where the size must be what stops the decoding.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason; // part of the logged reason
    } cases[] = {
        {"empty", {}, "empty"},
        {"png signature only", cut(png, 8), "PNG"},
        {"png cut in the header", cut(png, 20), "PNG"},
        {"png header only", cut(png, 33), "PNG"},
        {"png cut in the data", cut(png, png.size() / 2), "PNG"},
        {"png without its last bytes", cut(png, png.size() - 20), "PNG"},
        {"png with a damaged byte", pngFlipped, "PNG"},
        {"png claiming 100000 x 100000", pngHuge, "too large"},
        {"jpeg marker only", cut(jpeg, 3), "JPEG"},
        {"jpeg without a frame", jpegNoFrame, "JPEG"},
        {"jpeg cut in the header", cut(jpeg, 200), "JPEG"},
        {"jpeg cut in the scan", cut(jpeg, jpeg.size() / 2 + 100), "JPEG"},
        {"jpeg without its end marker", cut(jpeg, jpeg.size() - 2), "JPEG"},
        {"progressive jpeg cut in the scans", cut(progressive, progressive.size() * 2 / 3), "JPEG"},
        {"jpeg claiming 65000 x 65000", jpegHuge, "JPEG"},
        {"jpeg claiming 16384 x 16384", jpegLarge, "JPEG: the image is too large"},
        {"a GIF signature and nothing more", garbage, "GIF"},
        {"no kind at all", {'B', 'M', 'x', 'y', 1, 2, 3, 4}, "not an image file of a known kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fLog.lines.clear();
        // The name tells nothing about the kind, so the decoder has to go by the bytes.
        const std::string path = Write("broken.img", c.bytes);
        for (bool isMask : {false, true}) {
            AppleImageFileBitmap bitmap(path.c_str(), isMask, Limits(4096));
            EXPECT_FALSE(bitmap.HasImage());
            EXPECT_EQ(bitmap.Width(), 0u);
            EXPECT_EQ(bitmap.Height(), 0u);
            EXPECT_EQ(bitmap.GetBits(nullptr), nullptr);
            EXPECT_NE(bitmap.GetError().find(c.reason), std::string::npos) << bitmap.GetError();
        }
        // One line for the colour bitmap and one for the mask: asking for the size and the pixels
        // after the failure must not log again.
        ASSERT_EQ(fLog.lines.size(), 2u);
        // rfind with position 0 can match at the very start only, which makes this a test for the
        // prefix.
        EXPECT_EQ(fLog.lines[0].rfind("WARNING: Could not decode image '" + path + "': ", 0), 0u) << fLog.lines[0];
    }

    AppleImageFileBitmap missing((fDir + "/missing.png").c_str(), false, Limits(4096));
    EXPECT_FALSE(missing.HasImage());
    EXPECT_EQ(missing.GetError(), "the file cannot be read: No such file or directory");
    // Linux lets a folder be opened for reading and fails at the read, so a folder has a message
    // of its own.
    AppleImageFileBitmap folder(fDir.c_str(), false, Limits(4096));
    EXPECT_FALSE(folder.HasImage());
    EXPECT_EQ(folder.GetError(), "the file cannot be read: it is a folder");
    // /dev/zero opens well but has no end, so it has to be refused by its type and not read until
    // it runs out.
    AppleImageFileBitmap device("/dev/zero", false, Limits(4096));
    EXPECT_EQ(device.GetError(), "the file cannot be read: it is not a regular file");
}

// A file that can't be opened gives an empty array instead of an error, so the callers check the
// size or expect a reason that an empty file would not give. Binary mode and the stream buffer
// iterators keep every byte, whitespace included.
Bytes GameFile(const char* game, const std::string& name) {
    std::ifstream file(std::string(KESTRO_SOURCE_TREE) + "/tests/games/" + game + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes FormatFile(const std::string& name) { return GameFile("image_formats", name); }

// Each kind decodes to straight R, G, B, A whatever the file stores:
// transparent GIF colours, BMP, TIFF (associated or not) and WebP alpha,
// interlaced GIF rows, a GIF frame inside a larger screen, the first frame
// of an animation, and the kind told by the bytes, not the name.
TEST(LinuxImageDecoder, EachKindDecodesToStraightRgba) {
    struct Pixel {
        uint32_t x, y;
        std::vector<int> rgba;
    };
    // Exact kinds have a tolerance of 0, the TIFF cases 2, and the lossy HEIC and WebP files 24.
    // In the interlaced GIF the colours repeat every 4 rows, so row 5 is green like row 1 and row
    // 14 blue like row 2; rows left in their stored pass order would not match.
    struct Case {
        const char* file;
        uint32_t width, height;
        std::vector<Pixel> pixels;
        int tolerance;
    } cases[] = {
        {"red.gif", 16, 16, {{2, 2, {255, 0, 0, 255}}, {12, 2, {0, 0, 0, 0}}}, 0},
        {"green.bmp", 16, 16, {{8, 8, {0, 255, 0, 255}}}, 0},
        {"blue.tiff", 16, 16, {{2, 2, {0, 0, 255, 255}}, {12, 2, {0, 0, 255, 128}}}, 2},
        {"yellow.webp", 16, 16, {{2, 2, {255, 255, 0, 255}}, {12, 2, {255, 255, 0, 128}}}, 0},
        {"magenta.heic", 64, 64, {{32, 32, {255, 0, 255, 255}}}, 24},
        {"anim.gif", 16, 16, {{8, 8, {0, 255, 255, 255}}}, 0},
        {"anim.webp", 16, 16, {{8, 8, {0, 255, 255, 255}}}, 0},
        {"named.png", 16, 16, {{8, 8, {255, 255, 255, 255}}}, 0},
        {"sheet.gif", 32, 8, {{4, 4, {255, 0, 0, 255}}, {20, 4, {0, 0, 255, 255}}}, 0},
        {"variants/interlaced.gif", 4, 16,
         {{1, 0, {255, 0, 0, 255}}, {1, 1, {0, 255, 0, 255}}, {1, 2, {0, 0, 255, 255}}, {1, 3, {255, 255, 255, 255}},
          {1, 5, {0, 255, 0, 255}}, {1, 14, {0, 0, 255, 255}}, {1, 15, {255, 255, 255, 255}}}, 0},
        {"variants/offset.gif", 16, 16, {{1, 1, {0, 0, 0, 0}}, {8, 8, {0, 255, 0, 255}}, {13, 13, {0, 0, 0, 0}}}, 0},
        {"variants/alpha.bmp", 16, 16, {{2, 2, {255, 0, 0, 255}}, {12, 2, {255, 0, 0, 128}}}, 0},
        {"variants/palette.bmp", 16, 16, {{2, 2, {0, 0, 255, 255}}, {12, 2, {255, 255, 0, 255}}}, 0},
        {"variants/associated.tiff", 16, 16, {{2, 2, {0, 255, 0, 255}}, {12, 2, {0, 255, 0, 128}}}, 2},
        {"variants/lossy.webp", 16, 16, {{8, 8, {255, 0, 0, 255}}}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = FormatFile(c.file);
        ASSERT_FALSE(bytes.empty());
        Vun::LinuxDecodedImage image;
        // This calls the decoder itself on bytes in memory, with no bitmap around it. Colours must
        // therefore stay straight: half-transparent yellow is (255, 255, 0, 128) here, not
        // premultiplied.
        ASSERT_TRUE(Vun_LinuxDecodeImage(bytes.data(), bytes.size(), image)) << image.error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        for (const Pixel& pixel : c.pixels) {
            // The decoder's rows are packed with no padding, so width times 4 is the row length.
            // The size_t cast keeps the product out of 32-bit arithmetic.
            const uint8_t* p = image.pixels + (size_t(pixel.y) * image.width + pixel.x) * 4;
            const std::vector<int> got = {p[0], p[1], p[2], p[3]};
            for (int k = 0; k < 4; ++k) {
                EXPECT_LE(std::abs(got[k] - pixel.rgba[k]), c.tolerance)
                    << pixel.x << "," << pixel.y << " is " << ::testing::PrintToString(got);
            }
        }
    }
}

// A TIFF's orientation tag turns it as a JPEG's EXIF orientation does: the
// file's own layout is kept until the upright pixels are asked for.
TEST_F(LinuxImage, TiffOrientationTurnsThePixelsUpright) {
    struct Case {
        const char* file;
        PlatformBitmap::Orientation orientation;
        uint32_t uprightWidth, uprightHeight;
        std::vector<uint32_t> blocks; // block colours of the upright image, row by row
    } cases[] = {
        {"variants/right.tiff", PlatformBitmap::kRight, 48, 32, {kBlack, kBlue, kRed, kYellow, kWhite, kGreen}},
        {"variants/down.tiff", PlatformBitmap::kDown, 32, 48, {kYellow, kBlack, kWhite, kBlue, kGreen, kRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AppleImageFileBitmap bitmap(Write("o.tiff", FormatFile(c.file)).c_str(), false, Limits(4096));
        ASSERT_TRUE(bitmap.HasImage()) << bitmap.GetError();
        EXPECT_EQ(bitmap.GetOrientation(), c.orientation);
        EXPECT_EQ(bitmap.UprightWidth(), c.uprightWidth);
        EXPECT_EQ(bitmap.Width(), 32u);
        // Both files have red in their stored top-left block, whatever their tag says. The
        // tolerance is 0 here and below, unlike the JPEG test, as these files must give exact
        // colours.
        EXPECT_TRUE(Near(PixelAt(bitmap, 8, 8), kRed, 0));
        bitmap.SetProperty(PlatformBitmap::kIsUpright, true);
        ASSERT_EQ(bitmap.Width(), c.uprightWidth);
        ASSERT_EQ(bitmap.Height(), c.uprightHeight);
        const uint32_t columns = c.uprightWidth / 16;
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            const uint32_t x = uint32_t(i % columns) * 16 + 8;
            const uint32_t y = uint32_t(i / columns) * 16 + 8;
            EXPECT_TRUE(Near(PixelAt(bitmap, x, y), c.blocks[i], 0))
                << "block " << i << " is " << ::testing::PrintToString(PixelAt(bitmap, x, y));
        }
    }
}

// Writes the value with its lowest byte first, as BMP and little-endian TIFF store it: 100000
// becomes A0 86 01 00. Four bytes must exist from the given position on.
void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = uint8_t(value >> (8 * i));
    }
}

// The same with the highest byte first, the order used by HEIF boxes.
void PutBe32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = uint8_t(value >> (24 - 8 * i));
    }
}

// Returns the position of the first match, or 0 when there is none. A match at the very start
// looks the same as no match, which does not matter for the tags searched here, since none of them
// opens its file.
size_t Find(const Bytes& bytes, const char* text) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i + n <= bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], text, n) == 0) {
            return i;
        }
    }
    return 0;
}

// The first image descriptor of a GIF: past the screen's colour table and
// the extension blocks.
size_t GifImageDescriptor(const Bytes& gif) {
    // 6 bytes of signature and 7 of screen descriptor come first. The flags read next are byte 10,
    // so the file must be longer than that.
    size_t at = 13;
    if (gif[10] & 0x80) {
        // The low three bits n stand for 2^(n+1) colours of 3 bytes each: n = 0 adds 6 bytes, n =
        // 7 adds 768.
        at += 3u << ((gif[10] & 7) + 1);
    }
    while (at < gif.size() && gif[at] == 0x21) {
        // Steps over the 0x21 and the label. Data blocks follow, each with its length in front,
        // until a length of 0; the bounds checks end the walk if the file stops early.
        at += 2;
        while (at < gif.size() && gif[at] != 0) {
            at += gif[at] + 1u;
        }
        ++at;
    }
    // 0x2C opens an image descriptor. Anything else, or the end of the file, gives 0, which no
    // descriptor can have as its position.
    return at < gif.size() && gif[at] == 0x2C ? at : 0;
}

// Broken files of every kind past PNG and JPEG (cut short, damaged, or
// claiming sizes no image may have) give a bitmap without an image and the
// logged reason; none crashes, allocates what its header claims past the
// limits, or reads outside its buffers.
TEST_F(LinuxImage, BrokenFilesOfEachKindAreReportedNotDecoded) {
    const Bytes gif = FormatFile("red.gif");
    const Bytes bmp = FormatFile("green.bmp");
    const Bytes tiff = FormatFile("blue.tiff");
    const Bytes webp = FormatFile("yellow.webp");
    const Bytes animatedWebp = FormatFile("anim.webp");
    const Bytes heic = FormatFile("magenta.heic");
    ASSERT_GT(gif.size(), 40u);
    ASSERT_GT(bmp.size(), 60u);
    ASSERT_GT(tiff.size(), 200u);
    ASSERT_GT(webp.size(), 30u);
    ASSERT_GT(heic.size(), 300u);
    auto cut = [](const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); };

    Bytes gifHugeScreen = gif;
    // Bytes 6 to 9 hold the screen's width and height, two bytes each, so all ones claim 65535 x
    // 65535.
    gifHugeScreen[6] = gifHugeScreen[7] = gifHugeScreen[8] = gifHugeScreen[9] = 0xFF;
    Bytes gifHugeFrame = gif;
    const size_t descriptor = GifImageDescriptor(gif);
    // With 0 the patches below would land in the file header, and the cut would leave nothing at
    // all.
    ASSERT_NE(descriptor, 0u);
    // Bytes 1 to 4 of the descriptor are the frame's position and 5 to 8 its width and height, so
    // the frame grows while the screen keeps its size.
    for (int i = 5; i < 9; ++i) {
        gifHugeFrame[descriptor + i] = 0xFF;
    }
    // Everything before the image is kept and closed with ';', the GIF trailer. The file is thus
    // well formed but empty, and must be told apart from one cut short.
    Bytes gifNoImage = cut(gif, descriptor);
    gifNoImage.push_back(';');
    Bytes bmpHuge = bmp;
    // In the BMP header the width is at byte 18 and the height at 22, both signed 32-bit numbers.
    PutLe32(bmpHuge, 18, 100000);
    PutLe32(bmpHuge, 22, 100000);
    Bytes bmpNegative = bmp;
    // As a signed number this is the lowest one, so the width is negative, which the format has no
    // meaning for.
    PutLe32(bmpNegative, 18, 0x80000000u);
    Bytes bmpTallest = bmp;
    // A negative height is legal and means that rows run from the top down. This one has the
    // magnitude 2147483648, which a signed 32-bit number can't hold, so it must end as too large
    // and not as an overflow.
    PutLe32(bmpTallest, 22, 0x80000000u);
    Bytes bmpNoPixels = bmp;
    PutLe32(bmpNoPixels, 10, 0x7FFFFFF0u); // the pixels' offset
    // TIFF: the first directory's width entry made a LONG of 100000; its
    // only strip moved past the end.
    Bytes tiffHuge = tiff;
    Bytes tiffStripPastEnd = tiff;
    {
        // The last byte is widened before the shift: as an int, a value of 128 or more would move
        // into the sign bit.
        const size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | size_t(tiff[7]) << 24;
        const size_t count = tiff[ifd] | tiff[ifd + 1] << 8;
        // The directory is a two-byte count followed by 12-byte entries: tag, type, count, value.
        // The check makes sure that all the entries read below lie inside the file.
        ASSERT_LE(ifd + 2 + count * 12, tiff.size());
        ASSERT_EQ(tiff[ifd + 2] | tiff[ifd + 3] << 8, 256); // ImageWidth, first by tag order
        // Type 4 is LONG. The type has to change along with the value, because 100000 does not fit
        // in a 16-bit SHORT. The height is left alone, so one oversized side must be enough to
        // refuse the file.
        tiffHuge[ifd + 4] = 4;
        tiffHuge[ifd + 5] = 0;
        PutLe32(tiffHuge, ifd + 10, 100000);
        bool found = false;
        for (size_t i = 0; i < count; ++i) {
            const size_t entry = ifd + 2 + i * 12;
            if ((tiff[entry] | tiff[entry + 1] << 8) == 273) { // StripOffsets
                // With more than one strip this field would hold the position of a list of
                // offsets, and the patch would break something else than the strip's own offset.
                ASSERT_EQ(tiff[entry + 4], 1); // one strip: the offset is in the entry
                PutLe32(tiffStripPastEnd, entry + 8, 0x7FFFFF00u);
                found = true;
            }
        }
        ASSERT_TRUE(found);
    }
    Bytes tiffBadDirectory = tiff;
    PutLe32(tiffBadDirectory, 4, 0x7FFFFFF0u);
    // WebP: the extended header's canvas (24 bits a side, less one).
    Bytes webpHuge = animatedWebp;
    const size_t vp8x = Find(animatedWebp, "VP8X");
    ASSERT_NE(vp8x, 0u);
    // Counted from the tag, 4 bytes of chunk size and 4 of flags come before the canvas, so bytes
    // 12 to 17 are its two sides. All ones are 16777215, and one more is the 16777216 in the
    // case's name.
    for (int i = 12; i < 18; ++i) {
        webpHuge[vp8x + i] = 0xFF;
    }
    Bytes heicHuge = heic;
    const size_t ispe = Find(heic, "ispe");
    ASSERT_NE(ispe, 0u);
    // Counted from the box's tag, 4 bytes of tag and 4 of version and flags come before the width
    // at 8 and the height at 12.
    PutBe32(heicHuge, ispe + 8, 100000);
    PutBe32(heicHuge, ispe + 12, 100000);
    Bytes heicLarge = heic;
    PutBe32(heicLarge, ispe + 8, 16384);
    PutBe32(heicLarge, ispe + 12, 16384);
    // Small files claiming 16384 x 16384 pixels (the image_bombs game's):
    // each is refused before its pixels, or the library's buffers for
    // them, are allocated.
    auto bomb = [](const char* name) { return GameFile("image_bombs", name); };

    // At 4 bytes a pixel, 16384 x 16384 would take 1 GiB, so these cases must fail with "too
    // large". The 2048 x 2048 file takes 16 MiB and passes the size limit, so there the missing
    // pixels have to be the reason given.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason; // part of the logged reason
    } cases[] = {
        {"gif signature only", cut(gif, 6), "GIF"},
        {"gif cut in the screen", cut(gif, 11), "GIF"},
        {"gif cut in the image", cut(gif, gif.size() / 2), "GIF"},
        {"gif without an image", gifNoImage, "GIF: the file holds no image"},
        {"gif claiming a 65535 x 65535 screen", gifHugeScreen, "too large"},
        {"gif claiming a 65535 x 65535 frame", gifHugeFrame, "too large"},
        {"bmp cut in the header", cut(bmp, 20), "BMP"},
        {"bmp cut in the pixels", cut(bmp, bmp.size() / 2), "BMP"},
        {"bmp with its pixels past the end", bmpNoPixels, "BMP"},
        {"bmp claiming 100000 x 100000", bmpHuge, "too large"},
        {"bmp claiming a negative width", bmpNegative, "BMP: the header gives a negative width"},
        {"bmp claiming the tallest height", bmpTallest, "too large"},
        {"tiff signature only", cut(tiff, 4), "TIFF"},
        {"tiff cut in the pixels", cut(tiff, tiff.size() / 2), "TIFF"},
        {"tiff with its directory past the end", tiffBadDirectory, "TIFF"},
        {"tiff with its pixels past the end", tiffStripPastEnd, "TIFF"},
        {"tiff claiming a width of 100000", tiffHuge, "too large"},
        {"webp header only", cut(webp, 12), "WebP"},
        {"webp cut in the image", cut(webp, webp.size() - 6), "WebP"},
        {"animated webp cut in its first frame", cut(animatedWebp, Find(animatedWebp, "ANMF") + 40), "WebP"},
        {"webp claiming a 16777216 x 16777216 canvas", webpHuge, "WebP"},
        {"heic box header only", cut(heic, 12), "HEIF"},
        {"heic cut in the header", cut(heic, 100), "HEIF"},
        {"heic cut in the image", cut(heic, heic.size() - 40), "HEIF"},
        {"heic claiming 100000 x 100000", heicHuge, "HEIF"},
        {"heic claiming 16384 x 16384", heicLarge, "too large"},
        {"animated webp on a 16384 x 16384 canvas", bomb("canvas.webp"), "too large"},
        {"run-length coded bmp of 16384 x 16384", bomb("rle.bmp"), "too large"},
        {"bmp of 16384 x 16384 cut short", bomb("cut.bmp"), "too large"},
        {"bmp of 2048 x 2048 cut short", bomb("cut_small.bmp"), "BMP: the file ends before its pixels do"},
        {"gif on a 16384 x 16384 screen", bomb("screen.gif"), "too large"},
        {"tiff of 16384 x 16384 in shared deflated tiles", bomb("tiles.tiff"), "too large"},
        {"png of 16384 x 16384", bomb("zeros.png"), "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the count of two below covers just this case's colour
        // bitmap and mask.
        fLog.lines.clear();
        const std::string path = Write("broken.img", c.bytes);
        for (bool isMask : {false, true}) {
            AppleImageFileBitmap bitmap(path.c_str(), isMask, Limits(4096));
            EXPECT_FALSE(bitmap.HasImage());
            EXPECT_EQ(bitmap.GetBits(nullptr), nullptr);
            // Looks for the reason anywhere in the message, so a case that fails for another cause
            // than the intended one is still caught.
            EXPECT_NE(bitmap.GetError().find(c.reason), std::string::npos) << bitmap.GetError();
        }
        ASSERT_EQ(fLog.lines.size(), 2u);
        EXPECT_EQ(fLog.lines[0].rfind("WARNING: Could not decode image '" + path + "': ", 0), 0u) << fLog.lines[0];
    }
}

} // namespace
