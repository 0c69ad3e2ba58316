// One shared one-byte texture that small text bitmaps are copied into, so
// that labels with the same colour program draw from one texture and join
// one draw. Texts are packed on shelves: a shelf holds slots of one height
// class (a multiple of kHeightStep rows), a slot a run of kWidthStep columns.
// A text keeps its slot while its new bitmap still fits it and uses at least
// half of its width; otherwise it moves. A text that fits no slot (too
// large, or the atlas is full) keeps drawing from its own texture.
//
// Each slot leaves one empty pixel around its bitmap, so linear filtering at
// the bitmap's edges reads zeros, never a neighbour. The pixels changed in a
// frame go up in one upload of the rows they span.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_Texture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vun {

class PlatformBitmap;
class TextureFactory;

class TextAtlas {
public:
    static constexpr uint32_t kSize = 1024;
    static constexpr uint32_t kWidthStep = 16;
    static constexpr uint32_t kHeightStep = 8;
    // Bitmaps larger than this either way keep their own texture.
    static constexpr uint32_t kMaxWidth = 256;
    static constexpr uint32_t kMaxHeight = 64;
    static constexpr int32_t kNoSlot = -1;

    // Where a text's bitmap sits, in pixels of the atlas texture.
    struct Placement {
        uint32_t x = 0;
        uint32_t y = 0;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    explicit TextAtlas(TextureFactory& factory);
    ~TextAtlas();

    TextAtlas(const TextAtlas&) = delete;
    TextAtlas& operator=(const TextAtlas&) = delete;

    // Copies bitmap (one byte a pixel) into slot, which is moved or made
    // when the bitmap does not fit it; the bitmap keeps its pixels. Returns the slot (kNoSlot when the
    // bitmap stays out of the atlas; the old slot is then freed).
    int32_t Place(int32_t slot, PlatformBitmap& bitmap);
    void Free(int32_t slot);
    // The bitmap last placed in slot.
    const Placement& GetPlacement(int32_t slot) const { return fSlots[static_cast<size_t>(slot)].placement; }

    // The texture, made with the first slot and released with the last.
    Texture* GetTexture() const;
    Texture::Filter GetFilter() const { return Texture::kLinear; }

    int32_t GetSlotCount() const { return fLiveSlots; }
    uint32_t GetUsedHeight() const { return fUsedHeight; }

private:
    class AtlasTexture;

    struct Span {
        uint32_t x;
        uint32_t width;
    };
    struct Shelf {
        uint32_t y;
        uint32_t height;
        // Free column runs, sorted by x.
        std::vector<Span> free;
    };
    struct Slot {
        int32_t shelf = -1;
        uint32_t x = 0;
        uint32_t width = 0;
        Placement placement;
    };

    bool Allocate(uint32_t width, uint32_t height, Slot& slot);
    void Release(Slot& slot);
    bool EnsureTexture();
    void ReleaseTexture();

    TextureFactory& fFactory;
    AtlasTexture* fTexture = nullptr;
    std::vector<Shelf> fShelves;
    std::vector<Slot> fSlots;
    std::vector<int32_t> fFreeSlots;
    int32_t fLiveSlots = 0;
    uint32_t fUsedHeight = 0;
    bool fCounted = false;
};

} // namespace Vun
