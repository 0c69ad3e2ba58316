// Decoded images as the engine sees them. A PlatformBitmap is made by the
// platform (image files, text) or by the engine itself (MemoryBitmap for
// generated pixels); a BitmapTexture is the texture that uploads a bitmap's
// pixels. The texture resource that holds both deletes the bitmap.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_Texture.h"

#include <cstdint>

namespace Vun {

class PlatformBitmap {
public:
    // Named by the order of the channel bytes in memory.
    enum Format : uint8_t {
        kUndefined = 0,
        kMask = 1,           // one byte: masks and text
        kBGR = 2,            // three bytes
        kABGR = 3,           // four bytes
        kARGB = 4,           // four bytes
        kRGBA = 5,           // four bytes, premultiplied: decoded colour images
        kBGRA = 6,           // four bytes
        kLuminanceAlpha = 7, // two bytes
    };

    enum Orientation : uint8_t {
        kRight = 0,
        kUp = 1,
        kLeft = 2,
        kDown = 3,
    };

    enum Property : uint8_t {
        kIsPremultiplied = 0x1,
        kIsFullResolution = 0x2,
        kIsUpright = 0x4,
        kIsImageSuffixLookup = 0x8,
    };

    static uint32_t BytesPerPixel(int format);
    // Byte positions of the channels in a pixel; -1 when absent.
    static void GetColorByteIndexesFor(int format, int& alpha, int& red, int& green, int& blue);
    // Signed degrees from one orientation to another.
    static int OrientationDelta(int from, int to);
    // The texture format a bitmap of this format uploads as.
    static Texture::Format TextureFormatFor(int format);

    PlatformBitmap();
    virtual ~PlatformBitmap();

    PlatformBitmap(const PlatformBitmap&) = delete;
    PlatformBitmap& operator=(const PlatformBitmap&) = delete;

    // The pixels, row-major from the top row, each row padded to
    // GetByteAlignment bytes. Null when there are none.
    virtual const void* GetBits(Vun_Allocator* allocator) = 0;
    // The caller is done with the pixels.
    virtual void FreeBits() = 0;
    virtual uint32_t Width() const = 0;
    virtual uint32_t Height() const = 0;
    virtual Format GetFormat() const = 0;
    virtual uint32_t UprightWidth() const;
    virtual uint32_t UprightHeight() const;
    virtual bool WasScaled() const;
    virtual float GetScale() const;
    virtual bool IsProperty(uint8_t mask) const;
    virtual void SetProperty(uint8_t mask, bool on);
    virtual Orientation GetOrientation() const;
    virtual uint32_t GetByteAlignment() const;
    virtual void Lock();
    virtual void Unlock();

    // A text's glyphs that carry colours of their own (emoji), as a new
    // premultiplied four-byte bitmap of this one's size that the caller
    // owns; this bitmap then leaves them out. Null (the default) for a
    // bitmap without such glyphs.
    virtual PlatformBitmap* NewColorLayer() const;

    // Draws a one-byte bitmap's pixels into zeroed memory of its size whose
    // rows lie stride bytes apart, without keeping pixels of its own (a
    // text drawn straight into a shared texture). False (the default) when
    // the bitmap cannot: the caller then copies from GetBits.
    virtual bool DrawMask(uint8_t* pixels, uint32_t stride) const;

    uint32_t SizeInBytes(bool roundToPowerOfTwo = false) const;
    // Bytes from one row to the next: the row padded to the byte alignment.
    uint32_t BytesPerRow() const;
    int DegreesToUpright() const;
    // True when the mask byte under (x, y) is above threshold; only
    // one-byte bitmaps answer true.
    bool HitTest(Vun_Allocator* allocator, int x, int y, uint8_t threshold);
    bool IsFourByteFormat() const;
    bool IsLandscape() const;

    uint8_t GetMagFilter() const { return fMagFilter; }
    void SetMagFilter(uint8_t value) { fMagFilter = value; }
    uint8_t GetMinFilter() const { return fMinFilter; }
    void SetMinFilter(uint8_t value) { fMinFilter = value; }
    uint8_t GetWrapX() const { return fWrapX; }
    void SetWrapX(uint8_t value) { fWrapX = value; }
    uint8_t GetWrapY() const { return fWrapY; }
    void SetWrapY(uint8_t value) { fWrapY = value; }
    float GetNormalizationU() const { return fNormalizationU; }
    float GetNormalizationV() const { return fNormalizationV; }
    void SetNormalization(float u, float v) { fNormalizationU = u; fNormalizationV = v; }

private:
    uint8_t fMagFilter;
    uint8_t fMinFilter;
    uint8_t fWrapX;
    uint8_t fWrapY;
    float fNormalizationU;
    float fNormalizationV;
};

// A bitmap over pixels the engine writes itself.
class MemoryBitmap : public PlatformBitmap {
public:
    // The pixels are left uninitialised; rows are padded to 4 bytes.
    MemoryBitmap(Vun_Allocator* allocator, uint32_t width, uint32_t height, Format format,
                 Orientation orientation);
    ~MemoryBitmap() override;

    const void* GetBits(Vun_Allocator* allocator) override { return fData; }
    void FreeBits() override {}
    uint32_t Width() const override { return fWidth; }
    uint32_t Height() const override { return fHeight; }
    Format GetFormat() const override { return static_cast<Format>(fFormat); }
    uint32_t UprightWidth() const override;
    uint32_t UprightHeight() const override;
    bool IsProperty(uint8_t mask) const override { return (fProperties & mask) != 0; }
    void SetProperty(uint8_t mask, bool on) override;
    Orientation GetOrientation() const override { return static_cast<Orientation>(fOrientation); }

    uint8_t* WriteAccess() { return fData; }

    // Mirrors the pixels in place.
    void Flip(bool horizontal, bool vertical);
    // Divides the colour bytes of every 4-byte pixel by its alpha.
    void UndoPremultipliedAlpha();

private:
    uint8_t* fData;
    uint32_t fWidth;
    uint32_t fHeight;
    uint8_t fProperties;
    uint8_t fFormat;
    uint8_t fOrientation;
};

// The texture whose pixels come from a bitmap (not owned until adopted).
class BitmapTexture : public Texture {
public:
    BitmapTexture(Vun_Allocator* allocator, PlatformBitmap& bitmap);
    ~BitmapTexture() override;

    // From now on the texture deletes the bitmap: its holder goes before
    // the texture's deferred release does.
    void AdoptBitmap() { fOwnsBitmap = true; }

    void Allocate() override {}
    void Deallocate() override {}
    std::uint32_t GetWidth() const override;
    std::uint32_t GetHeight() const override;
    Format GetFormat() const override;
    Filter GetFilter() const override;
    Wrap GetWrapX() const override;
    Wrap GetWrapY() const override;
    std::uint32_t GetSizeInBytes() const override;
    std::uint32_t GetByteAlignment() const override;
    const std::uint8_t* GetData() const override;
    void ReleaseData() override;

    PlatformBitmap& GetBitmap() const { return *fBitmap; }
    // Reads bitmap from now on (not while the texture owns the one it has);
    // the caller invalidates the texture.
    void SetBitmap(PlatformBitmap& bitmap);

private:
    PlatformBitmap* fBitmap;
    bool fOwnsBitmap;
};

} // namespace Vun
