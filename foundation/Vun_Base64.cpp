#include "Vun_Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kEncodeTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

// 256 entries indexed by the unsigned byte value; kInvalid for every byte
// that is not part of the alphabet.
struct DecodeTable {
    uint8_t values[256];
    constexpr DecodeTable() : values() {
        for (auto& v : values) v = kInvalid;
        for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kEncodeTable[i])] = static_cast<uint8_t>(i);
    }
};
constexpr DecodeTable kDecodeTable;

// Input bytes per line when lines are separated (64 characters).
constexpr size_t kBytesPerLine = 48;

} // namespace

extern "C" char* Vun_NewBase64Encode(const void* buffer, size_t length, int separateLines, size_t* outputLength) {
    if (outputLength) *outputLength = 0;
    if (!buffer) length = 0;

    // Groups of three input bytes; four characters each, plus room for the
    // separators (at most one CR LF per 16 groups), made odd for the terminator.
    const size_t groups = length / 3 + (length % 3 != 0 ? 1 : 0);
    if (groups > (SIZE_MAX - 1) / 5) return nullptr;
    size_t capacity = 4 * groups;
    if (separateLines) capacity += groups / 8;
    capacity |= 1;

    char* out = static_cast<char*>(std::malloc(capacity));
    if (!out) return nullptr;

    const auto* in = static_cast<const uint8_t*>(buffer);
    const size_t lineLength = separateLines ? kBytesPerLine : length;
    size_t i = 0;
    size_t j = 0;
    while (i < length) {
        size_t lineEnd = i + lineLength;
        if (lineEnd > length || lineLength == 0) lineEnd = length;
        // Complete groups of three bytes on this line.
        while (i + 3 <= lineEnd) {
            const uint8_t b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
            out[j++] = kEncodeTable[b0 >> 2];
            out[j++] = kEncodeTable[((b0 & 0x03) << 4) | (b1 >> 4)];
            out[j++] = kEncodeTable[((b1 & 0x0F) << 2) | (b2 >> 6)];
            out[j++] = kEncodeTable[b2 & 0x3F];
            i += 3;
        }
        if (lineEnd < length) {
            out[j++] = '\r';
            out[j++] = '\n';
        } else {
            break;
        }
    }

    // A final partial group of one or two bytes.
    const size_t rest = length - i;
    if (rest == 2) {
        const uint8_t b0 = in[i], b1 = in[i + 1];
        out[j++] = kEncodeTable[b0 >> 2];
        out[j++] = kEncodeTable[((b0 & 0x03) << 4) | (b1 >> 4)];
        out[j++] = kEncodeTable[(b1 & 0x0F) << 2];
        out[j++] = '=';
    } else if (rest == 1) {
        const uint8_t b0 = in[i];
        out[j++] = kEncodeTable[b0 >> 2];
        out[j++] = kEncodeTable[(b0 & 0x03) << 4];
        out[j++] = '=';
        out[j++] = '=';
    }
    out[j] = '\0';
    if (outputLength) *outputLength = j;
    return out;
}

extern "C" void* Vun_NewBase64Decode(const char* text, size_t length, size_t* outputLength) {
    if (outputLength) *outputLength = 0;
    if (!text) length = 0;
    else if (length == static_cast<size_t>(-1)) length = std::strlen(text);

    if (length > SIZE_MAX - 3) return nullptr;
    const size_t capacity = (length + 3) / 4 * 3;
    // Always hand back a real buffer, also for empty input, so that NULL
    // means only that the allocation failed.
    auto* out = static_cast<uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
    if (!out) return nullptr;

    const auto* in = reinterpret_cast<const uint8_t*>(text);
    uint8_t group[4];
    size_t count = 0;
    size_t j = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t value = kDecodeTable.values[in[i]];
        if (value == kInvalid) continue;
        group[count++] = value;
        if (count == 4) {
            out[j++] = static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4));
            out[j++] = static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2));
            out[j++] = static_cast<uint8_t>((group[2] << 6) | group[3]);
            count = 0;
        }
    }
    // A partial group of three values gives two bytes, of two values one byte;
    // a single value carries too few bits for a byte.
    if (count >= 2) out[j++] = static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4));
    if (count == 3) out[j++] = static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2));

    if (outputLength) *outputLength = j;
    return out;
}
