/*
 * Turns an image file held in memory into rows of R, G, B, A bytes with straight alpha.
 * Vun_LinuxDecodeImage picks the decoder by the file's leading bytes, not by a name; the decoder
 * checks the claimed size against a common memory budget before it allocates the pixels, then runs
 * the library for that kind. The result owns its pixels, which come from malloc or calloc because
 * Reset releases them with free. A failed decode leaves no pixels, only a message in error. An
 * orientation found in a JPEG or TIFF is reported and not applied, while HEIF images come out
 * already turned.
 */
#include "Vun_LinuxImageDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace Vun {

namespace {

// What one decode may hold at once: the decoded image and the library's own
// buffers for it. A file of a few bytes can claim any size, and a texture
// never takes more than a few thousand pixels a side, so an image whose
// decode would need more is refused (or, where its kind can, decoded
// smaller) before anything is allocated for it.
constexpr uint32_t kMaxDimension = 65535;
// 201,326,592 bytes. At a cost of 4 that allows 50,331,648 pixels (8192 x 6144), at 8 half as many
// (6144 x 4096) and at 16 a quarter (4096 x 3072).
constexpr uint64_t kDecodeBudget = uint64_t(192) << 20;

// Bytes a decode of each kind holds per pixel of the image it claims: the
// decoded R, G, B, A (4) and what the library keeps beside them.
constexpr uint64_t kPngCost = 4;
// Beside the image DecodeGifFrame keeps a single line of colour indices, too little to count.
constexpr uint64_t kGifCost = 4;
constexpr uint64_t kJpegCost = 4;            // a progressive file's coefficients apart
constexpr uint64_t kTiffCost = 8;            // and a strip's buffer of up to as much
constexpr uint64_t kBmpCost = 8;             // the loader's surface, then its RGBA copy
constexpr uint64_t kWebpCost = 8;            // a lossless image is held whole as words
constexpr uint64_t kWebpAnimationCost = 16;  // two canvases and the frame
constexpr uint64_t kHeifCost = 16;           // planes of up to 16 bits, then RGBA

// The cost is in bytes per pixel; the default of 4 covers the RGBA buffer alone. Exactly the
// budget still passes. The product is formed in 64 bits, and the sides are tested first, so it
// cannot wrap: 65535 x 65535 x 16 stays below 2 to the 36th.
bool SizeIsAcceptable(uint32_t width, uint32_t height, std::string& error, uint64_t cost = 4) {
    if (width == 0 || height == 0) {
        error = "the image is empty";
        return false;
    }
    if (width > kMaxDimension || height > kMaxDimension ||
        static_cast<uint64_t>(width) * height * cost > kDecodeBudget) {
        char text[96];
        std::snprintf(text, sizeof(text), "the image is too large (%u x %u)", width, height);
        error = text;
        return false;
    }
    return true;
}

// The pixel buffer of an image of an accepted size, transparent black (the
// pages of a large one are not touched until written), or null with the
// reason.
uint8_t* AllocatePixels(uint32_t width, uint32_t height, std::string& error) {
    // Decoders have already checked the claimed size at their own cost; this check covers the size
    // really asked for, which for BMP and HEIF comes from the decoded image and not from the
    // header.
    if (!SizeIsAcceptable(width, height, error)) {
        return nullptr;
    }
    // Zeroed memory matters to GIF, where transparent pixels and the screen around the frame are
    // never written.
    auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * height, 4));
    if (!pixels) {
        error = "out of memory";
    }
    return pixels;
}

// Libraries that hand out premultiplied pixels: the rest of the system wants
// them straight.
void Unpremultiply(uint8_t* pixels, size_t count) {
    // Rounds to the nearest value: a stored 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. A
    // colour above its alpha, which proper premultiplied data does not have, would pass 255 and is
    // capped: 200 at alpha 100 gives 510, so 255. Alpha 0 is handled apart to avoid dividing by
    // zero.
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        const unsigned a = pixels[3];
        if (a == 255) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            pixels[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (pixels[c] * 255u + a / 2) / a));
        }
    }
}

