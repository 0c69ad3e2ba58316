/*
 * Decodes PNG and JPEG files to straight RGBA and turns the result into texture-ready pixels. The
 * bitmap's constructor reads the whole file, picks a decoder by signature, then settles
 * orientation and scale. From then on the decoded image stays unchanged, and fScale, fOrientation
 * and fProperties decide the reported size and what ProducePixels makes of it. GetBits caches
 * those pixels in fPixels, and a changed property drops them so that size and content stay in
 * step. Buffers come from malloc or calloc and must go back through free.
 */
#include "Vun_LinuxImageBitmap.h"

#include "Vun_Log.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace Vun {

namespace {

// Larger images are refused rather than allocated (a corrupt header can
// claim any size).
constexpr uint32_t kMaxDimension = 65535;
// 2^28 pixels is exactly 16384 x 16384, or 1 GiB at four bytes each. The sides are bounded
// separately, so a long thin image can fail on one side while its area is small.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

bool SizeIsAcceptable(uint32_t width, uint32_t height, std::string& error) {
    if (width == 0 || height == 0) {
        error = "the image is empty";
        return false;
    }
    if (width > kMaxDimension || height > kMaxDimension ||
        static_cast<uint64_t>(width) * height > kMaxPixels) {
        char text[96];
        std::snprintf(text, sizeof(text), "the image is too large (%u x %u)", width, height);
        error = text;
        return false;
    }
    return true;
}

bool IsPng(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool IsJpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodePng(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    // This reads just the header, so the size can be judged before memory is allocated for the
    // pixels.
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        out.error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    if (!SizeIsAcceptable(image.width, image.height, out.error)) {
        png_image_free(&image);
        return false;
    }
    // Asks libpng to convert whatever the file holds to 8-bit straight RGBA. It must be set before
    // PNG_IMAGE_SIZE, which works out the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    auto* pixels = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
    if (!pixels) {
        out.error = "out of memory";
        png_image_free(&image);
        return false;
    }
    // The buffer belongs to this function until the read succeeds, so a failure frees it here and
    // leaves out.pixels null.
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        out.error = std::string("PNG: ") + image.message;
        std::free(pixels);
        png_image_free(&image);
        return false;
    }
    out.width = image.width;
    out.height = image.height;
    out.pixels = pixels;
    png_image_free(&image);
    return true;
}

// pub has to stay the first member: libjpeg hands back a pointer to it, and the callbacks cast
// that pointer to the whole struct.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// libjpeg requires that error_exit does not return. The message is formatted first, while the
// error's details are at hand, and the jump then lands at the setjmp in DecodeJpegFrame.
extern "C" void JpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

extern "C" void JpegEmitMessage(j_common_ptr info, int level) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    // Negative levels are warnings, after which libjpeg carries on; other levels are trace
    // messages and are dropped.
    if (level < 0) {
        ++info->err->num_warnings;
        // libjpeg pads a file that ends early with gray; that is a broken
        // file, not an image.
        if (info->err->msg_code == JWRN_JPEG_EOF) {
            manager->truncated = true;
        }
    }
}

// Replaces the default handler, which prints to stderr.
extern "C" void JpegOutputMessage(j_common_ptr) {}

struct JpegResult {
    uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    int exifOrientation;
    const char* failure; // a fixed text, or null when the library's message applies
};

