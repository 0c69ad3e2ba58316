/*
 * Supplies the shared arithmetic for bitmaps (row length, channel layout, rotation), a heap-backed
 * bitmap, and a texture that reads from a bitmap. The base class gives neutral defaults for an
 * upright, unscaled image, and subclasses override what differs. Code that walks pixels steps by
 * BytesPerRow, because rows can end in padding, and the buffer must have been allocated with that
 * same row length. BitmapTexture keeps no pixels or sizes: it forwards each question to its
 * bitmap, which must stay alive as long as the texture uses it.
 */
#include "Vun_PlatformBitmap.h"

#include "Vun_RenderTypes.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace Vun {

namespace {

// Rounds up to a multiple of alignment, which need not be a power of two: 5 pixels of 3 bytes are
// 15, and (15 + 3) / 4 * 4 gives 16. The 64-bit intermediate keeps the product and the rounding
// from overflowing.
uint32_t RowBytes(uint32_t width, uint32_t bytesPerPixel, uint32_t alignment) {
    const uint64_t raw = static_cast<uint64_t>(width) * bytesPerPixel;
    if (alignment <= 1) {
        return static_cast<uint32_t>(raw);
    }
    return static_cast<uint32_t>((raw + alignment - 1) / alignment * alignment);
}

uint32_t NextPowerOfTwo(uint32_t value) {
    uint32_t result = 1;
    // The upper bound ends the loop at the highest bit; one more shift would give 0 and the loop
    // would never finish. 5 gives 8, and 0 gives 1.
    while (result < value && result < 0x80000000u) {
        result <<= 1;
    }
    return result;
}

} // namespace

// ----------------------------------------------------------------------------
// PlatformBitmap

uint32_t PlatformBitmap::BytesPerPixel(int format) {
    switch (format) {
        case kMask: return 1;
        case kBGR: return 3;
        case kABGR:
        case kARGB:
        case kRGBA:
        case kBGRA:
            return 4;
        case kLuminanceAlpha: return 2;
        // An unknown format yields 0, which makes row lengths and sizes 0 too.
        default: return 0;
    }
}

void PlatformBitmap::GetColorByteIndexesFor(int format, int& alpha, int& red, int& green, int& blue) {
    switch (format) {
        case kBGR: alpha = -1; red = 2; green = 1; blue = 0; break;
        case kABGR: alpha = 0; red = 3; green = 2; blue = 1; break;
        case kARGB: alpha = 0; red = 1; green = 2; blue = 3; break;
        case kRGBA: alpha = 3; red = 0; green = 1; blue = 2; break;
        case kBGRA: alpha = 3; red = 2; green = 1; blue = 0; break;
        // Formats without separate colour bytes get -1 for all four, so test an index before using
        // it as an offset.
        default: alpha = red = green = blue = -1; break;
    }
}

// Neighbouring orientations are a quarter turn apart and the numbering wraps round. A difference
// of 3 is thus one step the other way: kRight to kDown is -90, not 270. Half turns keep their
// sign, so kDown to kUp is -180.
int PlatformBitmap::OrientationDelta(int from, int to) {
    const int d = to - from;
    if (d == 0) {
        return 0;
    }
    if (d == 3) {
        return -90;
    }
    if (d == -3) {
        return 90;
    }
    return 90 * d;
}

Texture::Format PlatformBitmap::TextureFormatFor(int format) {
    switch (format) {
        case kMask: return Texture::kLuminance;
        case kBGR: return Texture::kRGB;
        case kABGR: return Texture::kRGBA;
        case kARGB: return Texture::kARGB;
        case kRGBA: return Texture::kRGBA;
        case kBGRA: return Texture::kABGR;
        case kLuminanceAlpha: return Texture::kLuminanceAlpha;
        default: return Texture::kRGBA;
    }
}

PlatformBitmap::PlatformBitmap()
    : fMagFilter(0), fMinFilter(0), fWrapX(0), fWrapY(0), fNormalizationU(0.0f), fNormalizationV(0.0f) {}

PlatformBitmap::~PlatformBitmap() = default;

PlatformBitmap* PlatformBitmap::NewColorLayer() const { return nullptr; }

bool PlatformBitmap::DrawMask(uint8_t*, uint32_t) const { return false; }

// The base orientation is kUp, so stored and upright sizes agree. A subclass that reports another
// orientation has to override both, as MemoryBitmap does.
uint32_t PlatformBitmap::UprightWidth() const { return Width(); }
uint32_t PlatformBitmap::UprightHeight() const { return Height(); }

bool PlatformBitmap::WasScaled() const {
    const float scale = GetScale();
    // The small tolerance keeps float rounding in a computed scale from counting as scaling.
    return scale > 1.000001f || scale < 0.999999f;
}