// Put together byte by byte, so the field may lie at any address and the machine's byte order does
// not matter. The caller makes sure the bytes exist.
uint32_t ReadLe16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// As in the other tests of this group, the size is compared first, so a short file is never read
// past its end.
bool IsPng(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool IsJpeg(const uint8_t* data, size_t size) {
    // The start-of-image marker and the 0xFF that opens the next marker; the byte after that
    // differs between JPEG variants and is not tested.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool IsGif(const uint8_t* data, size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

// "BM" alone is too common a start; the info header's size must be one of
// the known ones too.
bool IsBmp(const uint8_t* data, size_t size) {
    // The info header's size occupies bytes 14 to 17, hence at least 18 bytes. DecodeBmp relies on
    // this when it reads the same field unchecked.
    if (size < 18 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const uint32_t header = ReadLe32(data + 14);
    return header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
           header == 108 || header == 124;
}

bool IsTiff(const uint8_t* data, size_t size) {
    // The byte order mark decides on which side the zero byte of the version lies. Version 42 is
    // classic TIFF and 43 is BigTIFF.
    return size >= 4 && ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
                         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43)));
}

bool IsWebp(const uint8_t* data, size_t size) {
    // Bytes 4 to 7 hold the RIFF chunk's length, which is not compared.
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

// An ISO media file whose brand names a still image (HEIC, HEIF, AVIF).
bool IsHeif(const uint8_t* data, size_t size) {
    if (size < 12 || std::memcmp(data + 4, "ftyp", 4) != 0) {
        return false;
    }
    // The brands stand in the box at the start of the file, so a prefix is enough, and the cap
    // keeps a large size from overflowing the int.
    const int length = size > 4096 ? 4096 : static_cast<int>(size);
    return heif_check_filetype(data, length) != heif_filetype_no;
}

bool DecodePng(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    // Reads the header alone: the dimensions are known here, before any memory for pixels is
    // taken.
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        out.error = std::string("PNG: ") + image.message;
        png_image_free(&image);
        return false;
    }
    if (!SizeIsAcceptable(image.width, image.height, out.error, kPngCost)) {
        png_image_free(&image);
        return false;
    }
    // Has to be set before PNG_IMAGE_SIZE, which works out the bytes from the format: 100 x 50 as
    // RGBA needs 20,000. The library converts palettes, grey and 16-bit samples to it.
    image.format = PNG_FORMAT_RGBA;
    auto* pixels = static_cast<uint8_t*>(std::malloc(PNG_IMAGE_SIZE(image)));
    if (!pixels) {
        out.error = "out of memory";
        png_image_free(&image);
        return false;
    }
    // A row stride of 0 means rows packed without gaps, as the result's other users of the buffer
    // expect. The pixels are handed to the result only after this succeeds, so a failure frees
    // them here.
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

// What the libjpeg callbacks need from a decode. The library knows only pub, and the callbacks
// cast its address back to the whole struct, so pub must remain the first member.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    // Valid only while DecodeJpegFrame is running, since a jump into a frame that has returned is
    // undefined.
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// The library requires that this callback not return. The message is formatted before the jump,
// because the handler at the other end destroys the decoder it is made from.
extern "C" void JpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Negative levels are warnings about damaged data, the others are trace output and are dropped.
// Apart from the early end, a warning only raises the library's count and decoding goes on.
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

// Replaces the default, which prints to stderr.
extern "C" void JpegOutputMessage(j_common_ptr) {}

// Plain data, so that it can be filled in a function left by longjmp. On success the caller takes
// over pixels; on failure only failure has a meaning.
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
    // Volatile because it changes between setjmp and a possible longjmp; otherwise its value in
    // the error branch would be indeterminate and the buffer could leak or a wrong pointer be
    // freed.
    uint8_t* volatile pixels = nullptr;
    // With everything zero, destroying the decoder is harmless even when jpeg_create_decompress
    // itself fails. The error manager is installed before that call for the same reason: it may
    // already report an error.
    std::memset(&info, 0, sizeof(info));
    info.err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = JpegErrorExit;
    errors->pub.emit_message = JpegEmitMessage;
    errors->pub.output_message = JpegOutputMessage;
    errors->truncated = false;
    errors->message[0] = '\0';
    result->failure = nullptr;
    // Library errors from here on resume in this branch, which frees whatever has been allocated.
    // It must come before the first library call that can fail.
    if (setjmp(errors->jump)) {
        std::free(pixels);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    // Markers are dropped unless asked for before the header is read. EXIF data sits in APP1, and
    // 0xFFFF is long enough to keep any such marker whole.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const uint64_t imageBytes = static_cast<uint64_t>(info.image_width) * info.image_height * kJpegCost;
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxDimension ||
        info.image_height > kMaxDimension || imageBytes > kDecodeBudget) {
        result->failure = "the image is too large or empty";
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Progressive files keep every coefficient: they may take what the
    // image leaves of the budget (the library fails past it).
    info.mem->max_memory_to_use = static_cast<long>(kDecodeBudget - imageBytes);

    result->exifOrientation = 0;
    // APP1 is also used for other data such as XMP, so the search goes on until a marker yields an
    // orientation. The list belongs to the decoder and has to be read before it is destroyed.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            const int orientation = Vun_LinuxReadExifOrientation(marker->data, marker->data_length);
            if (orientation != 0) {
                result->exifOrientation = orientation;
                break;
            }
        }
    }

    // libjpeg can turn YCCK into CMYK but neither of them into RGB, so these files are fetched as
    // CMYK and converted below. Both output choices have four bytes per pixel, which lets them
    // share the buffer and stride.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const uint32_t width = info.output_width;
    const uint32_t height = info.output_height;
    // The output size is settled only by jpeg_start_decompress, so it is tested again before it
    // sizes the buffer. Four components are required because the stride counts on them.
    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension ||
        static_cast<uint64_t>(width) * height * kJpegCost > kDecodeBudget || info.output_components != 4) {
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
    // The flag is looked at before each row, so a cut file stops soon after its data does and the
    // remaining rows are not filled with padding.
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
    // May still raise an error, so the pixels stay in the local variable, where the setjmp branch
    // can free them. After the destroy call nothing can jump any more.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    if (cmyk) {
        // Adobe's CMYK files store the inks inverted.
        uint8_t* p = pixels;
        // With inverted inks a channel is simply ink times black, rounded: 200 with black 128
        // gives (25600 + 127) / 255 = 100. The black byte then becomes opaque alpha.
        for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, p += 4) {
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

// Holds the std::string work that DecodeJpegFrame must avoid. The library's message is used when
// no fixed text was set, which is the case after a longjmp.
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

// ----------------------------------------------------------------------------
// GIF (giflib): the first image of the file on its logical screen.

struct MemorySource {
    const uint8_t* data;
    size_t size;
    // Never passes size, so the subtraction in GifReadMemory cannot wrap.
    size_t offset;
};

// Gives giflib as many bytes as are left when it asks for more; the library takes a short count as
// a read error and so notices a file that ends early.
extern "C" int GifReadMemory(GifFileType* gif, GifByteType* buffer, int length) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    if (count > source->size - source->offset) {
        count = source->size - source->offset;
    }
    std::memcpy(buffer, source->data + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

// giflib has no text for codes it does not know and returns null for them.
std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF: ") + (text ? text : "the file cannot be read");
}

// Reads the records up to the first image's descriptor, keeping the
// transparent colour its graphic control block names.
bool GifFindFirstImage(GifFileType* gif, int& transparent, std::string& error) {
    transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            error = GifError(gif->Error);
            return false;
        }
        // On success the reader stands right at the image's data, which DecodeGifFrame has to read
        // next.
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                error = GifError(gif->Error);
                return false;
            }
            return true;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            error = "GIF: the file holds no image";
            return false;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
                error = GifError(gif->Error);
                return false;
            }
            // block[0] is the length of the sub-block and its data follow; a graphic control block
            // has four bytes. When several come before the image, the last one readable decides
            // the transparent colour.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                    transparent = control.TransparentColor;
                }
            }
            // The remaining sub-blocks have to be read up to the null that ends them; otherwise
            // the next record type would be taken from the middle of the extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                    error = GifError(gif->Error);
                    return false;
                }
            }
        }
    }
}

