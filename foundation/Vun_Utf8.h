// UTF-8 text at the level of code points: bounded decoding and encoding, case
// mapping and character classes from compact range tables, and the display
// width of a code point. Nothing here reads the process locale, so a game
// sees the same results on every machine.
#ifndef Vun_Utf8_H
#define Vun_Utf8_H

#include <cstddef>
#include <cstdint>

namespace Vun {

class Utf8 {
public:
    // The largest code point a strict decode accepts, and the largest one that
    // an encode or a lax decode handles (the old six-byte form).
    static constexpr uint32_t kMaxUnicode = 0x10FFFF;
    static constexpr uint32_t kMaxLax = 0x7FFFFFFF;
    static constexpr size_t kMaxEncodedLength = 6;

    // Decodes the sequence that starts at p, never reading at or past end.
    // Returns its length and sets code, or returns 0 when the bytes there are
    // not a sequence: a continuation byte, a truncated or overlong sequence,
    // and in strict mode (lax false) also a surrogate, a value above
    // U+10FFFF or a five- or six-byte form. p must be before end.
    static size_t Decode(const unsigned char* p, const unsigned char* end, uint32_t& code,
                         bool lax = false);

    // The length of the character at p when each byte that does not start a
    // strict sequence counts as a character of its own (1 for such a byte).
    static size_t CharLength(const unsigned char* p, const unsigned char* end);

    static bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

    // The number of characters in [s, end), counted as CharLength counts.
    static size_t CountChars(const unsigned char* s, const unsigned char* end);

    // The byte offset in [s, end) where character number index (1 for the
    // first) starts; end - s for every index past the last character.
    static size_t OffsetOfChar(const unsigned char* s, const unsigned char* end, size_t index);

    // Writes the encoded form of code (at most kMaxLax) into out and returns
    // its length (1 to 6).
    static size_t Encode(uint32_t code, char out[kMaxEncodedLength]);

    // Simple one-to-one case mappings; a code point without one maps to
    // itself.
    static uint32_t ToUpper(uint32_t code);
    static uint32_t ToLower(uint32_t code);

    // Character classes of the pattern items %a %c %d %g %l %p %s %u %w %x.
    static bool IsAlpha(uint32_t code);
    static bool IsControl(uint32_t code);
    static bool IsDigit(uint32_t code);
    static bool IsGraph(uint32_t code);
    static bool IsLower(uint32_t code);
    static bool IsPunct(uint32_t code);
    static bool IsSpace(uint32_t code);
    static bool IsUpper(uint32_t code);
    static bool IsAlnum(uint32_t code) { return IsAlpha(code) || IsDigit(code); }
    static bool IsXDigit(uint32_t code);

    // Columns a terminal or a monospaced text gives the code point: 0 for
    // combining marks and invisible format characters, 2 for East Asian wide
    // and full-width characters, 1 or 2 for East Asian ambiguous ones as
    // ambiguousIsDouble says, 1 for the rest. Controls are unprintable:
    // they take unprintableWidth.
    static int Width(uint32_t code, bool ambiguousIsDouble, int unprintableWidth);
};

} // namespace Vun

#endif // Vun_Utf8_H
