// The text atlas on its own: where bitmaps go, when a text keeps its slot or
// moves, what happens when it is full or a bitmap is too large, the pixels it
// holds, the rows an update sends, and that churn keeps it bounded.
#include "Vun_Display.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_TextAtlas.h"
#include "Vun_TextureFactory.h"

#include "lua_display_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Vun::TextAtlas;

class TextAtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        fRuntime.reset(new Vun::Runtime(fPlatform));
        fRuntime->VMContext()->Initialize(fPlatform, fRuntime.get());
        fRuntime->SetProperty(Vun::Runtime::kIsMainLoaded, true);
        fFactory.reset(new Vun::TextureFactory(fRuntime->GetDisplay(), *fRuntime,
                                               fRuntime->GetDisplay().GetDefaults()));
        fAtlas = &fFactory->GetTextAtlas();
    }
    void TearDown() override {
        fBitmaps.clear();
        fFactory.reset();
        fRuntime.reset();
    }

    // A one-byte bitmap whose pixel (x, y) is value + x + 7 * y (so every
    // pixel tells where it came from), rows padded to 4 bytes.
    Vun::PlatformBitmap& Bitmap(uint32_t w, uint32_t h, uint8_t value = 1) {
        auto* bitmap = new Vun::MemoryBitmap(fPlatform.GetAllocator(), w, h, Vun::PlatformBitmap::kMask,
                                             Vun::PlatformBitmap::kUp);
        auto* bits = static_cast<uint8_t*>(const_cast<void*>(bitmap->GetBits(fPlatform.GetAllocator())));
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < bitmap->BytesPerRow(); ++x) {
                bits[y * bitmap->BytesPerRow() + x] = x < w ? static_cast<uint8_t>(value + x + 7 * y) : 0xEE;
            }
        }
        fBitmaps.emplace_back(bitmap);
        return *bitmap;
    }
    const uint8_t* Pixels() const { return fAtlas->GetTexture()->GetData(); }
    uint8_t At(uint32_t x, uint32_t y) const { return Pixels()[y * TextAtlas::kSize + x]; }

    // The bitmap's pixels sit at the slot's placement with a ring of zeros.
    void ExpectHolds(int32_t slot, uint32_t w, uint32_t h, uint8_t value) {
        const TextAtlas::Placement& p = fAtlas->GetPlacement(slot);
        ASSERT_EQ(p.width, w);
        ASSERT_EQ(p.height, h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                ASSERT_EQ(At(p.x + x, p.y + y), static_cast<uint8_t>(value + x + 7 * y)) << x << ", " << y;
            }
        }
        for (uint32_t x = 0; x < w + 2; ++x) {
            EXPECT_EQ(At(p.x - 1 + x, p.y - 1), 0);
            EXPECT_EQ(At(p.x - 1 + x, p.y + h), 0);
        }
        for (uint32_t y = 0; y < h; ++y) {
            EXPECT_EQ(At(p.x - 1, p.y + y), 0);
            EXPECT_EQ(At(p.x + w, p.y + y), 0);
        }
    }

    LuaDisplayTest::FolderPlatform fPlatform;
    std::unique_ptr<Vun::Runtime> fRuntime;
    std::unique_ptr<Vun::TextureFactory> fFactory;
    TextAtlas* fAtlas = nullptr;
    std::vector<std::unique_ptr<Vun::PlatformBitmap>> fBitmaps;
};

TEST_F(TextAtlasTest, PlacesBitmapsApartAndFreesTheTextureWithTheLastSlot) {
    EXPECT_EQ(fAtlas->GetTexture(), nullptr);
    EXPECT_EQ(fFactory->GetTextureMemoryUsed(), 0u);

    const int32_t a = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(20, 14, 10));
    const int32_t b = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(9, 14, 50));
    const int32_t c = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(30, 40, 90));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    EXPECT_NE(a, b);
    ASSERT_NE(fAtlas->GetTexture(), nullptr);
    EXPECT_EQ(fFactory->GetTextureMemoryUsed(), TextAtlas::kSize * TextAtlas::kSize);
    ExpectHolds(a, 20, 14, 10);
    ExpectHolds(b, 9, 14, 50);
    ExpectHolds(c, 30, 40, 90);
    // Texts of one height class share a shelf; another class gets its own.
    EXPECT_EQ(fAtlas->GetPlacement(a).y, fAtlas->GetPlacement(b).y);
    EXPECT_NE(fAtlas->GetPlacement(a).y, fAtlas->GetPlacement(c).y);
    EXPECT_EQ(fAtlas->GetSlotCount(), 3);

    fAtlas->Free(a);
    fAtlas->Free(b);
    EXPECT_NE(fAtlas->GetTexture(), nullptr);
    fAtlas->Free(c);
    EXPECT_EQ(fAtlas->GetSlotCount(), 0);
    EXPECT_EQ(fAtlas->GetTexture(), nullptr);
    EXPECT_EQ(fAtlas->GetUsedHeight(), 0u);
    EXPECT_EQ(fFactory->GetTextureMemoryUsed(), 0u);
}