bool DecodeGifFrame(GifFileType* gif, LinuxDecodedImage& out) {
    int transparent = NO_TRANSPARENT_COLOR;
    if (!GifFindFirstImage(gif, transparent, out.error)) {
        return false;
    }
    // An image's own colour table takes precedence over the file's. Both belong to the giflib
    // handle, so they are used before DecodeGif closes it.
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || !colours->Colors || colours->ColorCount <= 0) {
        out.error = "GIF: the image has no colour table";
        return false;
    }
    // The frame is checked before its far edges are computed: with sides of at most 65535 the sums
    // below cannot overflow.
    if (frame.Left < 0 || frame.Top < 0 || !SizeIsAcceptable(frame.Width, frame.Height, out.error, kGifCost)) {
        // An empty message means that the offset test failed and the size was never looked at.
        // This works because Vun_LinuxDecodeImage clears error before decoding.
        if (out.error.empty()) {
            out.error = "GIF: the image lies outside its screen";
        }
        return false;
    }
    // A frame that reaches past the logical screen widens it, as viewers do.
    const uint32_t width = std::max<uint32_t>(gif->SWidth, uint32_t(frame.Left) + uint32_t(frame.Width));
    const uint32_t height = std::max<uint32_t>(gif->SHeight, uint32_t(frame.Top) + uint32_t(frame.Height));
    if (!SizeIsAcceptable(width, height, out.error, kGifCost)) {
        return false;
    }
    uint8_t* pixels = AllocatePixels(width, height, out.error);
    if (!pixels) {
        return false;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    // Interlaced images store every 8th row from 0, every 8th from 4, every
    // 4th from 2, then every 2nd from 1.
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    // For 10 interlaced rows the passes visit 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and
    // 9, so each row is written once. A plain image takes one pass with step 1.
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kStart[pass] : 0;
        const int step = frame.Interlace ? kStep[pass] : 1;
        for (int row = start; row < frame.Height; row += step) {
            if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
                out.error = GifError(gif->Error);
                std::free(pixels);
                return false;
            }
            // For a frame at left 3, top 2 on a screen 10 wide, row 1 starts at ((2 + 1) * 10 + 3)
            // * 4 = byte 132.
            uint8_t* p = pixels + ((static_cast<size_t>(frame.Top) + row) * width + frame.Left) * 4;
            for (int x = 0; x < frame.Width; ++x, p += 4) {
                const int index = line[static_cast<size_t>(x)];
                // Skipped pixels keep the transparent black of the fresh buffer. Without a
                // transparent colour the value is -1, which no index equals.
                if (index == transparent) {
                    continue;
                }
                if (index < colours->ColorCount) {
                    const GifColorType& colour = colours->Colors[index];
                    p[0] = colour.Red;
                    p[1] = colour.Green;
                    p[2] = colour.Blue;
                }
                p[3] = 255; // an index past the table shows black
            }
        }
    }
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    return true;
}

