// Image files as platform bitmaps on Linux: PNG through libpng and JPEG
// through libjpeg-turbo. The file is decoded when the bitmap is made; the
// pixels the texture uploads (premultiplied R, G, B, A or one-byte gray for
// masks, scaled and turned upright as the properties ask, rows padded to 4
// bytes) are produced on the first GetBits and dropped by FreeBits.
#pragma once

#include "Vun_PlatformBitmap.h"

#include <cstdint>
#include <string>

namespace Vun {

// What limits the size of a decoded image: the renderer's maximum texture
// size and the screen's size in pixels (0 when unknown).
struct LinuxBitmapLimits {
    int32_t maxTextureSize = 1024;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};

// The decoded image of a file before scaling: straight (not premultiplied)
// R, G, B, A bytes, tightly packed rows.
struct LinuxDecodedImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t* pixels = nullptr; // malloc'd
    int exifOrientation = 0;   // 0 when the file records none
    std::string error;         // why nothing was decoded

    LinuxDecodedImage() = default;
    ~LinuxDecodedImage();
    LinuxDecodedImage(const LinuxDecodedImage&) = delete;
    LinuxDecodedImage& operator=(const LinuxDecodedImage&) = delete;
    void Reset();
};

class LinuxImageFileBitmap : public PlatformBitmap {
public:
    // A file that cannot be read or decoded gives a bitmap without an image
    // (size 0, no pixels) whose GetError tells why; the problem is logged.
    LinuxImageFileBitmap(const char* path, bool isMask, const LinuxBitmapLimits& limits);
    ~LinuxImageFileBitmap() override;

    const void* GetBits(Vun_Allocator* allocator) override;
    void FreeBits() override;
    uint32_t Width() const override;
    uint32_t Height() const override;
    Format GetFormat() const override { return fIsMask ? kMask : kRGBA; }
    uint32_t UprightWidth() const override;
    uint32_t UprightHeight() const override;
    bool WasScaled() const override { return fScale > 0.0f; }
    float GetScale() const override { return fScale > 0.0f ? fScale : 1.0f; }
    bool IsProperty(uint8_t mask) const override { return (fProperties & mask) != 0; }
    void SetProperty(uint8_t mask, bool on) override;
    Orientation GetOrientation() const override { return static_cast<Orientation>(fOrientation); }

    bool HasImage() const { return fImage.pixels != nullptr; }
    const std::string& GetError() const { return fImage.error; }
    // The file's own size, before any scaling.
    uint32_t ImageWidth() const { return fImage.width; }
    uint32_t ImageHeight() const { return fImage.height; }

    // The orientation a file's EXIF value stands for.
    static Orientation OrientationForExif(int exifOrientation);

private:
    void ComputeScale();
    uint32_t ScaledWidth() const;
    uint32_t ScaledHeight() const;
    uint8_t* ProducePixels() const;

private:
    LinuxDecodedImage fImage;
    LinuxBitmapLimits fLimits;
    uint8_t* fPixels;
    float fScale; // -1: not scaled
    uint8_t fOrientation;
    uint8_t fProperties;
    bool fIsMask;
};

} // namespace Vun

// Decodes the first image of a PNG or JPEG held in memory (the kind is told
// by its first bytes). False with image.error set when it cannot.
bool Vun_LinuxDecodeImage(const uint8_t* data, size_t size, Vun::LinuxDecodedImage& image);
// The EXIF orientation (1 to 8) of an APP1 "Exif" payload; 0 when none.
int Vun_LinuxReadExifOrientation(const uint8_t* data, size_t size);