TEST_F(TextAtlasTest, ATextKeepsItsSlotWhileItsSizeClassHoldsAndMovesOtherwise) {
    struct Case {
        uint32_t w, h;   // the first bitmap
        uint32_t w2, h2; // the next one
        bool keeps;
    };
    const Case cases[] = {
        {12, 14, 12, 14, true},  // same size
        {12, 14, 13, 12, true},  // a digit more, the same classes
        {12, 14, 40, 14, false}, // wider than the slot
        {12, 14, 12, 30, false}, // another height class
        {120, 14, 8, 14, false}, // a slot far too wide for it
    };
    for (const Case& c : cases) {
        // A neighbour on the same shelf makes a move visible.
        const int32_t other = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(16, c.h, 3));
        const int32_t slot = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(c.w, c.h, 20));
        ASSERT_GE(slot, 0);
        const TextAtlas::Placement before = fAtlas->GetPlacement(slot);
        const int32_t again = fAtlas->Place(slot, Bitmap(c.w2, c.h2, 60));
        ASSERT_EQ(again, slot) << "the text keeps its handle";
        const TextAtlas::Placement& after = fAtlas->GetPlacement(slot);
        EXPECT_EQ(after.x == before.x && after.y == before.y, c.keeps) << c.w << "x" << c.h << " -> " << c.w2
                                                                        << "x" << c.h2;
        ExpectHolds(slot, c.w2, c.h2, 60);
        ExpectHolds(other, 16, c.h, 3);
        fAtlas->Free(slot);
        fAtlas->Free(other);
        EXPECT_EQ(fAtlas->GetTexture(), nullptr);
    }
}

// A bitmap that draws its pixels where it is told (as a text does) and
// counts the times its own pixels were asked for.
class DrawingBitmap : public Vun::MemoryBitmap {
public:
    DrawingBitmap(Vun_Allocator* allocator, uint32_t w, uint32_t h, uint8_t value)
        : MemoryBitmap(allocator, w, h, kMask, kUp), fValue(value) {}
    const void* GetBits(Vun_Allocator* allocator) override {
        ++fOwnPixels;
        return MemoryBitmap::GetBits(allocator);
    }
    bool DrawMask(uint8_t* pixels, uint32_t stride) const override {
        for (uint32_t y = 0; y < Height(); ++y) {
            for (uint32_t x = 0; x < Width(); ++x) {
                pixels[y * stride + x] = static_cast<uint8_t>(fValue + x + 7 * y);
            }
        }
        return true;
    }
    int fOwnPixels = 0;

private:
    uint8_t fValue;
};

TEST_F(TextAtlasTest, ABitmapThatDrawsItselfIsDrawnInItsSlotOverTheOldPixels) {
    // It keeps the slot of a wider text, whose pixels must not show.
    const int32_t slot = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(40, 14, 20));
    ASSERT_GE(slot, 0);
    const TextAtlas::Placement before = fAtlas->GetPlacement(slot);
    auto* drawing = new DrawingBitmap(fPlatform.GetAllocator(), 30, 12, 90);
    fBitmaps.emplace_back(drawing);
    ASSERT_EQ(fAtlas->Place(slot, *drawing), slot);
    EXPECT_EQ(fAtlas->GetPlacement(slot).x, before.x);
    ExpectHolds(slot, 30, 12, 90);
    for (uint32_t y = 0; y < 14; ++y) {
        for (uint32_t x = 30; x < 40; ++x) {
            EXPECT_EQ(At(before.x + x, before.y + y), 0) << x << ", " << y;
        }
    }
    EXPECT_EQ(drawing->fOwnPixels, 0);
}