bool DecodeGif(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    // giflib keeps a pointer to this, so it has to live until the file is closed.
    MemorySource source{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifReadMemory, &error);
    if (!gif) {
        out.error = GifError(error);
        return false;
    }
    // The frame is decoded in its own function so that its many early returns all pass through the
    // close below.
    const bool decoded = DecodeGifFrame(gif, out);
    DGifCloseFile(gif, &error);
    return decoded;
}

// ----------------------------------------------------------------------------
// BMP (SDL's loader). The header's size is checked first: the loader sizes
// its surface from it.

bool DecodeBmp(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    const uint32_t header = ReadLe32(data + 14);
    int64_t width;
    int64_t height;
    uint32_t bitsPerPixel;
    uint32_t compression = 0; // stored as they are
    if (header == 12) {
        // The old 12-byte header has 16-bit sides and its last field ends at byte 26, while the
        // longer ones have 32-bit sides and are read here up to byte 34.
        if (size < 26) {
            out.error = "BMP: the file ends before its header does";
            return false;
        }
        width = ReadLe16(data + 18);
        height = ReadLe16(data + 20);
        bitsPerPixel = ReadLe16(data + 24);
    } else {
        if (size < 34) {
            out.error = "BMP: the file ends before its header does";
            return false;
        }
        // Read as signed and widened to 64 bits: a negative height marks rows stored top down, and
        // even the lowest 32-bit value can be negated without overflow.
        width = static_cast<int32_t>(ReadLe32(data + 18));
        height = static_cast<int32_t>(ReadLe32(data + 22));
        height = height < 0 ? -height : height; // rows stored top down
        bitsPerPixel = ReadLe16(data + 28);
        compression = ReadLe32(data + 30);
    }
    if (width < 0) {
        out.error = "BMP: the header gives a negative width";
        return false;
    }
    // Tested while the values are still 64 bits wide, before they are narrowed for
    // SizeIsAcceptable.
    if (width > int64_t(kMaxDimension) || height > int64_t(kMaxDimension)) {
        char text[96];
        std::snprintf(text, sizeof(text), "the image is too large (%lld x %lld)", static_cast<long long>(width),
                      static_cast<long long>(height));
        out.error = text;
        return false;
    }
    if (!SizeIsAcceptable(static_cast<uint32_t>(width), static_cast<uint32_t>(height), out.error, kBmpCost)) {
        return false;
    }
    // Rows stored as they are (not run-length coded) must all be in the
    // file: the loader clears a surface of the claimed size before it finds
    // out that they are not.
    const bool stored = compression == 0 || compression == 3 || compression == 6;
    if (stored && bitsPerPixel > 0 && bitsPerPixel <= 32) {
        // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, and (120
        // + 31) / 32 * 4 gives 16 bytes. The sides are bounded by now, so row times height fits in
        // 64 bits.
        const uint64_t row = (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
        const uint64_t offset = ReadLe32(data + 10);
        // The offset is compared with the size first, so that the subtraction cannot wrap.
        if (offset > size || row * static_cast<uint64_t>(height) > size - offset) {
            out.error = "BMP: the file ends before its pixels do";
            return false;
        }
    }
    // SDL takes the length as an int, hence the cap. The stream reads from the caller's memory
    // without copying it, and the 1 passed to the loader makes it close the stream, on failure
    // too.
    SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
    SDL_Surface* surface = stream ? SDL_LoadBMP_RW(stream, 1) : nullptr;
    if (!surface) {
        out.error = std::string("BMP: ") + SDL_GetError();
        return false;
    }
    // RGBA32 names the order of the bytes in memory, R first, on machines of either byte order.
    // The loader's surface can be palettized or of another depth.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (!rgba) {
        out.error = std::string("BMP: ") + SDL_GetError();
        return false;
    }
    uint8_t* pixels = nullptr;
    if (rgba->w > 0 && rgba->h > 0) {
        pixels = AllocatePixels(static_cast<uint32_t>(rgba->w), static_cast<uint32_t>(rgba->h), out.error);
    } else {
        out.error = "the image is empty";
    }
    if (pixels) {
        const size_t stride = static_cast<size_t>(rgba->w) * 4;
        for (int y = 0; y < rgba->h; ++y) {
            // Copied row by row because a surface's pitch may be longer than its pixels, while the
            // result has no gaps.
            std::memcpy(pixels + stride * y, static_cast<const uint8_t*>(rgba->pixels) + size_t(rgba->pitch) * y,
                        stride);
        }
        out.width = static_cast<uint32_t>(rgba->w);
        out.height = static_cast<uint32_t>(rgba->h);
        out.pixels = pixels;
    }
    SDL_FreeSurface(rgba);
    return pixels != nullptr;
}