// No object with a destructor lives in this frame: the library's errors
// leave it by longjmp.
bool DecodeJpegFrame(const uint8_t* data, size_t size, JpegResult* result, JpegErrorManager* errors) {
    jpeg_decompress_struct info;
    // The pointer changes between setjmp and a possible longjmp. Without volatile its value after
    // the jump would be indeterminate, and the cleanup could free the wrong address.
    uint8_t* volatile pixels = nullptr;
    // Zeroing comes first so that jpeg_destroy_decompress finds a null memory manager if an error
    // strikes during creation.
    std::memset(&info, 0, sizeof(info));
    info.err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = JpegErrorExit;
    errors->pub.emit_message = JpegEmitMessage;
    errors->pub.output_message = JpegOutputMessage;
    errors->truncated = false;
    errors->message[0] = '\0';
    result->failure = nullptr;
    // The direct call yields 0 and skips this block; JpegErrorExit comes back here with 1.
    // result->failure is still null then, which tells DecodeJpeg to use the library's message.
    if (setjmp(errors->jump)) {
        std::free(pixels);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // Markers are kept only if asked for before the header is read. The limit of 0xFFFF keeps an
    // APP1 payload whole.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxDimension ||
        info.image_height > kMaxDimension ||
        static_cast<uint64_t>(info.image_width) * info.image_height > kMaxPixels) {
        result->failure = "unsupported image size";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Progressive files keep every coefficient; bound what that may take.
    info.mem->max_memory_to_use = 1L << 30;

    result->exifOrientation = 0;
    // A file can carry several APP1 markers, some without Exif data. Those give 0, and the search
    // goes on to the first one with a usable orientation.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            const int orientation = Vun_LinuxReadExifOrientation(marker->data, marker->data_length);
            if (orientation != 0) {
                result->exifOrientation = orientation;
                break;
            }
        }
    }

    // libjpeg turns YCCK into CMYK but not into RGB, so both ink formats come out as CMYK and are
    // converted by hand below. Either choice gives four components per pixel, which the stride
    // relies on.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const uint32_t width = info.output_width;
    const uint32_t height = info.output_height;
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
        static_cast<uint64_t>(width) * height > kMaxPixels || info.output_components != 4) {
        result->failure = "unsupported image size or layout";
        jpeg_destroy_decompress(&info);
        return false;
    }
    const size_t stride = static_cast<size_t>(width) * 4;
    pixels = static_cast<uint8_t*>(std::malloc(stride * height));
    if (!pixels) {
        result->failure = "out of memory";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // JpegEmitMessage sets truncated from inside jpeg_read_scanlines, so the loop stops at the
    // first padded data instead of filling the rest with gray.
    while (info.output_scanline < height && !errors->truncated) {
        JSAMPROW row = pixels + stride * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            break;
        }
    }
    if (errors->truncated || info.output_scanline < height) {
        result->failure = "the file ends before the image does";
        std::free(pixels);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    if (cmyk) {
        // Adobe's CMYK files store the inks inverted.
        uint8_t* p = pixels;
        for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, p += 4) {
            // With inverted inks 255 means no ink, so each colour is simply ink times black over
            // 255. For example 128 and 128 give (16384 + 127) / 255 = 64. Black's slot then
            // becomes opaque alpha.
            const unsigned k = p[3];
            p[0] = static_cast<uint8_t>((p[0] * k + 127) / 255);
            p[1] = static_cast<uint8_t>((p[1] * k + 127) / 255);
            p[2] = static_cast<uint8_t>((p[2] * k + 127) / 255);
            p[3] = 255;
        }
    }
    result->pixels = pixels;
    result->width = width;
    result->height = height;
    return true;
}

// Runs the decoder in its own frame and does the string work out here, where no longjmp passes. On
// success the malloc'd pixels change hands to out, whose Reset frees them.
bool DecodeJpeg(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    JpegErrorManager errors;
    JpegResult result{};
    if (!DecodeJpegFrame(data, size, &result, &errors)) {
        out.error = std::string("JPEG: ") + (result.failure ? result.failure : errors.message);
        return false;
    }
    out.pixels = result.pixels;
    out.width = result.width;
    out.height = result.height;
    out.exifOrientation = result.exifOrientation;
    return true;
}

// The bytes 01 12 give 0x0112 big-endian and 0x1201 little-endian. Callers must have checked that
// both bytes exist.
uint32_t ReadU16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
}

uint32_t ReadU32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                     : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

// An empty file counts as a success with no bytes; Vun_LinuxDecodeImage then reports it as empty.
bool ReadFile(const char* path, std::vector<uint8_t>& bytes, std::string& error) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        error = "the file cannot be opened";
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "the file cannot be read";
        return false;
    }
    return true;
}

