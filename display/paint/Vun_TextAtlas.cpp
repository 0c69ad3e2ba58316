#include "Vun_TextAtlas.h"

#include "Vun_PlatformBitmap.h"
#include "Vun_TextureFactory.h"

#include <algorithm>
#include <cstring>

namespace Vun {

namespace {

uint32_t RoundUp(uint32_t value, uint32_t step) {
    return (value + step - 1) / step * step;
}

} // namespace

// The atlas pixels stay on the CPU; an update sends only the rows written
// since the last one.
class TextAtlas::AtlasTexture : public TextureBitmap {
public:
    explicit AtlasTexture(Vun_Allocator* allocator)
        : TextureBitmap(allocator, kSize, kSize, kLuminance, kLinear) {}

    bool GetUpdateRows(uint32_t& first, uint32_t& count) const override {
        first = fDirtyFirst;
        count = fDirtyEnd > fDirtyFirst ? fDirtyEnd - fDirtyFirst : 0;
        return true;
    }
    void ReleaseData() override {
        fDirtyFirst = 0;
        fDirtyEnd = 0;
    }
    std::uint32_t GetByteAlignment() const override { return 1; }

    // Rows [first, end) were written: the next update sends them.
    void MarkRows(uint32_t first, uint32_t end) {
        const bool clean = fDirtyEnd <= fDirtyFirst;
        fDirtyFirst = clean ? first : std::min(fDirtyFirst, first);
        fDirtyEnd = clean ? end : std::max(fDirtyEnd, end);
        if (clean) {
            Invalidate();
        }
    }

private:
    uint32_t fDirtyFirst = 0;
    uint32_t fDirtyEnd = 0;
};

TextAtlas::TextAtlas(TextureFactory& factory) : fFactory(factory) {}

TextAtlas::~TextAtlas() {
    ReleaseTexture();
}

Texture* TextAtlas::GetTexture() const {
    return fTexture;
}

bool TextAtlas::EnsureTexture() {
    if (fTexture) {
        return true;
    }
    fTexture = new AtlasTexture(fFactory.GetAllocator());
    if (!fTexture->WriteAccess()) {
        delete fTexture;
        fTexture = nullptr;
        return false;
    }
    std::memset(fTexture->WriteAccess(), 0, static_cast<size_t>(kSize) * kSize);
    // Counted as any other texture is: only once the main chunk has loaded.
    fCounted = fFactory.ShouldCountTextureMemory();
    if (fCounted) {
        fFactory.AddTextureMemory(fTexture->GetSizeInBytes());
    }
    return true;
}

void TextAtlas::ReleaseTexture() {
    if (!fTexture) {
        return;
    }
    if (fCounted) {
        fFactory.SubtractTextureMemory(fTexture->GetSizeInBytes());
    }
    // A frame still to be replayed may draw from it.
    fFactory.ReleaseTexture(fTexture, nullptr);
    fTexture = nullptr;
    fShelves.clear();
    fUsedHeight = 0;
}

bool TextAtlas::Allocate(uint32_t width, uint32_t height, Slot& slot) {
    // The best fitting free run on a shelf of the height class, else a new
    // shelf, else a shelf left wholly empty taken over by the class.
    int32_t bestShelf = -1;
    size_t bestSpan = 0;
    for (size_t s = 0; s < fShelves.size(); ++s) {
        const Shelf& shelf = fShelves[s];
        if (shelf.height != height) {
            continue;
        }
        for (size_t i = 0; i < shelf.free.size(); ++i) {
            const uint32_t w = shelf.free[i].width;
            if (w >= width && (bestShelf < 0 || w < fShelves[static_cast<size_t>(bestShelf)].free[bestSpan].width)) {
                bestShelf = static_cast<int32_t>(s);
                bestSpan = i;
            }
        }
    }
    if (bestShelf < 0 && fUsedHeight + height <= kSize) {
        fShelves.push_back(Shelf{fUsedHeight, height, {Span{0, kSize}}});
        fUsedHeight += height;
        bestShelf = static_cast<int32_t>(fShelves.size() - 1);
        bestSpan = 0;
    }
    if (bestShelf < 0) {
        for (size_t s = 0; s < fShelves.size(); ++s) {
            Shelf& shelf = fShelves[s];
            const bool empty = 1 == shelf.free.size() && kSize == shelf.free[0].width;
            if (empty && shelf.height >= height) {
                // Rows the class does not use stay with the shelf, unused.
                shelf.height = height;
                bestShelf = static_cast<int32_t>(s);
                bestSpan = 0;
                break;
            }
        }
    }
    if (bestShelf < 0) {
        return false;
    }
    Shelf& shelf = fShelves[static_cast<size_t>(bestShelf)];
    Span& span = shelf.free[bestSpan];
    slot.shelf = bestShelf;
    slot.x = span.x;
    slot.width = width;
    span.x += width;
    span.width -= width;
    if (0 == span.width) {
        shelf.free.erase(shelf.free.begin() + static_cast<std::ptrdiff_t>(bestSpan));
    }
    return true;
}

void TextAtlas::Release(Slot& slot) {
    if (slot.shelf < 0) {
        return;
    }
    Shelf& shelf = fShelves[static_cast<size_t>(slot.shelf)];
    std::vector<Span>& free = shelf.free;
    auto it = std::lower_bound(free.begin(), free.end(), slot.x,
                               [](const Span& span, uint32_t x) { return span.x < x; });
    it = free.insert(it, Span{slot.x, slot.width});
    // Joined with the runs on either side.
    if (it + 1 != free.end() && it->x + it->width == (it + 1)->x) {
        it->width += (it + 1)->width;
        free.erase(it + 1);
    }
    if (it != free.begin() && (it - 1)->x + (it - 1)->width == it->x) {
        (it - 1)->width += it->width;
        free.erase(it);
    }
    // Empty shelves at the bottom go back to the free rows.
    while (!fShelves.empty()) {
        const Shelf& last = fShelves.back();
        if (!(1 == last.free.size() && kSize == last.free[0].width)) {
            break;
        }
        fUsedHeight = last.y;
        fShelves.pop_back();
    }
    slot.shelf = -1;
}

int32_t TextAtlas::Place(int32_t slot, PlatformBitmap& bitmap) {
    const uint32_t w = bitmap.Width();
    const uint32_t h = bitmap.Height();
    const bool fits = PlatformBitmap::kMask == bitmap.GetFormat() && w > 0 && h > 0 && w <= kMaxWidth &&
                      h <= kMaxHeight;
    if (!fits) {
        Free(slot);
        return kNoSlot;
    }
    const uint32_t slotWidth = RoundUp(w + 2, kWidthStep);
    const uint32_t slotHeight = RoundUp(h + 2, kHeightStep);

    Slot* current = slot >= 0 ? &fSlots[static_cast<size_t>(slot)] : nullptr;
    const bool keeps = current && current->shelf >= 0 &&
                       fShelves[static_cast<size_t>(current->shelf)].height == slotHeight &&
                       current->width >= slotWidth && current->width <= 2 * slotWidth;
    if (!keeps) {
        if (!EnsureTexture()) {
            Free(slot);
            return kNoSlot;
        }
        // The new place is found before the old one is given up (a text
        // that grows moves on), else in the room the old one leaves.
        Slot fresh;
        bool placed = Allocate(slotWidth, slotHeight, fresh);
        if (current) {
            Release(*current);
        }
        if (!placed && !Allocate(slotWidth, slotHeight, fresh)) {
            Free(slot);
            return kNoSlot;
        }
        if (!current) {
            if (!fFreeSlots.empty()) {
                slot = fFreeSlots.back();
                fFreeSlots.pop_back();
            } else {
                slot = static_cast<int32_t>(fSlots.size());
                fSlots.emplace_back();
            }
            ++fLiveSlots;
            current = &fSlots[static_cast<size_t>(slot)];
        }
        current->shelf = fresh.shelf;
        current->x = fresh.x;
        current->width = fresh.width;
    }

    const Shelf& shelf = fShelves[static_cast<size_t>(current->shelf)];
    uint8_t* pixels = fTexture->WriteAccess();
    // The whole slot is cleared, where the previous text may have left
    // pixels, and the bitmap drawn or copied inside its one-pixel border.
    const uint32_t rows = std::min(shelf.height, kSize - shelf.y);
    for (uint32_t row = 0; row < rows; ++row) {
        std::memset(pixels + static_cast<size_t>(shelf.y + row) * kSize + current->x, 0, current->width);
    }
    uint8_t* inside = pixels + static_cast<size_t>(shelf.y + 1) * kSize + current->x + 1;
    if (!bitmap.DrawMask(inside, kSize)) {
        const void* bits = bitmap.GetBits(fFactory.GetAllocator());
        const uint32_t stride = bitmap.BytesPerRow();
        if (!bits || stride < w) {
            Free(slot);
            return kNoSlot;
        }
        for (uint32_t row = 0; row < h; ++row) {
            std::memcpy(inside + static_cast<size_t>(row) * kSize,
                        static_cast<const uint8_t*>(bits) + static_cast<size_t>(row) * stride, w);
        }
    }
    fTexture->MarkRows(shelf.y, shelf.y + rows);
    current->placement = Placement{current->x + 1, shelf.y + 1, w, h};
    return slot;
}

void TextAtlas::Free(int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= fSlots.size()) {
        return;
    }
    Slot& s = fSlots[static_cast<size_t>(slot)];
    Release(s);
    s = Slot();
    fFreeSlots.push_back(slot);
    if (0 == --fLiveSlots) {
        ReleaseTexture();
        fSlots.clear();
        fFreeSlots.clear();
    }
}

} // namespace Vun
