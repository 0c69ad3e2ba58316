// Base64 encoding and decoding (standard alphabet, "=" padding, optional
// CR LF line separation every 64 characters). Exported with C linkage for the
// platform layer and for plugins.
#ifndef Vun_Base64_H
#define Vun_Base64_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Encodes length bytes of buffer. When separateLines is non-zero, every 48
// input bytes (64 characters) end a line and lines are joined by CR LF; there
// is no separator after the last line.
// Returns a NUL-terminated text from the C heap (release it with free()), or
// NULL when it cannot be allocated. outputLength, when given, receives the
// number of characters without the terminator.
char* Vun_NewBase64Encode(const void* buffer, size_t length, int separateLines, size_t* outputLength);

// Decodes length bytes of text; (size_t)-1 measures the text up to its NUL.
// Bytes outside the alphabet (padding, white space, line breaks, bytes 128 to
// 255) are skipped; malformed input is not reported.
// Returns a byte buffer from the C heap (release it with free()), not
// terminated, or NULL when it cannot be allocated. outputLength, when given,
// receives the number of bytes decoded.
void* Vun_NewBase64Decode(const char* text, size_t length, size_t* outputLength);

#ifdef __cplusplus
}
#endif

#endif // Vun_Base64_H
