// UTF-8 decoding, encoding, case mapping and widths. The decoder's inputs sit
// in heap blocks of exactly their size, so a read past the end is caught by
// the address sanitizer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "Vun_Utf8.h"

namespace {

using Vun::Utf8;

// Bytes copied into a block that ends where they end.
class ExactBytes {
public:
    // The string's terminating NUL is not copied, so an overread cannot land on it unnoticed. An
    // empty string still gets a one-byte block, but fSize stays 0 and Begin() equals End().
    explicit ExactBytes(const std::string& bytes)
        : fSize(bytes.size()), fData(new unsigned char[bytes.size() ? bytes.size() : 1]) {
        memcpy(fData.get(), bytes.data(), bytes.size());
    }
    // Both pointers die with this object, so callers keep it in a named local while they use them.
    const unsigned char* Begin() const { return fData.get(); }
    const unsigned char* End() const { return fData.get() + fSize; }

private:
    size_t fSize;
    std::unique_ptr<unsigned char[]> fData;
};

struct DecodeCase {
    const char* fName;
    // A std::string, because the "nul" row is one zero byte, which a C string would show as empty.
    std::string fBytes;
    size_t fStrictLength; // 0: invalid
    size_t fLaxLength;
    // Compared only where the expected length is not 0.
    uint32_t fCode;
};

TEST(Utf8Decode, ValidFormsAndEveryKindOfInvalidSequence) {
    // Lax mode additionally takes surrogates, values above 0x10FFFF and the five and six byte
    // forms; truncated, stray and overlong input is refused in both modes. E4 B8 AD carries the
    // bits 4, 0x38 and 0x2D, so 0x4000 + 0xE00 + 0x2D = 0x4E2D. C0 AF is overlong because its
    // value, 0x2F, fits in one byte.
    const DecodeCase cases[] = {
        {"ascii", "A", 1, 1, 0x41},
        {"nul", std::string(1, '\0'), 1, 1, 0},
        {"two bytes", "\xC3\xA9", 2, 2, 0xE9},
        {"three bytes", "\xE4\xB8\xAD", 3, 3, 0x4E2D},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 4, 0x1F600},
        {"largest code point", "\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
        {"lone continuation", "\x80", 0, 0, 0},
        {"last continuation", "\xBF", 0, 0, 0},
        {"truncated two", "\xC3", 0, 0, 0},
        {"truncated three", "\xE4\xB8", 0, 0, 0},
        {"truncated four", "\xF0\x9F\x98", 0, 0, 0},
        {"truncated six", "\xFD\xBF\xBF", 0, 0, 0},
        {"bad continuation", "\xC3(", 0, 0, 0},
        {"overlong two", "\xC0\xAF", 0, 0, 0},
        {"overlong two C1", "\xC1\xBF", 0, 0, 0},
        {"overlong three", "\xE0\x80\xAF", 0, 0, 0},
        {"overlong four", "\xF0\x80\x80\xAF", 0, 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 3, 0xD800},
        {"last surrogate", "\xED\xBF\xBF", 0, 3, 0xDFFF},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 4, 0x110000},
        {"five bytes", "\xF8\x88\x80\x80\x80", 0, 5, 0x200000},
        {"six bytes", "\xFD\xBF\xBF\xBF\xBF\xBF", 0, 6, 0x7FFFFFFF},
        {"byte FE", "\xFE", 0, 0, 0},
        {"byte FF", "\xFF\x80", 0, 0, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.fName);
        const ExactBytes bytes(c.fBytes);
        for (bool lax : {false, true}) {
            // No row expects this marker value, so finding it afterwards proves that a refused
            // sequence leaves the output argument untouched.
            uint32_t code = 0xABCDEF;
            const size_t length = Utf8::Decode(bytes.Begin(), bytes.End(), code, lax);
            const size_t expected = lax ? c.fLaxLength : c.fStrictLength;
            EXPECT_EQ(expected, length) << (lax ? "lax" : "strict");
            EXPECT_EQ(expected ? c.fCode : 0xABCDEFu, code) << (lax ? "lax" : "strict");
        }
        // CharLength follows the strict rules but answers 1 for an invalid sequence, so a loop
        // stepping by it still moves on: the surrogate ED A0 80 is stepped over one byte at a
        // time.
        EXPECT_EQ(c.fStrictLength ? c.fStrictLength : 1, Utf8::CharLength(bytes.Begin(), bytes.End()));
    }
}