float PlatformBitmap::GetScale() const { return 1.0f; }
bool PlatformBitmap::IsProperty(uint8_t) const { return false; }
// The base class stores no properties, so setting one has no effect unless a subclass overrides
// both methods.
void PlatformBitmap::SetProperty(uint8_t, bool) {}
PlatformBitmap::Orientation PlatformBitmap::GetOrientation() const { return kUp; }
uint32_t PlatformBitmap::GetByteAlignment() const { return 4; }
void PlatformBitmap::Lock() {}
void PlatformBitmap::Unlock() {}

// Counts pixels only, without row padding: 5 by 3 pixels of 3 bytes give 45, while the padded rows
// take 16 * 3 = 48. With rounding, each side grows separately, so 100 by 60 is counted as 128 by
// 64.
uint32_t PlatformBitmap::SizeInBytes(bool roundToPowerOfTwo) const {
    uint32_t w = Width();
    uint32_t h = Height();
    if (roundToPowerOfTwo) {
        w = NextPowerOfTwo(w);
        h = NextPowerOfTwo(h);
    }
    return BytesPerPixel(GetFormat()) * w * h;
}

uint32_t PlatformBitmap::BytesPerRow() const {
    return RowBytes(Width(), BytesPerPixel(GetFormat()), GetByteAlignment());
}

int PlatformBitmap::DegreesToUpright() const {
    // The property outranks the orientation: a bitmap marked upright needs no turn, whatever
    // orientation it reports.
    if (IsProperty(kIsUpright)) {
        return 0;
    }
    return OrientationDelta(GetOrientation(), kUp);
}

bool PlatformBitmap::HitTest(Vun_Allocator* allocator, int x, int y, uint8_t threshold) {
    // Negative values are rejected first, since the casts to unsigned would turn them into large
    // numbers.
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= Width() || static_cast<uint32_t>(y) >= Height()) {
        return false;
    }
    bool result = false;
    Lock();
    const auto* bits = static_cast<const uint8_t*>(GetBits(allocator));
    // The byte offset below equals x only because a mask has one byte per pixel. The comparison is
    // strict, so a threshold of 255 never hits.
    if (bits && GetFormat() == kMask) {
        // Rows are padded, so step by the row length rather than the width.
        const size_t offset = static_cast<size_t>(y) * BytesPerRow() + static_cast<size_t>(x);
        result = bits[offset] > threshold;
    }
    Unlock();
    return result;
}

bool PlatformBitmap::IsFourByteFormat() const {
    const Format format = GetFormat();
    return format == kABGR || format == kARGB || format == kRGBA || format == kBGRA;
}

// Compares the upright sides, so a bitmap stored 100 by 200 but turned a quarter is landscape. A
// square is not.
bool PlatformBitmap::IsLandscape() const { return UprightHeight() < UprightWidth(); }

// ----------------------------------------------------------------------------
// MemoryBitmap

MemoryBitmap::MemoryBitmap(Vun_Allocator*, uint32_t width, uint32_t height, Format format,
                           Orientation orientation)
    : fData(nullptr), fWidth(width), fHeight(height), fProperties(0), fFormat(format),
      fOrientation(orientation) {
    // The 4 has to equal GetByteAlignment, because Flip and UndoPremultipliedAlpha walk this
    // buffer by BytesPerRow.
    const size_t size = static_cast<size_t>(RowBytes(width, BytesPerPixel(format), 4)) * height;
    // A zero side or an unknown format allocates nothing, and malloc can fail, so fData may be
    // null; users of GetBits and WriteAccess must check.
    if (size > 0) {
        fData = static_cast<uint8_t*>(std::malloc(size));
    }
}

MemoryBitmap::~MemoryBitmap() { std::free(fData); }

uint32_t MemoryBitmap::UprightWidth() const {
    const int delta = OrientationDelta(fOrientation, kUp);
    // A quarter turn either way swaps the sides; a half turn leaves them.
    return (delta == 90 || delta == -90) ? fHeight : fWidth;
}

uint32_t MemoryBitmap::UprightHeight() const {
    const int delta = OrientationDelta(fOrientation, kUp);
    return (delta == 90 || delta == -90) ? fWidth : fHeight;
}

void MemoryBitmap::SetProperty(uint8_t mask, bool on) {
    if (on) {
        fProperties |= mask;
    } else {
        // The complement is computed as an int, so it is cut back to a byte before masking.
        fProperties &= static_cast<uint8_t>(~mask);
    }
}