// Rounds up, so 1080 gives 2048 and 1024 stays 1024. The cap at 2^30 keeps the shift from running
// out of bits and the loop from going on forever.
uint32_t NextPowerOfTwo(int32_t value) {
    uint32_t result = 1;
    while (result < static_cast<uint32_t>(value) && result < 0x40000000u) {
        result <<= 1;
    }
    return result;
}

} // namespace

// ----------------------------------------------------------------------------

LinuxDecodedImage::~LinuxDecodedImage() { Reset(); }

// The error text is left alone, so a caller that reuses the object clears it separately.
void LinuxDecodedImage::Reset() {
    std::free(pixels);
    pixels = nullptr;
    width = height = 0;
    exifOrientation = 0;
}

// ----------------------------------------------------------------------------
// LinuxImageFileBitmap

PlatformBitmap::Orientation LinuxImageFileBitmap::OrientationForExif(int exifOrientation) {
    // The EXIF values come in pairs of a plain turn and its mirrored form. Both share one
    // orientation, so just the turn is kept: 5 and 6 both give kRight.
    switch (exifOrientation) {
        case 3: case 4: return kDown;
        case 5: case 6: return kRight;
        case 7: case 8: return kLeft;
        default: return kUp;
    }
}

LinuxImageFileBitmap::LinuxImageFileBitmap(const char* path, bool isMask, const LinuxBitmapLimits& limits)
    : fLimits(limits), fPixels(nullptr), fScale(-1.0f), fOrientation(kUp), fProperties(kIsPremultiplied),
      fIsMask(isMask) {
    std::vector<uint8_t> bytes;
    if (!path) {
        fImage.error = "no file name";
    } else if (ReadFile(path, bytes, fImage.error)) {
        Vun_LinuxDecodeImage(bytes.data(), bytes.size(), fImage);
    }
    // Without an image the bitmap stays at the initial state: upright, unscaled and of size 0,
    // with the error kept for GetError.
    if (!HasImage()) {
        Vun_LogPrintf("WARNING: Could not decode image '%s': %s\n", path ? path : "(null)", fImage.error.c_str());
        return;
    }
    fOrientation = OrientationForExif(fImage.exifOrientation);
    ComputeScale();
}

LinuxImageFileBitmap::~LinuxImageFileBitmap() { FreeBits(); }

// Picks the factor that fits the image within the limits, or -1 when it fits already. Take a 480 x
// 800 screen, a texture maximum of 2048 and a 2048 x 512 image: the screen rounds up to 512 x
// 1024, the wide image gets 1024 x 512 as its limits, and the factor is 0.5, giving 1024 x 256. At
// full resolution the same image stays as it is.
void LinuxImageFileBitmap::ComputeScale() {
    fScale = -1.0f;
    if (!HasImage()) {
        return;
    }
    const int64_t w = fImage.width;
    const int64_t h = fImage.height;
    const int64_t maxSize = fLimits.maxTextureSize > 0 ? fLimits.maxTextureSize : 1024;
    // With an unknown screen size the image's own sides stand in, which leaves the texture maximum
    // as the one effective limit.
    int64_t screenW = w;
    int64_t screenH = h;
    if (fLimits.screenWidth > 0 && fLimits.screenHeight > 0) {
        screenW = NextPowerOfTwo(fLimits.screenWidth);
        screenH = NextPowerOfTwo(fLimits.screenHeight);
    }
    int64_t limitA;
    int64_t limitB;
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
    // The longer limit goes to the image's longer side, so a landscape image is not held to a
    // portrait screen's width.
    const int64_t larger = limitA > limitB ? limitA : limitB;
    const int64_t smaller = limitA > limitB ? limitB : limitA;
    const int64_t widthLimit = w > h ? larger : smaller;
    const int64_t heightLimit = w > h ? smaller : larger;
    if (w > widthLimit || h > heightLimit) {
        const float sw = static_cast<float>(widthLimit) / static_cast<float>(w);
        const float sh = static_cast<float>(heightLimit) / static_cast<float>(h);
        // The smaller ratio satisfies both limits and keeps the proportions. It is below 1, so
        // images are never enlarged.
        fScale = sw < sh ? sw : sh;
    }
}

