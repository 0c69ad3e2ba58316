// Platform bitmaps in memory and the texture that uploads them.
#include "Vun_PlatformBitmap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Vun::BitmapTexture;
using Vun::MemoryBitmap;
using Vun::PlatformBitmap;
using Vun::Texture;

TEST(PlatformBitmap, FormatTables) {
    // The index is the format number. The loop runs one past each end of the formats that have a
    // size, so 0 and 8 check that an unknown format gives 0 bytes.
    const uint32_t bytes[] = {0, 1, 3, 4, 4, 4, 4, 2, 0};
    for (int format = 0; format <= 8; ++format) {
        EXPECT_EQ(PlatformBitmap::BytesPerPixel(format), bytes[format]) << format;
    }
    // Each row holds the byte offset of a channel inside one pixel, with -1 for a channel the
    // format lacks. Format 4 keeps alpha at byte 0 and blue at byte 3; format 6 is the exact
    // reverse.
    struct Row { int format, a, r, g, b; } rows[] = {
        {2, -1, 2, 1, 0}, {3, 0, 3, 2, 1}, {4, 0, 1, 2, 3}, {5, 3, 0, 1, 2}, {6, 3, 2, 1, 0},
        {1, -1, -1, -1, -1}, {7, -1, -1, -1, -1},
    };
    for (const Row& row : rows) {
        // Left unset on purpose of the check: the call has to write all four, even for formats 1
        // and 7, where each becomes -1.
        int a, r, g, b;
        PlatformBitmap::GetColorByteIndexesFor(row.format, a, r, g, b);
        EXPECT_EQ((std::vector<int>{a, r, g, b}), (std::vector<int>{row.a, row.r, row.g, row.b})) << row.format;
    }
    // Decoded colour images (5) upload as RGBA.
    const Texture::Format textures[] = {Texture::kRGBA, Texture::kLuminance, Texture::kRGB, Texture::kRGBA,
                                        Texture::kARGB, Texture::kRGBA, Texture::kABGR, Texture::kLuminanceAlpha,
                                        Texture::kRGBA};
    for (int format = 0; format <= 8; ++format) {
        EXPECT_EQ(PlatformBitmap::TextureFormatFor(format), textures[format]) << format;
    }
}

TEST(PlatformBitmap, OrientationDelta) {
    // The expected angle is (to - from) x 90, with three-step turns taken the short way round: 0
    // to 3 would be 270 and becomes -90. Half turns keep their sign, so 1 to 3 is 180 but 3 to 1
    // is -180.
    struct Case { int from, to, degrees; } cases[] = {
        {0, 3, -90}, {3, 0, 90}, {1, 3, 180}, {3, 1, -180}, {1, 1, 0}, {0, 1, 90}, {2, 1, -90},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformBitmap::OrientationDelta(c.from, c.to), c.degrees) << c.from << "->" << c.to;
    }
}

TEST(MemoryBitmap, SidewaysOrientationSwapsTheUprightSize) {
    MemoryBitmap right(nullptr, 30, 10, PlatformBitmap::kRGBA, PlatformBitmap::kRight);
    EXPECT_EQ(right.UprightWidth(), 10u);
    EXPECT_EQ(right.UprightHeight(), 30u);
    EXPECT_FALSE(right.IsLandscape());
    EXPECT_EQ(right.DegreesToUpright(), 90);
    // The property wins over the stored orientation, so the same kRight bitmap now needs no turn.
    right.SetProperty(PlatformBitmap::kIsUpright, true);
    EXPECT_EQ(right.DegreesToUpright(), 0);
    // A half turn keeps width and height in place, so 30 x 10 stays landscape.
    MemoryBitmap down(nullptr, 30, 10, PlatformBitmap::kRGBA, PlatformBitmap::kDown);
    EXPECT_EQ(down.UprightWidth(), 30u);
    EXPECT_TRUE(down.IsLandscape());
    EXPECT_FALSE(down.WasScaled());
}

// Overrides the virtual GetScale() so that WasScaled() can be tried with chosen scales; the 1 x 1
// mask is only a carrier.
class ScaledBitmap : public MemoryBitmap {
public:
    explicit ScaledBitmap(float scale) : MemoryBitmap(nullptr, 1, 1, kMask, kUp), fScale(scale) {}
    float GetScale() const override { return fScale; }
    float fScale;
};

TEST(PlatformBitmap, WasScaledIgnoresRoundingNoise) {
    // The tolerance must lie between about 0.0000005 and 0.00001; an exact comparison with 1 would
    // fail here.
    EXPECT_FALSE(ScaledBitmap(1.0000005f).WasScaled());
    EXPECT_TRUE(ScaledBitmap(1.00001f).WasScaled());
    EXPECT_TRUE(ScaledBitmap(0.5f).WasScaled());
}

