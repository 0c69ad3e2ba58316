// Image files as platform bitmaps: PNG and JPEG, decoded when the bitmap is
// made. The pixels the texture uploads (premultiplied R, G, B, A, or one-byte
// gray for masks, scaled and turned upright as the properties ask, rows
// padded to 4 bytes) are produced on the first GetBits and dropped by
// FreeBits.
#pragma once

#include "Vun_AppleImageBitmap.h"
#include "Vun_LinuxImageDecoder.h"

#include <cstdint>
#include <string>

namespace Vun {

struct NativeImage;

// What limits the size of a decoded image: the renderer's maximum texture
// size and the screen's size in pixels (0 when unknown).
struct LinuxBitmapLimits {
    int32_t maxTextureSize = 1024;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};

class AppleImageFileBitmap : public AppleImageBitmap {
public:
    // A file that cannot be read or decoded gives a bitmap without an image
    // (size 0, no pixels) whose GetError tells why; the problem is logged
    // with the path.
    AppleImageFileBitmap(const char* path, bool isMask, const LinuxBitmapLimits& limits);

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
    // The image's own size, before any scaling.
    uint32_t ImageWidth() const { return fImage.width; }
    uint32_t ImageHeight() const { return fImage.height; }

    // The orientation a file's EXIF value stands for.
    static Orientation OrientationForExif(int exifOrientation);

protected:
    // Takes the decoded image; without pixels the bitmap has no image.
    AppleImageFileBitmap(bool isMask, const LinuxBitmapLimits& limits);
    LinuxDecodedImage& GetImage() { return fImage; }
    void SetOrientation(Orientation orientation) { fOrientation = static_cast<uint8_t>(orientation); }
    void ComputeScale();

private:
    uint32_t ScaledWidth() const;
    uint32_t ScaledHeight() const;
    uint8_t* ProducePixels() const override;

    LinuxDecodedImage fImage;
    LinuxBitmapLimits fLimits;
    float fScale; // -1: not scaled
    uint8_t fOrientation;
    uint8_t fProperties;
    bool fIsMask;
};

// A bitmap of an image a plugin or the native side hands over (straight
// R, G, B, A in memory, upright), sized like a file bitmap.
class AppleUIImageBitmap : public AppleImageFileBitmap {
public:
    // An invalid image gives a bitmap without an image.
    AppleUIImageBitmap(const NativeImage& image, bool isMask, const LinuxBitmapLimits& limits);
};

} // namespace Vun
