/*
 * Turns a platform bitmap into an upright RGBA copy and encodes that copy with libpng or libjpeg
 * into a file stream. Vun_LinuxWriteBitmap drives the steps: it copies the pixels, picks the
 * encoder from the path and logs the reason when a step fails. The two write functions hold the
 * objects that need a destructor (the output file, the row pointers or row buffer) and pass raw
 * pointers to EncodePNG and EncodeJPEG, which the libraries leave by longjmp on an error. The file
 * is committed only after its encoder has returned true.
 */
#include "Vun_LinuxBitmapWriter.h"

#include "Vun_File.h"
#include "Vun_Log.h"
#include "Vun_PlatformBitmap.h"

#include <jpeglib.h>
#include <png.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace Vun {

namespace {

// The dot is not looked at, so "a.PNG" and "apng" both count. Paths under three characters return
// early, before tail could point ahead of the string.
bool EndsWithPNG(const char* path) {
    const size_t n = std::strlen(path);
    if (n < 3) {
        return false;
    }
    const char* tail = path + n - 3;
    // tolower takes only unsigned char values or EOF; a plain char from a UTF-8 name may be
    // negative, hence the casts.
    return std::tolower(static_cast<unsigned char>(tail[0])) == 'p'
        && std::tolower(static_cast<unsigned char>(tail[1])) == 'n'
        && std::tolower(static_cast<unsigned char>(tail[2])) == 'g';
}

// Reached from the callback through libpng's error pointer. The text is copied in because it is
// read only after the jump.
struct PNGError {
    std::jmp_buf jump;
    char message[200];
};

// Must not return: libpng requires its error handler to leave by a jump. Text longer than 199
// characters is cut.
void OnPNGError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PNGError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof(error->message), "%s", message ? message : "PNG error");
    std::longjmp(error->jump, 1);
}

void OnPNGWarning(png_structp, png_const_charp) {}

// manager must stay the first member, since OnJPEGError casts the jpeg_error_mgr pointer back to
// the whole struct.
struct JPEGError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which exits the process. The message is not built here: its
// code and arguments stay in the manager, and EncodeJPEG formats them after the jump.
void OnJPEGError(j_common_ptr info) {
    auto* error = reinterpret_cast<JPEGError*>(info->err);
    std::longjmp(error->jump, 1);
}