// A 6-pixel-wide mask has 8-byte rows; the hit test must step by the row,
// not by the width.
TEST(PlatformBitmap, HitTestReadsPaddedRows) {
    MemoryBitmap mask(nullptr, 6, 3, PlatformBitmap::kMask, PlatformBitmap::kUp);
    ASSERT_EQ(mask.BytesPerRow(), 8u);
    std::memset(mask.WriteAccess(), 0, 8 * 3);
    // Byte 21. Stepping by the width would read byte 2 * 6 + 5 = 17 instead, which is zero, and
    // miss the point.
    mask.WriteAccess()[2 * 8 + 5] = 200; // (5, 2)
    EXPECT_TRUE(mask.HitTest(nullptr, 5, 2, 0));
    // The byte must exceed the threshold: 200 beats 0 but not 200.
    EXPECT_FALSE(mask.HitTest(nullptr, 5, 2, 200));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            if (x != 5 || y != 2) {
                EXPECT_FALSE(mask.HitTest(nullptr, x, y, 0)) << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(mask.HitTest(nullptr, -1, 0, 0));
    EXPECT_FALSE(mask.HitTest(nullptr, 6, 0, 0));
    EXPECT_FALSE(mask.HitTest(nullptr, 0, 3, 0));

    MemoryBitmap colour(nullptr, 2, 2, PlatformBitmap::kRGBA, PlatformBitmap::kUp);
    // 2 x 2 pixels of 4 bytes. Even with every byte at 255 there is no hit, because the test
    // answers for masks and not for colour formats.
    std::memset(colour.WriteAccess(), 255, 16);
    EXPECT_FALSE(colour.HitTest(nullptr, 0, 0, 0));
}

TEST(MemoryBitmap, FlipMirrorsOddSizesOnce) {
    // 3 x 3 one-byte pixels, rows of 4 bytes; the padding is left alone.
    MemoryBitmap bitmap(nullptr, 3, 3, PlatformBitmap::kMask, PlatformBitmap::kUp);
    uint8_t* p = bitmap.WriteAccess();
    for (int y = 0; y < 3; ++y) {
        // x runs to 3 to put the marker 99 into the padding byte; the pixels themselves count from
        // 0 to 8.
        for (int x = 0; x < 4; ++x) {
            p[y * 4 + x] = static_cast<uint8_t>(x < 3 ? y * 3 + x : 99);
        }
    }
    // Each pair is swapped once and the middle column (1, 4, 7) stays. Going over the full width
    // would swap every pair back.
    bitmap.Flip(true, false);
    EXPECT_EQ((std::vector<uint8_t>(p, p + 12)), (std::vector<uint8_t>{2, 1, 0, 99, 5, 4, 3, 99, 8, 7, 6, 99}));
    // Works on the already mirrored rows: the first and last trade places, the middle one stays.
    // The flips happen in place, so p still reads the result.
    bitmap.Flip(false, true);
    EXPECT_EQ((std::vector<uint8_t>(p, p + 12)), (std::vector<uint8_t>{8, 7, 6, 99, 5, 4, 3, 99, 2, 1, 0, 99}));
    bitmap.Flip(false, false);
    EXPECT_EQ(p[0], 8);
}

TEST(MemoryBitmap, UndoPremultipliedAlpha) {
    MemoryBitmap bitmap(nullptr, 3, 1, PlatformBitmap::kRGBA, PlatformBitmap::kUp);
    // Each colour byte becomes value * 255 / alpha, rounded down: 64 * 255 / 128 = 127.5 gives
    // 127, and 200 * 255 / 100 = 510 is capped at 255. Alpha 0 has to be skipped, as it would
    // divide by zero.
    const uint8_t pixels[12] = {64, 64, 64, 128, 10, 20, 30, 0, 200, 100, 0, 100};
    std::memcpy(bitmap.WriteAccess(), pixels, sizeof(pixels));
    bitmap.UndoPremultipliedAlpha();
    const uint8_t* p = bitmap.WriteAccess();
    EXPECT_EQ((std::vector<uint8_t>(p, p + 12)),
              (std::vector<uint8_t>{127, 127, 127, 128, 10, 20, 30, 0, 255, 255, 0, 100}))
        << "alpha 0 untouched; bytes above their alpha stay at 255";
}

TEST(BitmapTexture, AnswersFromTheBitmap) {
    MemoryBitmap bitmap(nullptr, 30, 10, PlatformBitmap::kRGBA, PlatformBitmap::kUp);
    bitmap.SetMagFilter(1); // nearest
    bitmap.SetWrapX(1);     // repeat
    bitmap.SetWrapY(2);     // mirrored repeat
    BitmapTexture texture(nullptr, bitmap);
    EXPECT_EQ(texture.GetWidth(), 30u);
    EXPECT_EQ(texture.GetHeight(), 10u);
    EXPECT_EQ(texture.GetFormat(), Texture::kRGBA);
    EXPECT_EQ(texture.GetFilter(), Texture::kNearest);
    EXPECT_EQ(texture.GetWrapX(), Texture::kRepeatWrap);
    EXPECT_EQ(texture.GetWrapY(), Texture::kMirroredRepeatWrap);
    EXPECT_EQ(texture.GetSizeInBytes(), 1200u);
    // The texture hands out the bitmap's own pixels, not a copy, so the bitmap must outlive any
    // use of them.
    EXPECT_EQ(texture.GetData(), bitmap.WriteAccess());
    // With true, each side is rounded up to a power of two, 30 to 32 and 10 to 16, whereas the
    // texture above counts the plain 30 * 10 * 4.
    EXPECT_EQ(bitmap.SizeInBytes(true), 4u * 32 * 16);
}

} // namespace
