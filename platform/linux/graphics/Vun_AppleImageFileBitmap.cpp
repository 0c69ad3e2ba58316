/*
 * Decodes an image into straight R, G, B, A once, then derives each size and pixel buffer from
 * that copy. The constructors fill the image first and then call ComputeScale, because the scale
 * depends on its dimensions. Width, Height and ProducePixels all read the same scale, orientation
 * and property bits, so the reported size and the buffer agree. SetProperty changes those bits and
 * drops pixels already made, and the next GetBits runs ProducePixels again without decoding anew.
 */
#include "Vun_AppleImageFileBitmap.h"

#include "Vun_File.h"
#include "Vun_Log.h"
#include "Vun_NativeImage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vun {

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    std::string why;
    if (!Vun_ReadRegularFile(path, kVunImageFileLimit, bytes, &why)) {
        error = "the file cannot be read: " + why;
        return false;
    }
    return true;
}

// Rounds up, keeping exact powers: 640 gives 1024 and 512 stays 512. The cap at 2^30 ends the loop
// before the shift could overflow to zero.
uint32_t NextPowerOfTwo(int32_t value) {
    uint32_t result = 1;
    while (result < static_cast<uint32_t>(value) && result < 0x40000000u) {
        result <<= 1;
    }
    return result;
}

} // namespace

// ----------------------------------------------------------------------------
// AppleImageFileBitmap

PlatformBitmap::Orientation AppleImageFileBitmap::OrientationForExif(int exifOrientation) {
    // Mirrored values share the turn of their unmirrored partner, since only the rotation is kept;
    // 1, 2 and unknown values count as upright.
    switch (exifOrientation) {
        case 3: case 4: return kDown;
        case 5: case 6: return kRight;
        case 7: case 8: return kLeft;
        default: return kUp;
    }
}

AppleImageFileBitmap::AppleImageFileBitmap(bool isMask, const LinuxBitmapLimits& limits)
    : fLimits(limits), fScale(-1.0f), fOrientation(kUp), fProperties(kIsPremultiplied), fIsMask(isMask) {}

AppleImageFileBitmap::AppleImageFileBitmap(const char* path, bool isMask, const LinuxBitmapLimits& limits)
    : AppleImageFileBitmap(isMask, limits) {
    std::vector<uint8_t> bytes;
    if (!path) {
        fImage.error = "no file name";
    } else if (ReadFile(path, bytes, fImage.error)) {
        Vun_LinuxDecodeImage(bytes.data(), bytes.size(), fImage);
    }
    if (!HasImage()) {
        Vun_LogPrintf("WARNING: Could not decode image '%s': %s\n", path ? path : "(null)", fImage.error.c_str());
        return;
    }
    fOrientation = OrientationForExif(fImage.exifOrientation);
    ComputeScale();
}

// Finds one factor that fits both sides, or leaves -1 when the image already fits; it never
// enlarges. It must run again whenever the image or the full-resolution bit changes.
void AppleImageFileBitmap::ComputeScale() {
    fScale = -1.0f;
    if (!HasImage()) {
        return;
    }
    const int64_t w = fImage.width;
    const int64_t h = fImage.height;
    const int64_t maxSize = fLimits.maxTextureSize > 0 ? fLimits.maxTextureSize : 1024;
    // With an unknown screen size the image's own sides stand in, so only the texture limit can
    // shrink it.
    int64_t screenW = w;
    int64_t screenH = h;
    if (fLimits.screenWidth > 0 && fLimits.screenHeight > 0) {
        screenW = NextPowerOfTwo(fLimits.screenWidth);
        screenH = NextPowerOfTwo(fLimits.screenHeight);
    }
    int64_t limitA;
    int64_t limitB;
    // Full resolution ignores the screen and shrinks only what the renderer cannot hold.
    if (fProperties & kIsFullResolution) {
        if (w <= maxSize && h <= maxSize) {
            return;
        }
        Vun_LogPrintf("WARNING: Image size (%ld,%ld) exceeds max texture dimension (%ld). Image will be resized to fit.\n",
                      static_cast<long>(w), static_cast<long>(h), static_cast<long>(maxSize));
        limitA = limitB = maxSize;
    } else {
        limitA = screenW < maxSize ? screenW : maxSize;
        limitB = screenH < maxSize ? screenH : maxSize;
    }
    // The larger limit goes to the image's longer side, whichever way the screen is held. A
    // 480x1000 screen gives limits 512 and 1024; a 2048x1024 image is then held to 1024x512, a
    // scale of 0.5. A square image must fit the smaller limit.
    const int64_t larger = limitA > limitB ? limitA : limitB;
    const int64_t smaller = limitA > limitB ? limitB : limitA;
    const int64_t widthLimit = w > h ? larger : smaller;
    const int64_t heightLimit = w > h ? smaller : larger;
    if (w > widthLimit || h > heightLimit) {
        const float sw = static_cast<float>(widthLimit) / static_cast<float>(w);
        const float sh = static_cast<float>(heightLimit) / static_cast<float>(h);
        fScale = sw < sh ? sw : sh;
    }
}