void MemoryBitmap::Flip(bool horizontal, bool vertical) {
    if (!fData || (!horizontal && !vertical)) {
        return;
    }
    const uint32_t bpp = BytesPerPixel(fFormat);
    const uint32_t stride = BytesPerRow();
    if (bpp == 0) {
        return;
    }
    // Four bytes hold the largest pixel BytesPerPixel reports; a larger format would need more
    // room here.
    uint8_t swap[4];
    auto swapPixels = [&](uint8_t* a, uint8_t* b) {
        std::memcpy(swap, a, bpp);
        std::memcpy(a, b, bpp);
        std::memcpy(b, swap, bpp);
    };
    if (vertical) {
        // Only half the rows are visited, since each swap settles two; going on would undo the
        // work. With 5 rows, 0 and 4 then 1 and 3 change places and row 2 stays. Padding bytes are
        // not moved.
        for (uint32_t y = 0; y < fHeight / 2; ++y) {
            uint8_t* top = fData + static_cast<size_t>(y) * stride;
            uint8_t* bottom = fData + static_cast<size_t>(fHeight - 1 - y) * stride;
            for (uint32_t x = 0; x < fWidth; ++x) {
                swapPixels(top + x * bpp, bottom + x * bpp);
            }
        }
    }
    if (horizontal) {
        for (uint32_t y = 0; y < fHeight; ++y) {
            uint8_t* row = fData + static_cast<size_t>(y) * stride;
            for (uint32_t x = 0; x < fWidth / 2; ++x) {
                swapPixels(row + x * bpp, row + (fWidth - 1 - x) * bpp);
            }
        }
    }
}

// Each call divides again, so run it once on premultiplied pixels. Bitmaps without data or without
// four-byte pixels are left unchanged.
void MemoryBitmap::UndoPremultipliedAlpha() {
    if (!fData || BytesPerPixel(fFormat) != 4) {
        return;
    }
    const uint32_t stride = BytesPerRow();
    for (uint32_t y = 0; y < fHeight; ++y) {
        uint8_t* pixel = fData + static_cast<size_t>(y) * stride;
        for (uint32_t x = 0; x < fWidth; ++x, pixel += 4) {
            const uint8_t alpha = pixel[3];
            // Fully transparent pixels keep their bytes, which also avoids dividing by zero.
            if (alpha == 0) {
                continue;
            }
            // With alpha 128 the factor is about 1.992, so a colour byte of 64 becomes 127.5 and
            // is stored as 127.
            const float factor = 255.0f / static_cast<float>(alpha);
            for (int i = 0; i < 3; ++i) {
                const float value = factor * static_cast<float>(pixel[i]);
                // A colour byte above its alpha is not premultiplied data;
                // keep the byte in range rather than wrapping it.
                pixel[i] = value >= 255.0f ? 255 : static_cast<uint8_t>(value);
            }
        }
    }
}

// ----------------------------------------------------------------------------
// BitmapTexture

BitmapTexture::BitmapTexture(Vun_Allocator* allocator, PlatformBitmap& bitmap)
    : Texture(allocator), fBitmap(&bitmap), fOwnsBitmap(false) {}

BitmapTexture::~BitmapTexture() {
    // Until AdoptBitmap is called the bitmap belongs to someone else, and deleting it here would
    // free it twice.
    if (fOwnsBitmap) {
        delete fBitmap;
    }
}

void BitmapTexture::SetBitmap(PlatformBitmap& bitmap) {
    // Replacing an owned bitmap would lose the only pointer through which it is deleted, so the
    // call is ignored then.
    if (!fOwnsBitmap) {
        fBitmap = &bitmap;
    }
}

std::uint32_t BitmapTexture::GetWidth() const { return fBitmap->Width(); }
std::uint32_t BitmapTexture::GetHeight() const { return fBitmap->Height(); }

Texture::Format BitmapTexture::GetFormat() const {
    return PlatformBitmap::TextureFormatFor(fBitmap->GetFormat());
}

Texture::Filter BitmapTexture::GetFilter() const {
    // The texture has a single filter, taken from the bitmap's magnification setting; the
    // minification setting is not consulted.
    return RenderTypes::Convert(static_cast<RenderTypes::TextureFilter>(fBitmap->GetMagFilter()));
}

Texture::Wrap BitmapTexture::GetWrapX() const {
    return RenderTypes::Convert(static_cast<RenderTypes::TextureWrap>(fBitmap->GetWrapX()));
}

Texture::Wrap BitmapTexture::GetWrapY() const {
    return RenderTypes::Convert(static_cast<RenderTypes::TextureWrap>(fBitmap->GetWrapY()));
}

std::uint32_t BitmapTexture::GetSizeInBytes() const { return fBitmap->SizeInBytes(); }
std::uint32_t BitmapTexture::GetByteAlignment() const { return fBitmap->GetByteAlignment(); }

const std::uint8_t* BitmapTexture::GetData() const {
    return static_cast<const std::uint8_t*>(fBitmap->GetBits(GetAllocator()));
}

// What this frees is up to the bitmap: MemoryBitmap does nothing here, so its pixels remain
// available for another upload.
void BitmapTexture::ReleaseData() { fBitmap->FreeBits(); }

} // namespace Vun