// png_write_png and jpeg_* run between setjmp and longjmp: nothing with a
// destructor lives in the functions below.
bool EncodePNG(FILE* file, const LinuxUprightImage& image, png_bytep* rows, char* message, size_t size) {
    PNGError error;
    error.message[0] = '\0';
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPNGError, OnPNGWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(message, size, "out of memory");
        return false;
    }
    // Later libpng errors come back here with a nonzero result. Neither png nor info is changed
    // after this point, so both still hold their values for the cleanup.
    if (setjmp(error.jump)) {
        png_destroy_write_struct(&png, &info);
        std::snprintf(message, size, "%s", error.message);
        return false;
    }
    png_init_io(png, file);
    // Eight bits in each of four channels matches the rows passed in, which are width * 4 bytes
    // long.
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// row needs width * 3 bytes. message needs JMSG_LENGTH_MAX characters, because format_message is
// not told how much room there is.
bool EncodeJPEG(FILE* file, const LinuxUprightImage& image, int quality, uint8_t* row, char* message, size_t size) {
    jpeg_compress_struct info;
    JPEGError error;
    // jpeg_std_error fills in all the default handlers, so error_exit can only be replaced after
    // it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJPEGError;
    if (setjmp(error.jump)) {
        error.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
        jpeg_destroy_compress(&info);
        (void)size;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also install quality
    // tables of their own, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        // Alpha is dropped: JPEG has none.
        const uint8_t* src = &image.rgba[static_cast<size_t>(info.next_scanline) * image.width * 4];
        // Packs four bytes into three: pixel 2 is read from bytes 8 to 10 and stored in bytes 6 to
        // 8.
        for (uint32_t x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes the end of the image and flushes libjpeg's buffer to the stream, so it must come
    // before the destroy call.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

// out is emptied first, so a false return leaves no stale pixels in it. Once GetBits has been
// called, each return is preceded by FreeBits, even when the bits were null.
bool Vun_LinuxUprightImageOfBitmap(PlatformBitmap& bitmap, Vun_Allocator* allocator, LinuxUprightImage& out) {
    const int format = bitmap.GetFormat();
    const uint32_t bpp = PlatformBitmap::BytesPerPixel(format);
    const uint32_t w = bitmap.Width();
    const uint32_t h = bitmap.Height();
    out = LinuxUprightImage();
    if (0 == bpp || 0 == w || 0 == h) {
        return false;
    }
    const auto* bits = static_cast<const uint8_t*>(bitmap.GetBits(allocator));
    if (!bits) {
        bitmap.FreeBits();
        return false;
    }
    // Four-byte pixels are written as R, G, B, A in memory order whatever
    // their format says: decoded images and pixels read back from GL (whose
    // bitmaps carry the render target's format) both are.
    int ia = 3, ir = 0, ig = 1, ib = 2;
    // The indexes are byte positions within a pixel. A negative ia means there is no alpha byte,
    // and the copy below then writes 255.
    if (PlatformBitmap::kBGR == format) {
        PlatformBitmap::GetColorByteIndexesFor(format, ia, ir, ig, ib);
    }

    const int degrees = bitmap.DegreesToUpright();
    const bool sideways = (90 == degrees || -90 == degrees);
    // A quarter turn swaps the sides: a 640 x 480 bitmap gives a 480 x 640 image.
    out.width = sideways ? h : w;
    out.height = sideways ? w : h;
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    const size_t stride = bitmap.BytesPerRow();
    // Walks the output and looks up the source pixel for each position, so each output pixel is
    // written exactly once.
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            uint32_t sx = ox;
            uint32_t sy = oy;
            // Clockwise. With w = 3 and h = 2, output (0, 0) reads source (0, 1), the bottom left,
            // and output (1, 0) reads source (0, 0).
            if (90 == degrees) {
                sx = oy;
                sy = h - 1 - ox;
            } else if (-90 == degrees) {
                // Counterclockwise. With w = 3, output (0, 0) reads source (2, 0), the top right.
                sx = w - 1 - oy;
                sy = ox;
            } else if (180 == degrees || -180 == degrees) {
                sx = w - 1 - ox;
                sy = h - 1 - oy;
            }
            // Source rows are stepped by the bitmap's own stride, which need not equal w * bpp;
            // output rows are tightly packed.
            const uint8_t* p = bits + stride * sy + static_cast<size_t>(sx) * bpp;
            uint8_t* d = &out.rgba[(static_cast<size_t>(oy) * out.width + ox) * 4];
            if (PlatformBitmap::kMask == format) {
                d[0] = d[1] = d[2] = p[0];
                d[3] = 255;
            } else if (PlatformBitmap::kLuminanceAlpha == format) {
                d[0] = d[1] = d[2] = p[0];
                d[3] = p[1];
            } else {
                d[0] = p[ir];
                d[1] = p[ig];
                d[2] = p[ib];
                d[3] = ia >= 0 ? p[ia] : 255;
            }
        }
    }
    bitmap.FreeBits();
    return true;
}

bool Vun_LinuxWritePNG(const LinuxUprightImage& image, const char* path, std::string& error) {
    // Written beside its name and renamed over it once whole.
    Vun_SafeFile file;
    if (!file.Create(path) || !file.Stream()) {
        error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    // libpng takes one pointer per row. It only reads through them here; the const_cast is there
    // to fit its type.
    std::vector<png_bytep> rows(image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        rows[y] = const_cast<png_bytep>(&image.rgba[static_cast<size_t>(y) * image.width * 4]);
    }
    char message[200] = {0};
    if (!EncodePNG(file.Stream(), image, rows.data(), message, sizeof(message))) {
        error = std::string("PNG encoding failed: ") + message;
        return false;
    }
    if (!file.Commit()) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Vun_LinuxWriteJPEG(const LinuxUprightImage& image, const char* path, float quality, std::string& error) {
    // Written beside its name and renamed over it once whole.
    Vun_SafeFile file;
    if (!file.Create(path) || !file.Stream()) {
        error = std::string("cannot create ") + path + ": " + std::strerror(errno);
        return false;
    }
    // Clamped before the conversion below, since turning NaN or a huge float into an int is
    // undefined.
    if (!(quality >= 0.0f)) {  // NaN too
        quality = 0.0f;
    }
    if (quality > 1.0f) {
        quality = 1.0f;
    }
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    char message[JMSG_LENGTH_MAX] = {0};
    // Adding 0.5 rounds to the nearest step, so 0.29 gives 29 even if the product lands just under
    // it. The result is 0 to 100.
    if (!EncodeJPEG(file.Stream(), image, static_cast<int>(quality * 100.0f + 0.5f), row.data(), message, sizeof(message))) {
        error = std::string("JPEG encoding failed: ") + message;
        return false;
    }
    if (!file.Commit()) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Vun_LinuxWriteBitmap(PlatformBitmap& bitmap, Vun_Allocator* allocator, const char* path, float jpegQuality) {
    if (!path || !*path) {
        Vun_LogPrintf("ERROR: Cannot save an image without a file name\n");
        return false;
    }
    LinuxUprightImage image;
    if (!Vun_LinuxUprightImageOfBitmap(bitmap, allocator, image)) {
        Vun_LogPrintf("ERROR: Cannot save the image to %s: the bitmap has no pixels\n", path);
        return false;
    }
    std::string error;
    // jpegQuality has no effect on a PNG.
    const bool ok = EndsWithPNG(path) ? Vun_LinuxWritePNG(image, path, error)
                                      : Vun_LinuxWriteJPEG(image, path, jpegQuality, error);
    if (!ok) {
        Vun_LogPrintf("ERROR: Cannot save the image to %s (%s)\n", path, error.c_str());
    }
    return ok;
}

} // namespace Vun