// Character positions count from 1 and offsets are in bytes: in the first row the third character
// starts at 3, after one byte for h and two for the next letter. A position past the last
// character gives the byte length, which is 0 for empty text.
TEST(Utf8Decode, CountsAndOffsetsStayInsideInvalidText) {
    struct {
        const char* fBytes;
        size_t fChars;
        size_t fOffsetOfThird;
    } const cases[] = {
        {"h\xC3\xA9llo", 5, 3},
        {"ab\xE4\xB8", 4, 2},          // truncated at the end: two stray bytes
        {"a\x80\x80" "b", 4, 2},
        {"\xF0\x9F\x98\x80\xF0\x9F", 3, 5},
        {"\xED\xA0\x80", 3, 2},        // a surrogate is three stray bytes
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fBytes);
        const ExactBytes bytes(c.fBytes);
        EXPECT_EQ(c.fChars, Utf8::CountChars(bytes.Begin(), bytes.End()));
        EXPECT_EQ(c.fOffsetOfThird, Utf8::OffsetOfChar(bytes.Begin(), bytes.End(), 3));
        EXPECT_EQ(strlen(c.fBytes), Utf8::OffsetOfChar(bytes.Begin(), bytes.End(), 1000));
    }
}

TEST(Utf8Encode, EachLengthAtItsBoundariesDecodesBack) {
    // The rows sit on both sides of each length change: 0x7FF is the last value that fits two
    // bytes, 0x800 the first that needs three. The encoder is expected to go on past Unicode's
    // limit, up to 31 bits in six bytes.
    const struct {
        uint32_t fCode;
        size_t fLength;
    } cases[] = {
        {0, 1}, {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4},
        {0x10FFFF, 4}, {0x1FFFFF, 4}, {0x200000, 5}, {0x3FFFFFF, 5}, {0x4000000, 6}, {0x7FFFFFFF, 6},
    };
    for (const auto& c : cases) {
        char buffer[Utf8::kMaxEncodedLength];
        const size_t length = Utf8::Encode(c.fCode, buffer);
        EXPECT_EQ(c.fLength, length) << std::hex << c.fCode;
        // The length is passed explicitly since code 0 encodes as a NUL byte.
        const ExactBytes bytes(std::string(buffer, length));
        uint32_t code = 0;
        // Decoding has to be lax here, as strict mode refuses the rows above 0x10FFFF.
        EXPECT_EQ(length, Utf8::Decode(bytes.Begin(), bytes.End(), code, true)) << std::hex << c.fCode;
        EXPECT_EQ(c.fCode, code);
    }
    // A round trip alone would miss an error shared by encoder and decoder, so one result is
    // checked byte by byte: 0xE9 splits into 3 and 0x29, giving C3 and A9.
    char buffer[Utf8::kMaxEncodedLength];
    ASSERT_EQ(2u, Utf8::Encode(0xE9, buffer));
    EXPECT_EQ("\xC3\xA9", std::string(buffer, 2));
}

// The distance between the cases varies by script: 0x20 for 'A', 0x50 for 0x401, 1 for 0x100, and
// 0x178 even lies above its lower case 0xFF. Mapping a letter to the case it already has must
// change nothing.
TEST(Utf8Case, PairsOfEachScriptMapBothWays) {
    const struct {
        uint32_t fUpper;
        uint32_t fLower;
    } pairs[] = {
        {'A', 'a'}, {'Z', 'z'}, {0xC0, 0xE0}, {0xDE, 0xFE}, {0x100, 0x101}, {0x132, 0x133},
        {0x139, 0x13A}, {0x14A, 0x14B}, {0x178, 0xFF}, {0x17D, 0x17E}, {0x1CD, 0x1CE},
        {0x386, 0x3AC}, {0x38F, 0x3CE}, {0x391, 0x3B1}, {0x3A3, 0x3C3}, {0x3A9, 0x3C9},
        {0x401, 0x451}, {0x410, 0x430}, {0x42F, 0x44F}, {0x460, 0x461}, {0x4C0, 0x4CF},
        {0x4D0, 0x4D1}, {0x531, 0x561}, {0x1EA0, 0x1EA1}, {0xFF21, 0xFF41}, {0x10400, 0x10428},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(pair.fLower, Utf8::ToLower(pair.fUpper)) << std::hex << pair.fUpper;
        EXPECT_EQ(pair.fUpper, Utf8::ToUpper(pair.fLower)) << std::hex << pair.fLower;
        EXPECT_TRUE(Utf8::IsUpper(pair.fUpper) && Utf8::IsLower(pair.fLower)) << std::hex << pair.fUpper;
        EXPECT_EQ(pair.fUpper, Utf8::ToUpper(pair.fUpper));
        EXPECT_EQ(pair.fLower, Utf8::ToLower(pair.fLower));
    }
    // One-way mappings, and characters without case.
    EXPECT_EQ(0x3A3u, Utf8::ToUpper(0x3C2));   // final sigma
    EXPECT_EQ(0x49u, Utf8::ToUpper(0x131));    // dotless i
    EXPECT_EQ(0x69u, Utf8::ToLower(0x130));    // dotted capital I
    EXPECT_EQ(0x39Cu, Utf8::ToUpper(0xB5));    // micro sign
    // 0xD7 and 0xF7 are the multiplication and division signs; they lie 0x20 apart among the
    // Latin-1 letters, so a mapping by plain range would wrongly pair them.
    for (uint32_t code : {0xDFu, 0xD7u, 0xF7u, 0x4E2Du, 0x31u, 0x1F600u}) {
        EXPECT_EQ(code, Utf8::ToUpper(code)) << std::hex << code;
        EXPECT_EQ(code, Utf8::ToLower(code)) << std::hex << code;
    }
    // Lower case although ToUpper returns it unchanged, so IsLower cannot be derived from ToUpper
    // alone.
    EXPECT_TRUE(Utf8::IsLower(0xDF));
}

