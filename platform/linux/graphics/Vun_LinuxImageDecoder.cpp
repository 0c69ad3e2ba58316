/*
 * Decodes PNG and JPEG data held in memory into malloc'd RGBA pixels, and reads the orientation
 * from a JPEG's Exif data. Vun_LinuxDecodeImage clears the result, picks the decoder from the
 * leading bytes and leaves a text in error when it returns false. PNG goes through libpng's
 * simplified interface. JPEG goes through DecodeJpegFrame, which libjpeg may leave by longjmp,
 * with DecodeJpeg around it to handle the strings. On success the pixels belong to the
 * LinuxDecodedImage, whose Reset frees them. The orientation is only reported; the pixels are not
 * turned here.
 */
#include "Vun_LinuxImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace Vun {

namespace {

// Larger images are refused rather than allocated (a corrupt header can
// claim any size).
constexpr uint32_t kMaxDimension = 65535;
// 268,435,456 pixels, which is 1 GiB at four bytes each.
constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

// Both limits matter: 20000 x 20000 passes the side check but has 400 million pixels and is
// refused, while 16384 x 16384 is exactly at the limit and passes.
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

// The size is tested first, so memcmp does not read past the end of short data.
bool IsPng(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool IsJpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodePng(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    png_image image;
    // libpng needs the struct zeroed and the version set before the first call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    // Errors in this interface come back as a zero result with a text in image.message, so no
    // setjmp is needed.
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        out.error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    if (!SizeIsAcceptable(image.width, image.height, out.error)) {
        png_image_free(&image);
        return false;
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. libpng converts whatever the file holds to this layout.
    image.format = PNG_FORMAT_RGBA;
    auto* pixels = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
    if (!pixels) {
        out.error = "out of memory";
        png_image_free(&image);
        return false;
    }
    // A row stride of 0 means tightly packed rows. The background and colormap may be null because
    // alpha is kept and the output has no palette.
    if (!png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) {
        out.error = std::string("PNG: ") + image.message;
        std::free(pixels);
        png_image_free(&image);
        return false;
    }
    // Handed over only now, so the failure returns above leave out without pixels.
    out.width = image.width;
    out.height = image.height;
    out.pixels = pixels;
    png_image_free(&image);
    return true;
}

// pub must stay the first member, since the callbacks cast info->err back to this struct.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// The text is formatted before the jump because info is destroyed where the jump lands, while
// DecodeJpeg reads the message after that.
extern "C" void JpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Negative levels are warnings; the rest are trace messages and are dropped. Warnings other than
// an early end of data are counted but do not stop the decoding.
extern "C" void JpegEmitMessage(j_common_ptr info, int level) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    if (level < 0) {
        ++info->err->num_warnings;
        // libjpeg pads a file that ends early with gray; that is a broken
        // file, not an image.
        if (info->err->msg_code == JWRN_JPEG_EOF) {
            manager->truncated = true;
        }
    }
}

// The default handler prints to stderr; this one keeps the library quiet.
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
    // Assigned after setjmp, so without volatile its value would be indeterminate after a longjmp
    // and the handler could free a wrong pointer. While it is still null, free does nothing.
    uint8_t* volatile pixels = nullptr;
    std::memset(&info, 0, sizeof(info));
    info.err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = JpegErrorExit;
    errors->pub.emit_message = JpegEmitMessage;
    errors->pub.output_message = JpegOutputMessage;
    errors->truncated = false;
    errors->message[0] = '\0';
    result->failure = nullptr;
    // Library errors land here. failure is still null then, so DecodeJpeg reports errors->message
    // instead.
    if (setjmp(errors->jump)) {
        std::free(pixels);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // Must be asked for before jpeg_read_header, or the APP1 markers that carry Exif are skipped.
    // A marker's length field has 16 bits, so 0xFFFF keeps it whole.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // Checked before jpeg_start_decompress, which allocates working memory according to these
    // sizes.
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
    // A file can have several APP1 markers, and not all of them need be Exif. The first that gives
    // a nonzero orientation wins.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            const int orientation = Vun_LinuxReadExifOrientation(marker->data, marker->data_length);
            if (orientation != 0) {
                result->exifOrientation = orientation;
                break;
            }
        }
    }

    // libjpeg turns YCCK into CMYK but not CMYK into RGB, so ink files are decoded as CMYK and
    // converted below. Either way a pixel takes four bytes, which the stride relies on.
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
    // jpeg_read_scanlines advances output_scanline, and JpegEmitMessage may set truncated during
    // that call.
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
            // With inverted inks, 255 means no ink, so each colour is simply scaled by k. For 200
            // and k = 128: (25600 + 127) / 255 = 100. With k = 255 the colour stays 200. The 127
            // makes the division round to nearest.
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

// Fixed texts from DecodeJpegFrame take precedence over the library's message. out receives pixels
// only on success.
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

// The caller must have checked that two bytes are there. Bytes 01 12 give 0x0112 in big-endian
// order and 0x1201 in little-endian.
uint32_t ReadU16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
}

// The bytes are widened before shifting, since a byte of 0x80 or more shifted by 24 would not fit
// in a signed int.
uint32_t ReadU32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                     : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

} // namespace

// ----------------------------------------------------------------------------

LinuxDecodedImage::~LinuxDecodedImage() { Reset(); }

// Can be called repeatedly, as free accepts null. pixels must come from malloc. The error text is
// left alone.
void LinuxDecodedImage::Reset() {
    std::free(pixels);
    pixels = nullptr;
    width = height = 0;
    exifOrientation = 0;
}

} // namespace Vun

// Gives 1 to 8, or 0 when there is no usable orientation. The 14 bytes asked for are the 6-byte
// Exif prefix plus the 8-byte TIFF header, so the header reads below stay within the data.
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
    if (Vun::ReadU16(tiff + 2, bigEndian) != 42) {
        return 0;
    }
    const uint32_t ifd = Vun::ReadU32(tiff + 4, bigEndian);
    // Compared first and then subtracted, so a huge offset cannot wrap around. Two bytes must
    // remain for the entry count.
    if (ifd > length || length - ifd < 2) {
        return 0;
    }
    const uint32_t count = Vun::ReadU16(tiff + ifd, bigEndian);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count: with ifd = 8 they start at 10, 22, 34 and
        // so on.
        const size_t entry = ifd + 2 + static_cast<size_t>(i) * 12;
        if (entry + 12 > length) {
            return 0;
        }
        const uint8_t* e = tiff + entry;
        // 0x0112 is the orientation tag. Its type must be 3, a 16-bit number, which is short
        // enough to sit in the entry itself at offset 8. The first entry with this tag decides,
        // even if its value is unusable.
        if (Vun::ReadU16(e, bigEndian) == 0x0112) {
            const uint32_t type = Vun::ReadU16(e + 2, bigEndian);
            if (type != 3 || Vun::ReadU32(e + 4, bigEndian) < 1) {
                return 0;
            }
            const uint32_t value = Vun::ReadU16(e + 8, bigEndian);
            return (value >= 1 && value <= 8) ? static_cast<int>(value) : 0;
        }
    }
    return 0;
}

// Resetting first frees the pixels of an earlier decode, so one image object can be used again.
bool Vun_LinuxDecodeImage(const uint8_t* data, size_t size, Vun::LinuxDecodedImage& image) {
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