TEST_F(TextAtlasTest, LargeBitmapsAndAFullAtlasLeaveTheTextOutside) {
    // Too wide, too high, or not one byte a pixel: no slot, and the slot
    // the text had is freed.
    const int32_t kept = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(10, 10));
    int32_t slot = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(10, 10));
    ASSERT_GE(slot, 0);
    EXPECT_EQ(fAtlas->Place(slot, Bitmap(TextAtlas::kMaxWidth + 1, 10)), TextAtlas::kNoSlot);
    EXPECT_EQ(fAtlas->GetSlotCount(), 1);
    EXPECT_EQ(fAtlas->Place(TextAtlas::kNoSlot, Bitmap(10, TextAtlas::kMaxHeight + 1)), TextAtlas::kNoSlot);
    auto* rgba = new Vun::MemoryBitmap(fPlatform.GetAllocator(), 4, 4, Vun::PlatformBitmap::kRGBA,
                                       Vun::PlatformBitmap::kUp);
    fBitmaps.emplace_back(rgba);
    EXPECT_EQ(fAtlas->Place(TextAtlas::kNoSlot, *rgba), TextAtlas::kNoSlot);

    // The largest bitmaps until nothing fits.
    std::vector<int32_t> slots;
    for (int i = 0; i < 10000; ++i) {
        slot = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(TextAtlas::kMaxWidth - 2, TextAtlas::kMaxHeight - 2));
        if (slot < 0) {
            break;
        }
        slots.push_back(slot);
    }
    EXPECT_EQ(slot, TextAtlas::kNoSlot);
    EXPECT_GE(slots.size(), 40u);
    EXPECT_LE(fAtlas->GetUsedHeight(), TextAtlas::kSize);
    ExpectHolds(kept, 10, 10, 1);
    // Room freed is room to place again.
    fAtlas->Free(slots.back());
    slots.pop_back();
    slot = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(100, 30, 7));
    ASSERT_GE(slot, 0);
    ExpectHolds(slot, 100, 30, 7);
}

TEST_F(TextAtlasTest, AnUpdateSendsOnlyTheRowsWrittenSinceTheLast) {
    const int32_t a = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(10, 10));
    const int32_t b = fAtlas->Place(TextAtlas::kNoSlot, Bitmap(10, 40));
    Vun::Texture* texture = fAtlas->GetTexture();
    uint32_t first = 99;
    uint32_t count = 99;
    ASSERT_TRUE(texture->GetUpdateRows(first, count));
    EXPECT_EQ(first, 0u);
    EXPECT_GE(count, 52u);
    texture->ReleaseData();
    ASSERT_TRUE(texture->GetUpdateRows(first, count));
    EXPECT_EQ(count, 0u) << "nothing new";

    // A change of the second text sends its shelf's rows only.
    fAtlas->Place(b, Bitmap(11, 40));
    ASSERT_TRUE(texture->GetUpdateRows(first, count));
    EXPECT_LE(first, fAtlas->GetPlacement(b).y - 1);
    EXPECT_GE(first + count, fAtlas->GetPlacement(b).y + 41);
    EXPECT_GT(first, fAtlas->GetPlacement(a).y + 10);
    EXPECT_NE(texture->GetData(), nullptr) << "the pixels stay for a context loss";
}

TEST_F(TextAtlasTest, ChurnOfTextsComingAndGoingStaysBounded) {
    std::mt19937 random(7);
    std::vector<int32_t> slots(200, TextAtlas::kNoSlot);
    uint32_t highest = 0;
    for (int step = 0; step < 20000; ++step) {
        int32_t& slot = slots[random() % slots.size()];
        if (random() % 4 == 0) {
            fAtlas->Free(slot);
            slot = TextAtlas::kNoSlot;
            continue;
        }
        const uint32_t w = 6 + random() % 56;
        const uint32_t h = 12 + random() % 10;
        slot = fAtlas->Place(slot, Bitmap(w, h, static_cast<uint8_t>(step)));
        ASSERT_GE(slot, 0) << "200 labels always fit, step " << step;
        if (step % 1000 == 0) {
            fBitmaps.clear();
        }
        highest = std::max(highest, fAtlas->GetUsedHeight());
    }
    EXPECT_LE(highest, TextAtlas::kSize);
    int live = 0;
    for (int32_t slot : slots) {
        live += slot >= 0 ? 1 : 0;
    }
    EXPECT_EQ(fAtlas->GetSlotCount(), live);
    for (int32_t& slot : slots) {
        fAtlas->Free(slot);
    }
    EXPECT_EQ(fAtlas->GetTexture(), nullptr);
}

} // namespace