uint32_t AppleImageFileBitmap::ScaledWidth() const {
    if (fScale <= 0.0f) {
        return fImage.width;
    }
    // The product is truncated, so a very thin image could reach 0; 2 pixels at scale 0.25 become
    // 1 instead.
    const auto w = static_cast<uint32_t>(static_cast<float>(fImage.width) * fScale);
    return w > 0 ? w : 1;
}

uint32_t AppleImageFileBitmap::ScaledHeight() const {
    if (fScale <= 0.0f) {
        return fImage.height;
    }
    const auto h = static_cast<uint32_t>(static_cast<float>(fImage.height) * fScale);
    return h > 0 ? h : 1;
}

uint32_t AppleImageFileBitmap::UprightWidth() const {
    // A quarter turn swaps the sides, a half turn keeps them.
    const int delta = OrientationDelta(fOrientation, kUp);
    return (delta == 90 || delta == -90) ? ScaledHeight() : ScaledWidth();
}

uint32_t AppleImageFileBitmap::UprightHeight() const {
    const int delta = OrientationDelta(fOrientation, kUp);
    return (delta == 90 || delta == -90) ? ScaledWidth() : ScaledHeight();
}

uint32_t AppleImageFileBitmap::Width() const {
    return (fProperties & kIsUpright) ? UprightWidth() : ScaledWidth();
}

uint32_t AppleImageFileBitmap::Height() const {
    return (fProperties & kIsUpright) ? UprightHeight() : ScaledHeight();
}

void AppleImageFileBitmap::SetProperty(uint8_t mask, bool on) {
    // ProducePixels multiplies by alpha in every case, so this bit stays set whatever the caller
    // asks.
    if (mask == kIsPremultiplied) {
        return;
    }
    const uint8_t before = fProperties;
    if (on) {
        fProperties |= mask;
    } else {
        fProperties &= static_cast<uint8_t>(~mask);
    }
    // Only this bit enters the scale; turning upright just swaps the sides already computed.
    if (mask == kIsFullResolution) {
        ComputeScale();
    }
    if (before != fProperties) {
        // The pixels made so far have the old size or turn.
        FreeBits();
    }
}