TEST(Utf8Case, NoRowOfTheTableOverlapsAnother) {
    // Every mapping goes back to where it came from, apart from the one-way
    // letters, so no two rows of the range table claim the same letter.
    const uint32_t upperOnly[] = {0xB5, 0x131, 0x17F, 0x3C2};
    for (uint32_t code = 0; code < 0x20000; ++code) {
        const uint32_t lower = Utf8::ToLower(code);
        // 0x130 is left out because it lowers to 0x69, whose capital is 0x49.
        if (lower != code && code != 0x130) {
            EXPECT_EQ(code, Utf8::ToUpper(lower)) << std::hex << code;
        }
        const uint32_t upper = Utf8::ToUpper(code);
        if (upper != code && std::find(std::begin(upperOnly), std::end(upperOnly), code) == std::end(upperOnly)) {
            EXPECT_EQ(code, Utf8::ToLower(upper)) << std::hex << code;
        }
    }
}

TEST(Utf8Classes, LettersSpacesDigitsAndPunctuationBeyondAscii) {
    EXPECT_TRUE(Utf8::IsAlpha(0xE9) && Utf8::IsAlpha(0x4E2D) && Utf8::IsAlpha(0x3B1) && Utf8::IsAlpha(0x5D0));
    EXPECT_FALSE(Utf8::IsAlpha(0xD7) || Utf8::IsAlpha('1') || Utf8::IsAlpha(0x3000));
    EXPECT_TRUE(Utf8::IsSpace(0xA0) && Utf8::IsSpace(0x3000) && Utf8::IsSpace('\t'));
    EXPECT_FALSE(Utf8::IsSpace(0xE9));
    EXPECT_TRUE(Utf8::IsDigit('7') && Utf8::IsDigit(0xFF17));
    // Superscript two is not accepted as a digit, unlike the fullwidth seven above.
    EXPECT_FALSE(Utf8::IsDigit(0xB2));
    EXPECT_TRUE(Utf8::IsPunct(0xBF) && Utf8::IsPunct(0x3002) && Utf8::IsPunct(0x2014) && Utf8::IsPunct('!'));
    EXPECT_FALSE(Utf8::IsPunct(0xE9) || Utf8::IsPunct(' '));
    EXPECT_TRUE(Utf8::IsControl(0x85) && Utf8::IsControl(0x7F));
    EXPECT_TRUE(Utf8::IsXDigit('f') && !Utf8::IsXDigit('g'));
}

// The flag changes only ambiguous characters, and neighbours may differ: 0xE9 widens to two
// columns while 0x101 stays at one. 0x303F is narrow although it lies among wide CJK symbols.
TEST(Utf8Width, NarrowWideCombiningAmbiguousAndControls) {
    const struct {
        uint32_t fCode;
        int fNarrow; // ambiguous as one column
        int fDouble; // ambiguous as two
    } cases[] = {
        {'a', 1, 1}, {0xE9, 1, 2}, {0x101, 1, 1}, {0x4E2D, 2, 2}, {0xAC00, 2, 2}, {0x3000, 2, 2}, {0xFF21, 2, 2},
        {0x1F600, 2, 2}, {0x20000, 2, 2}, {0x301, 0, 0}, {0x200B, 0, 0}, {0xFE0F, 0, 0},
        {0x3B1, 1, 2}, {0x436, 1, 2}, {0xB0, 1, 2}, {0x2500, 1, 2}, {0x303F, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.fNarrow, Utf8::Width(c.fCode, false, 0)) << std::hex << c.fCode;
        EXPECT_EQ(c.fDouble, Utf8::Width(c.fCode, true, 0)) << std::hex << c.fCode;
    }
    EXPECT_EQ(0, Utf8::Width('\n', false, 0));
    // The last argument is the width returned for control characters, so 3 comes straight back.
    EXPECT_EQ(3, Utf8::Width(0x9B, false, 3));
}

} // namespace