// ----------------------------------------------------------------------------
// TIFF (libtiff): the first directory, read from memory. The library's
// messages go to this decode only, never to its process-wide handlers.

struct TiffSource {
    const uint8_t* data;
    size_t size;
    // May lie beyond size, as seeking past the end is allowed; TiffRead then finds nothing left.
    size_t offset;
    std::string error;
};

extern "C" tmsize_t TiffRead(thandle_t handle, void* buffer, tmsize_t length) {
    auto* source = static_cast<TiffSource*>(handle);
    size_t count = length > 0 ? static_cast<size_t>(length) : 0;
    // Compared before subtracting, since the offset can exceed the size here, unlike in the GIF
    // reader.
    const size_t left = source->offset < source->size ? source->size - source->offset : 0;
    if (count > left) {
        count = left;
    }
    if (count > 0) {
        std::memcpy(buffer, source->data + source->offset, count);
    }
    source->offset += count;
    return static_cast<tmsize_t>(count);
}

// The library wants a write callback even for reading; this one always fails.
extern "C" tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }

extern "C" toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = source->offset;
    } else if (whence == SEEK_END) {
        base = source->size;
    }
    // A negative offset arrives as a huge unsigned number and is refused by the first test, so
    // seeking backwards from the current position or the end fails. The second keeps the sum
    // within size_t.
    if (offset > UINT64_MAX / 2 || base + offset > SIZE_MAX / 2) {
        return static_cast<toff_t>(-1);
    }
    source->offset = static_cast<size_t>(base + offset);
    return static_cast<toff_t>(source->offset);
}

// Nothing to release: the memory belongs to the caller of the decoder.
extern "C" int TiffClose(thandle_t) { return 0; }

extern "C" toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }

// Offers the whole file as a mapping, so the library can use the bytes in place and need not go
// through TiffRead. Nothing is allocated, so TiffUnmap has nothing to do.
extern "C" int TiffMap(thandle_t handle, void** base, toff_t* size) {
    auto* source = static_cast<TiffSource*>(handle);
    *base = const_cast<uint8_t*>(source->data); // opened read-only
    *size = source->size;
    return 1;
}

extern "C" void TiffUnmap(thandle_t, void*, toff_t) {}

extern "C" int TiffErrorHandler(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* source = static_cast<TiffSource*>(user);
    // The first message is kept, as later ones tend to be consequences of it. Longer texts are cut
    // to 255 characters.
    if (source->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof(text), format, arguments);
        source->error = text;
    }
    // Nonzero tells the library that the message is dealt with, which keeps it from its
    // process-wide handler; the warning handler returns 1 for the same reason.
    return 1;
}