uint8_t* AppleImageFileBitmap::ProducePixels() const {
    if (!HasImage()) {
        return nullptr;
    }
    const uint32_t srcW = fImage.width;
    const uint32_t srcH = fImage.height;
    const uint32_t scaledW = ScaledWidth();
    const uint32_t scaledH = ScaledHeight();

    // Premultiplied pixels at the scaled size, unturned; a scaled pixel is
    // the average of the source pixels it covers.
    std::vector<uint8_t> scaled(static_cast<size_t>(scaledW) * scaledH * 4);
    const uint8_t* src = fImage.pixels;
    for (uint32_t y = 0; y < scaledH; ++y) {
        // The covered rows run from the rounded-down start to the rounded-up end, so none is
        // skipped. Shrinking 5 rows to 2 averages rows 0-2 and then 2-4, with row 2 counted fully
        // in both. The 64-bit products keep large sizes from overflowing.
        uint32_t y0 = static_cast<uint32_t>(static_cast<uint64_t>(y) * srcH / scaledH);
        uint32_t y1 = static_cast<uint32_t>((static_cast<uint64_t>(y + 1) * srcH + scaledH - 1) / scaledH);
        if (y1 <= y0) { y1 = y0 + 1; }
        if (y1 > srcH) { y1 = srcH; }
        for (uint32_t x = 0; x < scaledW; ++x) {
            uint32_t x0 = static_cast<uint32_t>(static_cast<uint64_t>(x) * srcW / scaledW);
            uint32_t x1 = static_cast<uint32_t>((static_cast<uint64_t>(x + 1) * srcW + scaledW - 1) / scaledW);
            if (x1 <= x0) { x1 = x0 + 1; }
            if (x1 > srcW) { x1 = srcW; }
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy) {
                const uint8_t* p = src + (static_cast<size_t>(sy) * srcW + x0) * 4;
                for (uint32_t sx = x0; sx < x1; ++sx, p += 4) {
                    // Colour is weighted by alpha before averaging, so the hidden colour of
                    // transparent pixels does not bleed into the edges.
                    const uint32_t a = p[3];
                    sum[0] += (p[0] * a + 127) / 255;
                    sum[1] += (p[1] * a + 127) / 255;
                    sum[2] += (p[2] * a + 127) / 255;
                    sum[3] += a;
                }
            }
            const uint64_t n = static_cast<uint64_t>(x1 - x0) * (y1 - y0);
            uint8_t* d = &scaled[(static_cast<size_t>(y) * scaledW + x) * 4];
            for (int c = 0; c < 4; ++c) {
                // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives 2.
                d[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
            }
        }
    }

    const uint32_t outW = Width();
    const uint32_t outH = Height();
    const uint32_t bpp = fIsMask ? 1 : 4;
    // Rounds each row up to 4 bytes: a mask 5 pixels wide takes 8, while four-byte pixels need no
    // padding.
    const size_t stride = (static_cast<size_t>(outW) * bpp + 3) & ~static_cast<size_t>(3);
    // The buffer must come from the malloc family because FreeBits releases it with free; calloc
    // also zeroes the row padding.
    auto* out = static_cast<uint8_t*>(std::calloc(stride * outH, 1));
    if (!out) {
        return nullptr;
    }
    const bool turn = (fProperties & kIsUpright) != 0;
    for (uint32_t oy = 0; oy < outH; ++oy) {
        uint8_t* row = out + stride * oy;
        for (uint32_t ox = 0; ox < outW; ++ox) {
            uint32_t sx = ox;
            uint32_t sy = oy;
            // Each output pixel looks up its source. For a 3x2 image turned clockwise the output
            // is 2x3, and its top left reads (0,1), the source's bottom left. The lookups stay in
            // range because Width and Height swap the sides for the same orientations.
            if (turn) {
                switch (fOrientation) {
                    case kRight: sx = oy; sy = scaledH - 1 - ox; break;     // turned clockwise
                    case kLeft: sx = scaledW - 1 - oy; sy = ox; break;      // turned counter-clockwise
                    case kDown: sx = scaledW - 1 - ox; sy = scaledH - 1 - oy; break;
                    default: break;
                }
            }
            const uint8_t* p = &scaled[(static_cast<size_t>(sy) * scaledW + sx) * 4];
            // The weights add up to 256, so white stays 255 after the shift.
            if (fIsMask) {
                // Gray over black, no alpha.
                row[ox] = static_cast<uint8_t>((77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8);
            } else {
                std::memcpy(row + static_cast<size_t>(ox) * 4, p, 4);
            }
        }
    }
    return out;
}

// ----------------------------------------------------------------------------
// AppleUIImageBitmap

AppleUIImageBitmap::AppleUIImageBitmap(const NativeImage& image, bool isMask, const LinuxBitmapLimits& limits)
    : AppleImageFileBitmap(isMask, limits) {
    if (!image.IsValid()) {
        return;
    }
    // The size is set only once the pixels are held, so a failed allocation leaves a bitmap of no
    // image.
    LinuxDecodedImage& decoded = GetImage();
    decoded.pixels = static_cast<uint8_t*>(std::malloc(image.fPixels.size()));
    if (!decoded.pixels) {
        return;
    }
    std::memcpy(decoded.pixels, image.fPixels.data(), image.fPixels.size());
    decoded.width = image.fWidth;
    decoded.height = image.fHeight;
    // The base constructor ran before there was an image, so the scale has to be computed here.
    ComputeScale();
}

} // namespace Vun
