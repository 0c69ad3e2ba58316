/*
 * Turns C strings of unknown encoding into UTF-8 and wraps the C-style Base64 routines in standard
 * containers. Incoming text is first tested with IsValidUTF8; only when that fails is each byte
 * mapped through the Mac OS Roman table and encoded again. The Base64 functions receive a heap
 * buffer and its length, copy it into a vector or string, and let a unique_ptr release the buffer
 * with free.
 */
#include "Vun_TextHelpers.h"

#include "Vun_Base64.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Unicode code points of the Mac OS Roman bytes 0x80 to 0xFF (0xDB is the
// euro sign, 0xF0 the private-use character U+F8FF).
constexpr uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Stops at three bytes, which covers code points up to 0xFFFF and so every entry of the 16-bit
// table. The public function of the same name adds the four-byte form.
void AppendUTF8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string MacRomanToUTF8(std::string_view bytes) {
    std::string out;
    // Two bytes per character is a first estimate; characters that need three make the string grow
    // further.
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // Bytes below 0x80 are ASCII and keep their value. The euro byte 0xDB reads entry 0x5B,
        // gets 0x20AC and is written as E2 82 AC.
        AppendUTF8(out, c < 0x80 ? c : kMacRomanHigh[c - 0x80]);
    }
    return out;
}

} // namespace

void Vun::AppendUTF8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool Vun::IsValidUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) { ++i; continue; }
        size_t extra;
        uint32_t cp;
        // C0 and C1 could only start overlong forms, and F5 and above only values past U+10FFFF,
        // so these leads are refused at once.
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return false;
        // The lead and its extra bytes must all fit: with one byte left and extra = 1, 1 <= 1
        // rejects the cut-off sequence before s[i + 1] is read.
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return false; // overlong
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;                              // surrogate
        // Lead F4 can still go too far: F4 90 80 80 decodes to 0x110000.
        if (cp > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

std::string Vun_StringWithExternalString(const char* text) {
    if (!text) return std::string();
    const std::string_view bytes(text);
    // Text with a single malformed byte is read as Mac OS Roman from start to end; the two
    // readings are not mixed.
    if (Vun::IsValidUTF8(bytes)) return std::string(bytes);
    // Every byte has a Mac OS Roman reading, so this always succeeds and no
    // further fallback is needed.
    return MacRomanToUTF8(bytes);
}

std::vector<uint8_t> Vun_DataFromBase64String(std::string_view text) {
    size_t length = 0;
    // The owner is set up before the vector is built, so the buffer is freed even if that
    // allocation throws.
    std::unique_ptr<void, decltype(&std::free)> bytes(
        Vun_NewBase64Decode(text.data(), text.size(), &length), &std::free);
    // A null buffer gives an empty vector, which the caller cannot tell from input that decodes to
    // no bytes.
    if (!bytes) return {};
    const auto* p = static_cast<const uint8_t*>(bytes.get());
    return std::vector<uint8_t>(p, p + length);
}

std::string Vun_Base64EncodedString(const void* data, size_t length) {
    size_t outLength = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        Vun_NewBase64Encode(data, length, 1, &outLength), &std::free);
    if (!text) return std::string();
    // The size comes from outLength, so the text is not scanned for a terminator.
    return std::string(text.get(), outLength);
}
