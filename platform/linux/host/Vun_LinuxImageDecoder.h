// Image files decoded from memory: PNG (libpng), JPEG (libjpeg-turbo, with
// the EXIF orientation it records), GIF (giflib, its first image), BMP
// (SDL's loader), TIFF (libtiff), WebP (libwebp, the first frame of an
// animation) and HEIF (libheif: HEIC and AVIF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vun {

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

} // namespace Vun

// Decodes the first image of a file held in memory (the kind is told by its
// first bytes, never by a name). False with image.error set when it cannot.
bool Vun_LinuxDecodeImage(const uint8_t* data, size_t size, Vun::LinuxDecodedImage& image);
// The EXIF orientation (1 to 8) of an APP1 "Exif" payload; 0 when none.
int Vun_LinuxReadExifOrientation(const uint8_t* data, size_t size);
