// Writes a platform bitmap to a file: PNG (straight alpha) when the path's
// lower-cased text ends in "png", otherwise JPEG at the given quality. The
// pixels are turned upright first, as the bitmap's orientation asks. The file
// is written beside its final name and renamed into place, so a failed write
// never leaves a partial file behind.
#pragma once

#include "Vun_Allocator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vun {

class PlatformBitmap;

// Straight R, G, B, A bytes of an upright image, top row first.
struct LinuxUprightImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// The bitmap's pixels as RGBA, turned upright; four-byte pixels are taken
// as R, G, B, A in memory order. False when it has no pixels.
bool Vun_LinuxUprightImageOfBitmap(PlatformBitmap& bitmap, Vun_Allocator* allocator, LinuxUprightImage& out);

// PNG by the path's extension, else JPEG with quality 0 to 1. False with a
// logged reason when the bitmap has no pixels or encoding or writing fails.
bool Vun_LinuxWriteBitmap(PlatformBitmap& bitmap, Vun_Allocator* allocator, const char* path, float jpegQuality);

bool Vun_LinuxWritePNG(const LinuxUprightImage& image, const char* path, std::string& error);
bool Vun_LinuxWriteJPEG(const LinuxUprightImage& image, const char* path, float quality, std::string& error);

} // namespace Vun