extern "C" int TiffWarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool DecodeTiff(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    // Both the file callbacks and the error handler point to this, so it has to outlive the TIFF
    // handle.
    TiffSource source{data, size, 0, std::string()};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        out.error = "out of memory";
        return false;
    }
    // No single allocation of the library's (a strip's buffer among them)
    // may take more than the budget leaves beside the smallest image.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kDecodeBudget / 2));
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffErrorHandler, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarningHandler, &source);
    TIFF* tiff = TIFFClientOpenExt("image", "r", &source, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                   TiffMap, TiffUnmap, options);
    // The library copies what it needs while opening, so the options can go whether or not that
    // worked.
    TIFFOpenOptionsFree(options);
    if (!tiff) {
        out.error = "TIFF: " + (source.error.empty() ? std::string("the file cannot be read") : source.error);
        return false;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // A tag that is absent leaves its 0 in place, and the size check then reports an empty image.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // libtiff writes its reasons into a buffer it assumes to be 1024 bytes long, so this size must
    // not shrink.
    char reason[1024] = "";
    uint8_t* pixels = nullptr;
    if (!SizeIsAcceptable(width, height, out.error, kTiffCost)) {
        // the reason is set
    } else if (!TIFFRGBAImageOK(tiff, reason)) {
        out.error = std::string("TIFF: ") + reason;
    } else if ((pixels = AllocatePixels(width, height, out.error)) != nullptr) {
        // The rows as stored: the orientation tag (numbered as EXIF's) is
        // reported, and turning is left to the bitmap, as for JPEG.
        TIFFRGBAImage rgba;
        bool decoded = false;
        if (TIFFRGBAImageBegin(&rgba, tiff, 1, reason)) {
            // Asking for the orientation the file already has stops the library from flipping the
            // rows.
            rgba.req_orientation = rgba.orientation;
            decoded = TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t*>(pixels), width, height) != 0;
            // Values outside 1 to 8 are reported as 0, the same answer as
            // Vun_LinuxReadExifOrientation gives when there is none.
            out.exifOrientation = rgba.orientation >= 1 && rgba.orientation <= 8 ? rgba.orientation : 0;
            TIFFRGBAImageEnd(&rgba);
        }
        if (!decoded) {
            // The handler's message comes first, then the reason the library wrote, then a general
            // text if neither was set.
            out.error = "TIFF: " + (source.error.empty() ? (reason[0] ? std::string(reason)
                                                                      : std::string("the image cannot be decoded"))
                                                         : source.error);
            out.exifOrientation = 0;
            std::free(pixels);
            pixels = nullptr;
        }
    }
    // The pixels are in a buffer of their own, so the handle can be closed before they are
    // finished. Each way past the open comes through here.
    TIFFClose(tiff);
    if (!pixels) {
        return false;
    }
    // The library hands out A B G R words (R in the lowest byte: R, G, B, A
    // in memory here), premultiplied whatever the file stores.
    Unpremultiply(pixels, static_cast<size_t>(width) * height);
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    return true;
}

// ----------------------------------------------------------------------------
// WebP (libwebp): still images, or the first frame of an animation.

const char* WebpStatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "the image data is damaged";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "the file uses a feature that is not supported";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the file ends before the image does";
        default: return "the image cannot be decoded";
    }
}

// Called by DecodeWebp once the size has passed at the animation's cost. The library composes the
// first frame on the full canvas, so a frame smaller than the canvas still gives a full image.
bool DecodeWebpAnimation(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        out.error = "WebP: the decoder cannot be set up";
        return false;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // Only points at the file's bytes, which must stay valid until the decoder is deleted.
    WebPData webp{data, size};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&webp, &options);
    if (!decoder) {
        out.error = "WebP: the animation cannot be read";
        return false;
    }
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    uint8_t* pixels = nullptr;
    if (!WebPAnimDecoderGetInfo(decoder, &info)) {
        out.error = "WebP: the animation cannot be read";
    } else if (!SizeIsAcceptable(info.canvas_width, info.canvas_height, out.error, kWebpAnimationCost)) {
        // the reason is set
    } else if (!WebPAnimDecoderHasMoreFrames(decoder) || !WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
        out.error = "WebP: the first frame cannot be decoded";
    } else if ((pixels = AllocatePixels(info.canvas_width, info.canvas_height, out.error)) != nullptr) {
        std::memcpy(pixels, frame, static_cast<size_t>(info.canvas_width) * info.canvas_height * 4);
        out.width = info.canvas_width;
        out.height = info.canvas_height;
        out.pixels = pixels;
    }
    WebPAnimDecoderDelete(decoder);
    return pixels != nullptr;
}