uint32_t LinuxImageFileBitmap::ScaledWidth() const {
    if (fScale <= 0.0f) {
        return fImage.width;
    }
    const auto w = static_cast<uint32_t>(static_cast<float>(fImage.width) * fScale);
    // Truncation could take a very thin image to 0, as 1 pixel at 0.5 would; at least one pixel
    // remains.
    return w > 0 ? w : 1;
}

uint32_t LinuxImageFileBitmap::ScaledHeight() const {
    if (fScale <= 0.0f) {
        return fImage.height;
    }
    const auto h = static_cast<uint32_t>(static_cast<float>(fImage.height) * fScale);
    return h > 0 ? h : 1;
}

uint32_t LinuxImageFileBitmap::UprightWidth() const {
    const int delta = OrientationDelta(fOrientation, kUp);
    // A quarter turn either way swaps the sides; a half turn leaves them.
    return (delta == 90 || delta == -90) ? ScaledHeight() : ScaledWidth();
}

uint32_t LinuxImageFileBitmap::UprightHeight() const {
    const int delta = OrientationDelta(fOrientation, kUp);
    return (delta == 90 || delta == -90) ? ScaledWidth() : ScaledHeight();
}

uint32_t LinuxImageFileBitmap::Width() const {
    return (fProperties & kIsUpright) ? UprightWidth() : ScaledWidth();
}

uint32_t LinuxImageFileBitmap::Height() const {
    return (fProperties & kIsUpright) ? UprightHeight() : ScaledHeight();
}

void LinuxImageFileBitmap::SetProperty(uint8_t mask, bool on) {
    // ProducePixels multiplies by alpha in every case, so this flag cannot be switched.
    if (mask == kIsPremultiplied) {
        return;
    }
    const uint8_t before = fProperties;
    if (on) {
        fProperties |= mask;
    } else {
        fProperties &= static_cast<uint8_t>(~mask);
    }
    if (mask == kIsFullResolution) {
        ComputeScale();
    }
    // Setting a property to the value it already has keeps the cached pixels, and pointers from
    // GetBits stay usable.
    if (before != fProperties) {
        // The pixels made so far have the old size or turn.
        FreeBits();
    }
}

// The bitmap owns the returned memory, which lasts until FreeBits, a property change or
// destruction. The result is null without an image or when memory runs out, and in the latter case
// the next call tries again.
const void* LinuxImageFileBitmap::GetBits(Vun_Allocator*) {
    if (!fPixels && HasImage()) {
        fPixels = ProducePixels();
    }
    return fPixels;
}

void LinuxImageFileBitmap::FreeBits() {
    std::free(fPixels);
    fPixels = nullptr;
}

