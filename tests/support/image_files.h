// Small PNG and JPEG files made by the tests themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace ImageFiles {

using Bytes = std::vector<uint8_t>;

// Straight RGBA pixels, top row first.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    // Holds width * height * 4 bytes with no padding between rows; PngBytes and JpegBytes index it
    // from width and height, so the three must stay in step.
    Bytes rgba;

    // The default colour has alpha in its top byte, so 0xFF000000 is opaque black.
    Picture(uint32_t w, uint32_t h, uint32_t rgbaColor = 0xFF000000u) : width(w), height(h), rgba(size_t(w) * h * 4) {
        Fill(0, 0, w, h, rgbaColor);
    }
    // Colour as r | g << 8 | b << 16 | a << 24.
    void Fill(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t color) {
        // The rectangle is not clipped, so it must lie inside the picture. In a picture 4 pixels
        // wide, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36, and colour 0xFF0000FF stores 255, 0,
        // 0, 255 there, an opaque red.
        for (uint32_t y = y0; y < y0 + h; ++y) {
            for (uint32_t x = x0; x < x0 + w; ++x) {
                uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
                p[0] = color & 0xFF;
                p[1] = (color >> 8) & 0xFF;
                p[2] = (color >> 16) & 0xFF;
                p[3] = (color >> 24) & 0xFF;
            }
        }
    }
};

// Returns an empty vector when libpng fails. Formats other than PNG_FORMAT_GRAY give an RGBA file.
inline Bytes PngBytes(const Picture& picture, uint32_t format = PNG_FORMAT_RGBA) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    // Converting on the way out is not offered; gray files are written from
    // their first channel.
    Bytes source = picture.rgba;
    if (format == PNG_FORMAT_GRAY) {
        image.format = PNG_FORMAT_GRAY;
        source.resize(size_t(picture.width) * picture.height);
        for (size_t i = 0; i < source.size(); ++i) {
            // Reads from the picture, because source has just been cut to one byte a pixel.
            source[i] = picture.rgba[i * 4];
        }
    }
    png_alloc_size_t size = 0;
    // With no memory given, this call just works out the size; the second call does the writing.
    // The zero stride means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, source.data(), 0, nullptr)) {
        return {};
    }
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, source.data(), 0, nullptr)) {
        return {};
    }
    // The second call sets size to the bytes really written, so the tail is trimmed to match.
    out.resize(size);
    return out;
}

// Baseline (or progressive) JPEG of the picture's colours (alpha dropped); with an EXIF
// orientation an APP1 block carries it.
inline Bytes JpegBytes(const Picture& picture, int quality = 95, int exifOrientation = 0, bool progressive = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before the compressor is created. The standard one exits
    // the process on a fatal error, so there is no failure result to check.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and would overwrite quality and progression, so they
    // come between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    if (exifOrientation != 0) {
        // "Exif\0\0", little-endian TIFF header, IFD0 with one SHORT entry.
        const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0,
                                'I', 'I', 42, 0, 8, 0, 0, 0,
                                1, 0,
                                0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(exifOrientation), 0, 0, 0,
                                0, 0, 0, 0};
        // A marker must be written after the start of compression and before the first scanline.
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof(exif));
    }
    Bytes row(size_t(picture.width) * 3);
    while (info.next_scanline < info.image_height) {
        const uint8_t* src = &picture.rgba[size_t(info.next_scanline) * picture.width * 4];
        for (uint32_t x = 0; x < picture.width; ++x) {
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        JSAMPROW rows[1] = {row.data()};
        // This advances next_scanline, which ends the loop.
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    // jpeg_mem_dest allocated the buffer with malloc, and destroying the compressor leaves it to
    // the caller.
    std::free(buffer);
    return out;
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first so that it happens even after a short write; it can also report an error
    // in flushing buffered data.
    return std::fclose(file) == 0 && ok;
}

// A fresh folder under the temporary directory.
inline std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestro-images-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy. The
    // result is empty on failure, and the caller removes the folder.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    const char* made = mkdtemp(text.data());
    return made ? std::string(made) : std::string();
}

} // namespace ImageFiles