bool DecodeWebp(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        out.error = "WebP: the decoder cannot be set up";
        return false;
    }
    // Reads just the headers: the size and whether the file is animated are known before anything
    // is decoded.
    const VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
    if (status != VP8_STATUS_OK) {
        out.error = std::string("WebP: ") + WebpStatusText(status);
        return false;
    }
    if (config.input.width <= 0 || config.input.height <= 0) {
        out.error = "the image is empty";
        return false;
    }
    const auto width = static_cast<uint32_t>(config.input.width);
    const auto height = static_cast<uint32_t>(config.input.height);
    // An animation's decoder makes its canvases as it opens.
    if (!SizeIsAcceptable(width, height, out.error, config.input.has_animation ? kWebpAnimationCost : kWebpCost)) {
        return false;
    }
    if (config.input.has_animation) {
        return DecodeWebpAnimation(data, size, out);
    }
    uint8_t* pixels = AllocatePixels(width, height, out.error);
    if (!pixels) {
        return false;
    }
    config.output.colorspace = MODE_RGBA; // straight alpha
    // Makes the library write straight into our buffer and refuse if the given size is too small.
    // It does not own that memory, so WebPFreeDecBuffer leaves it alone and a failed decode frees
    // it here.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = static_cast<int>(width * 4);
    config.output.u.RGBA.size = static_cast<size_t>(width) * height * 4;
    const VP8StatusCode decoded = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (decoded != VP8_STATUS_OK) {
        out.error = std::string("WebP: ") + WebpStatusText(decoded);
        std::free(pixels);
        return false;
    }
    out.width = width;
    out.height = height;
    out.pixels = pixels;
    return true;
}

// ----------------------------------------------------------------------------
// HEIF (libheif: HEIC through libde265, AVIF through dav1d): the primary
// image, turned and mirrored as the file says.

bool DecodeHeifImage(heif_context* context, LinuxDecodedImage& out) {
    heif_image_handle* handle = nullptr;
    heif_error error = heif_context_get_primary_image_handle(context, &handle);
    if (error.code != heif_error_Ok) {
        out.error = std::string("HEIF: ") + error.message;
        return false;
    }
    // The claimed size is checked before decoding, because the library allocates its planes during
    // the decode.
    const int claimedWidth = heif_image_handle_get_width(handle);
    const int claimedHeight = heif_image_handle_get_height(handle);
    if (claimedWidth <= 0 || claimedHeight <= 0) {
        heif_image_handle_release(handle);
        out.error = "the image is empty";
        return false;
    }
    if (!SizeIsAcceptable(static_cast<uint32_t>(claimedWidth), static_cast<uint32_t>(claimedHeight), out.error,
                          kHeifCost)) {
        heif_image_handle_release(handle);
        return false;
    }
    heif_decoding_options* options = heif_decoding_options_alloc();
    if (options) {
        // Brings images of more than 8 bits down to 8, to match the RGBA layout asked for below.
        options->convert_hdr_to_8bit = 1;
    }
    heif_image* image = nullptr;
    error = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options);
    heif_decoding_options_free(options);
    // The decoded image stands by itself, so the handle can go before the result is looked at.
    heif_image_handle_release(handle);
    if (error.code != heif_error_Ok) {
        out.error = std::string("HEIF: ") + error.message;
        return false;
    }
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    uint8_t* pixels = nullptr;
    // A stride shorter than a row would make the copy below read past each row, so it counts as a
    // failed decode.
    if (!plane || width <= 0 || height <= 0 || stride < width * 4) {
        out.error = "HEIF: the image cannot be decoded";
    } else if ((pixels = AllocatePixels(static_cast<uint32_t>(width), static_cast<uint32_t>(height), out.error))) {
        const size_t row = static_cast<size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            // The library may pad its rows: at width 5 a row is 20 bytes but the stride can be
            // longer. The copy closes the gaps.
            std::memcpy(pixels + row * y, plane + static_cast<size_t>(stride) * y, row);
        }
        // Depends on the file, unlike TIFF, so straight pixels are left as they are.
        if (heif_image_is_premultiplied_alpha(image)) {
            Unpremultiply(pixels, static_cast<size_t>(width) * height);
        }
        out.width = static_cast<uint32_t>(width);
        out.height = static_cast<uint32_t>(height);
        out.pixels = pixels;
    }
    heif_image_release(image);
    return pixels != nullptr;
}