// Works in two passes: shrink and premultiply into a temporary buffer, then turn, reduce to gray
// if a mask, and pad the rows. An image must be present, since the scaled sizes are divisors.
uint8_t* LinuxImageFileBitmap::ProducePixels() const {
    const uint32_t srcW = fImage.width;
    const uint32_t srcH = fImage.height;
    const uint32_t scaledW = ScaledWidth();
    const uint32_t scaledH = ScaledHeight();

    // Premultiplied pixels at the scaled size, unturned; a scaled pixel is
    // the average of the source pixels it covers.
    std::vector<uint8_t> scaled(static_cast<size_t>(scaledW) * scaledH * 4);
    const uint8_t* src = fImage.pixels;
    for (uint32_t y = 0; y < scaledH; ++y) {
        // The start rounds down and the end rounds up, so partly covered rows count in full.
        // Shrinking 5 rows to 2 averages rows 0 to 2 and then 2 to 4, with row 2 in both.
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
                    // Colours are weighted by alpha before averaging; otherwise the hidden colour
                    // of transparent pixels would bleed into the edges. Adding 127 rounds: 200 at
                    // alpha 128 becomes 25727 / 255 = 100.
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
                d[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
            }
        }
    }

    const uint32_t outW = Width();
    const uint32_t outH = Height();
    const uint32_t bpp = fIsMask ? 1 : 4;
    // Rounds the row up to a multiple of four bytes: a mask 5 pixels wide takes 8. RGBA rows fit
    // already. calloc leaves the padding zero.
    const size_t stride = (static_cast<size_t>(outW) * bpp + 3) & ~static_cast<size_t>(3);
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
            if (turn) {
                // Each output pixel fetches its source. For kRight with a 4 x 3 source the output
                // is 3 x 4, and its top right pixel (2, 0) reads source (0, 0), which is a
                // clockwise turn.
                switch (fOrientation) {
                    case kRight: sx = oy; sy = scaledH - 1 - ox; break;     // turned clockwise
                    case kLeft: sx = scaledW - 1 - oy; sy = ox; break;      // turned counter-clockwise
                    case kDown: sx = scaledW - 1 - ox; sy = scaledH - 1 - oy; break;
                    default: break;
                }
            }
            const uint8_t* p = &scaled[(static_cast<size_t>(sy) * scaledW + sx) * 4];
            // The gray weights 77, 150 and 29 add up to 256, so white gives (65280 + 128) >> 8 =
            // 255 and cannot overflow the byte.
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

} // namespace Vun

// The 14 bytes are the six of the identifier and the eight of the TIFF header. Offsets inside the
// data count from that header, hence the shift by 6.
int Vun_LinuxReadExifOrientation(const uint8_t* data, size_t size) {
    if (!data || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) {
        return 0;
    }
    const uint8_t* tiff = data + 6;
    const size_t length = size - 6;
    bool bigEndian;
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        bigEndian = true;
    } else if (tiff[0] == 'I' && tiff[1] == 'I') {
        bigEndian = false;
    } else {
        return 0;
    }
    // 42 is TIFF's fixed check number, and reading it correctly also confirms the byte order.
    if (Vun::ReadU16(tiff + 2, bigEndian) != 42) {
        return 0;
    }
    const uint32_t ifd = Vun::ReadU32(tiff + 4, bigEndian);
    // Testing ifd > length first keeps the subtraction from wrapping below zero.
    if (ifd > length || length - ifd < 2) {
        return 0;
    }
    const uint32_t count = Vun::ReadU16(tiff + ifd, bigEndian);
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry is 12 bytes: tag, type, count and value. With the directory at 8, entry 2
        // starts at 8 + 2 + 24 = 34.
        const size_t entry = ifd + 2 + static_cast<size_t>(i) * 12;
        if (entry + 12 > length) {
            return 0;
        }
        const uint8_t* e = tiff + entry;
        if (Vun::ReadU16(e, bigEndian) == 0x0112) {
            const uint32_t type = Vun::ReadU16(e + 2, bigEndian);
            // Type 3 is a 16-bit number, which sits in the first two bytes of the value field in
            // either byte order.
            if (type != 3 || Vun::ReadU32(e + 4, bigEndian) < 1) {
                return 0;
            }
            const uint32_t value = Vun::ReadU16(e + 8, bigEndian);
            return (value >= 1 && value <= 8) ? static_cast<int>(value) : 0;
        }
    }
    return 0;
}

bool Vun_LinuxDecodeImage(const uint8_t* data, size_t size, Vun::LinuxDecodedImage& image) {
    // Clearing first lets one object be used for several decodes without leaking the earlier
    // pixels or keeping an old error.
    image.Reset();
    image.error.clear();
    if (!data || size == 0) {
        image.error = "the file is empty";
        return false;
    }
    if (Vun::IsPng(data, size)) {
        return Vun::DecodePng(data, size, image);
    }
    if (Vun::IsJpeg(data, size)) {
        return Vun::DecodeJpeg(data, size, image);
    }
    image.error = "not a PNG or JPEG file";
    return false;
}
