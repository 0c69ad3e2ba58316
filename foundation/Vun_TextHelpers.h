// Text helpers of the platform layer over standard strings and byte buffers:
// text of unknown encoding made readable, and Base64 conversion of buffers.
#ifndef Vun_TextHelpers_H
#define Vun_TextHelpers_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text from an engine C string whose encoding is not known, as UTF-8: a null
// pointer gives "", valid UTF-8 is taken as it is, anything else is read as
// Mac OS Roman (which assigns a character to every byte).
std::string Vun_StringWithExternalString(const char* text);

// Decodes Base64 text (characters outside the alphabet are skipped).
std::vector<uint8_t> Vun_DataFromBase64String(std::string_view text);

// Encodes bytes as Base64 with CR LF line separation every 64 characters.
std::string Vun_Base64EncodedString(const void* data, size_t length);
inline std::string Vun_Base64EncodedString(const std::vector<uint8_t>& data) {
    return Vun_Base64EncodedString(data.data(), data.size());
}

namespace Vun {
// True when the bytes form well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUTF8(std::string_view text);
// Appends the UTF-8 form of a code point (up to U+10FFFF).
void AppendUTF8(std::string& out, uint32_t code);
} // namespace Vun

#endif // Vun_TextHelpers_H