bool DecodeHeif(const uint8_t* data, size_t size, LinuxDecodedImage& out) {
    heif_context* context = heif_context_alloc();
    if (!context) {
        out.error = "out of memory";
        return false;
    }
    // Has the library itself turn down oversized images, beside the budget check in
    // DecodeHeifImage.
    heif_context_set_maximum_image_size_limit(context, static_cast<int>(kMaxDimension));
    // Decoded on the calling thread, as the other kinds are.
    heif_context_set_max_decoding_threads(context, 0);
    // The context refers to the caller's bytes instead of copying them, so they have to remain
    // until it is freed.
    const heif_error error = heif_context_read_from_memory_without_copy(context, data, size, nullptr);
    bool decoded = false;
    if (error.code != heif_error_Ok) {
        out.error = std::string("HEIF: ") + error.message;
    } else {
        decoded = DecodeHeifImage(context, out);
    }
    heif_context_free(context);
    return decoded;
}

// Both readers take the byte order as an argument because EXIF data states its own, and leave
// bounds to the caller.
uint32_t ReadU16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
}

uint32_t ReadU32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                     : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

} // namespace

// ----------------------------------------------------------------------------

LinuxDecodedImage::~LinuxDecodedImage() { Reset(); }

// Also run by the destructor. Clearing the pointer makes a second call harmless; error is left
// alone, so a decode clears it separately.
void LinuxDecodedImage::Reset() {
    std::free(pixels);
    pixels = nullptr;
    width = height = 0;
    exifOrientation = 0;
}

} // namespace Vun

// Walks the first directory of an APP1 marker's EXIF data for the orientation tag. Returns 1 to 8,
// or 0 for data that is missing, damaged or of another kind, so callers need no separate error.
int Vun_LinuxReadExifOrientation(const uint8_t* data, size_t size) {
    // Six bytes of signature and the eight of the TIFF header make 14, which covers the fixed
    // fields read below.
    if (!data || size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) {
        return 0;
    }
    // Offsets in EXIF data count from the TIFF header, not from the signature, so all later bounds
    // use the shortened length.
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
    // Testing the offset first keeps length - ifd from wrapping. Two bytes are needed for the
    // number of entries.
    if (ifd > length || length - ifd < 2) {
        return 0;
    }
    const uint32_t count = Vun::ReadU16(tiff + ifd, bigEndian);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes long and follow the two-byte count: with the directory at 8, entry
        // 1 starts at 8 + 2 + 12 = 22. The count comes from the file, so each entry is checked
        // against the end before it is read.
        const size_t entry = ifd + 2 + static_cast<size_t>(i) * 12;
        if (entry + 12 > length) {
            return 0;
        }
        const uint8_t* e = tiff + entry;
        if (Vun::ReadU16(e, bigEndian) == 0x0112) {
            const uint32_t type = Vun::ReadU16(e + 2, bigEndian);
            // Type 3 is a 16-bit number. One such value fits in the entry itself, at its start in
            // either byte order, so it is read at byte 8 with no offset to follow.
            if (type != 3 || Vun::ReadU32(e + 4, bigEndian) < 1) {
                return 0;
            }
            const uint32_t value = Vun::ReadU16(e + 8, bigEndian);
            return (value >= 1 && value <= 8) ? static_cast<int>(value) : 0;
        }
    }
    return 0;
}

// The image may be one used before: its old pixels are freed first, even if this decode then
// fails. The first signature that matches decides, and a failure in that decoder is final; no
// other is tried.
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
    if (Vun::IsGif(data, size)) {
        return Vun::DecodeGif(data, size, image);
    }
    if (Vun::IsBmp(data, size)) {
        return Vun::DecodeBmp(data, size, image);
    }
    if (Vun::IsTiff(data, size)) {
        return Vun::DecodeTiff(data, size, image);
    }
    if (Vun::IsWebp(data, size)) {
        return Vun::DecodeWebp(data, size, image);
    }
    // Comes last, after the plain byte comparisons, since it asks libheif about the brand.
    if (Vun::IsHeif(data, size)) {
        return Vun::DecodeHeif(data, size, image);
    }
    image.error = "not an image file of a known kind (PNG, JPEG, GIF, BMP, TIFF, WebP, HEIF)";
    return false;
}
