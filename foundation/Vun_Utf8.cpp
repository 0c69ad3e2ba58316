/*
 * Decodes and encodes UTF-8, steps through text by character, and maps, classifies and measures
 * code points by table. Decode reports failure as length 0, which CharLength turns into a step of
 * one byte, so the counting and offset loops advance even over malformed input. ToLower and
 * ToUpper read one case table in opposite directions, and IsUpper, IsLower and IsAlpha build on
 * their results. The range tables must stay sorted and free of overlaps, because InRanges searches
 * them by halving.
 */
#include "Vun_Utf8.h"

#include <iterator>

namespace Vun {

namespace {

// Both ends are inclusive; a single character has fFirst equal to fLast.
struct CodeRange {
    uint32_t fFirst;
    uint32_t fLast;
};

template <size_t N>
bool InRanges(const CodeRange (&ranges)[N], uint32_t code) {
    // The tables are sorted and small: a binary search keeps the per-character
    // cost flat however many rows a table grows.
    size_t low = 0;
    // The search covers low up to but not including high. For 0x0665 in kOtherDigits, mid goes 2,
    // 1, 0 and the first row matches.
    size_t high = N;
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (code < ranges[mid].fFirst) {
            high = mid;
        } else if (code > ranges[mid].fLast) {
            low = mid + 1;
        } else {
            return true;
        }
    }
    return false;
}

// Upper-case letters and how far their lower-case partners lie: every step-th
// code point from fFirst to fLast maps to itself plus fDelta. The same rows,
// read backwards, give the upper-case mapping.
struct CaseRange {
    uint32_t fFirst;
    uint32_t fLast;
    // A step of 2 suits alphabets where upper and lower case alternate: only codes at an even
    // distance from fFirst are upper case, and each partner is the next code.
    uint32_t fStep;
    // Signed, because a partner can lie lower: 0x0178 - 121 is 0x00FF.
    int32_t fDelta;
};

// Searched from the top, so the first matching row wins. The gap at 0x03A2 matters: the final
// sigma 0x03C2 minus 32 lands there, matches no row and is left to kUpperOnly.
const CaseRange kCaseRanges[] = {
    {0x0041, 0x005A, 1, 32},     // Basic Latin
    {0x00C0, 0x00D6, 1, 32},     // Latin-1
    {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1},      // Latin Extended-A
    {0x0132, 0x0136, 2, 1},
    {0x0139, 0x0147, 2, 1},
    {0x014A, 0x0176, 2, 1},
    {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},
    {0x01CD, 0x01DB, 2, 1},      // Latin Extended-B, the regular runs
    {0x01DE, 0x01EE, 2, 1},
    {0x01F8, 0x021E, 2, 1},
    {0x0222, 0x0232, 2, 1},
    {0x0386, 0x0386, 1, 38},     // Greek
    {0x0388, 0x038A, 1, 37},
    {0x038C, 0x038C, 1, 64},
    {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32},
    {0x03A3, 0x03AB, 1, 32},
    {0x03D8, 0x03EE, 2, 1},
    {0x0400, 0x040F, 1, 80},     // Cyrillic
    {0x0410, 0x042F, 1, 32},
    {0x0460, 0x0480, 2, 1},
    {0x048A, 0x04BE, 2, 1},
    {0x04C0, 0x04C0, 1, 15},
    {0x04C1, 0x04CD, 2, 1},
    {0x04D0, 0x052E, 2, 1},
    {0x0531, 0x0556, 1, 48},     // Armenian
    {0x10A0, 0x10C5, 1, 7264},   // Georgian
    {0x1E00, 0x1E94, 2, 1},      // Latin Extended Additional
    {0x1EA0, 0x1EFE, 2, 1},
    {0x2160, 0x216F, 1, 16},     // Roman numerals
    {0x24B6, 0x24CF, 1, 26},     // circled letters
    {0x2C00, 0x2C2F, 1, 48},     // Glagolitic
    {0xFF21, 0xFF3A, 1, 32},     // full-width Latin
    {0x10400, 0x10427, 1, 40},   // Deseret
};

// One-way mapping from fFrom to fTo, used after no row of kCaseRanges has matched.
struct CasePair {
    uint32_t fFrom;
    uint32_t fTo;
};

// Mappings that do not go back: the dotless i, the long s, the micro sign and
// the final sigma all have an upper case whose lower case is another letter.
const CasePair kUpperOnly[] = {
    {0x00B5, 0x039C},
    {0x0131, 0x0049},
    {0x017F, 0x0053},
    {0x03C2, 0x03A3},
};
// 0x0130 lowers to the plain letter 0x69, whose upper case is 0x49, so a two-way row would be
// wrong.
const CasePair kLowerOnly[] = {
    {0x0130, 0x0069},
};

// Lower-case letters without a simple upper case.
const CodeRange kCaselessLower[] = {
    {0x00DF, 0x00DF}, {0x0138, 0x0138}, {0x0149, 0x0149}, {0x0390, 0x0390}, {0x03B0, 0x03B0},
};

// Letters of scripts without case (and the Latin-1 ordinal indicators).
const CodeRange kOtherLetters[] = {
    {0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x05D0, 0x05EA}, {0x0620, 0x064A}, {0x0904, 0x0939},
    {0x0E01, 0x0E30}, {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0x20000, 0x2FFFD},
};

// ASCII digits are missing because IsDigit compares them directly. Each row spans exactly ten
// digits.
const CodeRange kOtherDigits[] = {
    {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x0966, 0x096F}, {0xFF10, 0xFF19},
};

// 0x0085 is also a control character for IsControl, so it counts as both.
const CodeRange kOtherSpaces[] = {
    {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// The gaps at 0x00AA, 0x00B5 and 0x00BA leave out characters that IsAlpha treats as letters.
const CodeRange kOtherPunctuation[] = {
    {0x00A1, 0x00A9}, {0x00AB, 0x00B1}, {0x00B4, 0x00B4}, {0x00B6, 0x00B8}, {0x00BB, 0x00BB},
    {0x00BF, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7}, {0x2010, 0x2027}, {0x2030, 0x205E},
    {0x3001, 0x3003}, {0x3008, 0x3011}, {0x3014, 0x301F}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65},
};

// Marks drawn over the character before them, and invisible format
// characters: no column of their own.
const CodeRange kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters, and the emoji drawn two columns
// wide.
const CodeRange kWide[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0},
    {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F},
    {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5},
    {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728},
    {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    {0x2E80, 0x303E}, {0x3041, 0x3247}, {0x3250, 0x4DBF}, {0x4E00, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// East Asian ambiguous characters: one column in Western text, two in East
// Asian text.
const CodeRange kAmbiguous[] = {
    {0x00A1, 0x00A1}, {0x00A4, 0x00A4}, {0x00A7, 0x00A8}, {0x00AA, 0x00AA}, {0x00AD, 0x00AE},
    {0x00B0, 0x00B4}, {0x00B6, 0x00BA}, {0x00BC, 0x00BF}, {0x00C6, 0x00C6}, {0x00D0, 0x00D0},
    {0x00D7, 0x00D8}, {0x00DE, 0x00E1}, {0x00E6, 0x00E6}, {0x00E8, 0x00EA}, {0x00EC, 0x00ED},
    {0x00F0, 0x00F0}, {0x00F2, 0x00F3}, {0x00F7, 0x00FA}, {0x00FC, 0x00FC}, {0x00FE, 0x00FE},
    {0x0391, 0x03A9}, {0x03B1, 0x03C9}, {0x0401, 0x0401}, {0x0410, 0x044F}, {0x0451, 0x0451},
    {0x2010, 0x2010}, {0x2013, 0x2016}, {0x2018, 0x2019}, {0x201C, 0x201D}, {0x2020, 0x2022},
    {0x2024, 0x2027}, {0x2030, 0x2030}, {0x2032, 0x2033}, {0x2035, 0x2035}, {0x203B, 0x203B},
    {0x203E, 0x203E}, {0x20AC, 0x20AC}, {0x2103, 0x2103}, {0x2116, 0x2116}, {0x2121, 0x2122},
    {0x2160, 0x216B}, {0x2170, 0x2179}, {0x2190, 0x2199}, {0x21D2, 0x21D2}, {0x21D4, 0x21D4},
    {0x2460, 0x24E9}, {0x2500, 0x254B}, {0x2550, 0x2573}, {0x2580, 0x258F}, {0x25A0, 0x25A1},
    {0x25B2, 0x25B3}, {0x25BC, 0x25BD}, {0x25C6, 0x25C8}, {0x25CB, 0x25CB}, {0x25CE, 0x25D1},
    {0x2605, 0x2606}, {0x2640, 0x2640}, {0x2642, 0x2642}, {0x2660, 0x2661}, {0x2663, 0x2665},
    {0x2667, 0x266A}, {0x266C, 0x266D}, {0x266F, 0x266F}, {0xE000, 0xF8FF}, {0xFFFD, 0xFFFD},
};

// Returns code itself when there is no pair. IsUpper and IsLower depend on this, since they take
// an unchanged result to mean that no mapping exists.
uint32_t LookUpPair(const CasePair* pairs, size_t count, uint32_t code) {
    for (size_t i = 0; i < count; ++i) {
        if (pairs[i].fFrom == code) {
            return pairs[i].fTo;
        }
    }
    return code;
}

} // namespace

// Reads one character at p and returns its length in bytes, or 0 with code left untouched when the
// bytes are malformed. p must be below end, since the lead byte is read without a check. Lax mode
// also accepts five- and six-byte forms, surrogates and values above kMaxUnicode, but still
// refuses overlong forms.
size_t Utf8::Decode(const unsigned char* p, const unsigned char* end, uint32_t& code, bool lax) {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    size_t length;
    uint32_t value;
    uint32_t smallest;
    // 0x80 to 0xBF are continuation bytes and cannot start a character.
    if (lead < 0xC0) {
        return 0;
    } else if (lead < 0xE0) {
        // smallest is the lowest value that needs this length; it is compared once all the bits
        // are gathered.
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead < 0xF0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead < 0xF8) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else if (lead < 0xFC) {
        length = 5, value = lead & 0x03, smallest = 0x200000;
    } else if (lead < 0xFE) {
        length = 6, value = lead & 0x01, smallest = 0x4000000;
    } else {
        return 0;
    }
    // The length is checked against the bytes left before any continuation byte is read.
    if ((!lax && length > 4) || static_cast<size_t>(end - p) < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i])) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Overlong: C0 80 would give 0, which is below 0x80 and belongs in one byte.
    if (value < smallest) {
        return 0;
    }
    if (!lax && (value > kMaxUnicode || (value >= 0xD800 && value <= 0xDFFF))) {
        return 0;
    }
    code = value;
    return length;
}

size_t Utf8::CharLength(const unsigned char* p, const unsigned char* end) {
    uint32_t code;
    const size_t length = Decode(p, end, code);
    // A malformed byte counts as one character. A lone E2 82 at the end of the text is therefore
    // two characters.
    return length ? length : 1;
}

size_t Utf8::CountChars(const unsigned char* s, const unsigned char* end) {
    size_t count = 0;
    for (const unsigned char* p = s; p < end; p += CharLength(p, end)) {
        ++count;
    }
    return count;
}

// index counts from 1, and both 0 and 1 give offset 0. In the bytes 61 C3 A9 62, index 3 gives
// offset 3. An index past the last character gives the full length.
size_t Utf8::OffsetOfChar(const unsigned char* s, const unsigned char* end, size_t index) {
    const unsigned char* p = s;
    for (size_t n = 1; n < index && p < end; ++n) {
        p += CharLength(p, end);
    }
    return static_cast<size_t>(p - s);
}

// Writes no terminator; the caller must use the returned length.
size_t Utf8::Encode(uint32_t code, char out[kMaxEncodedLength]) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    const size_t length = code < 0x800 ? 2 : code < 0x10000 ? 3 : code < 0x200000 ? 4 : code < 0x4000000 ? 5 : 6;
    uint32_t rest = code;
    // Fills from the last byte backwards, six bits at a time, until rest holds just the bits that
    // belong in the lead byte.
    for (size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (rest & 0x3F));
        rest >>= 6;
    }
    // Sets as many top bits as there are bytes: for length 3, 0xFF00 >> 3 is 0x1FE0, and its low
    // byte 0xE0 is the lead marker.
    const unsigned marker = (0xFF00u >> length) & 0xFF;
    out[0] = static_cast<char>(marker | rest);
    return length;
}

uint32_t Utf8::ToLower(uint32_t code) {
    if (code < 0x80) {
        return (code >= 'A' && code <= 'Z') ? code + 32 : code;
    }
    for (const CaseRange& range : kCaseRanges) {
        // The remainder test skips the lower-case letters inside alternating rows: 0x0139 maps to
        // 0x013A, while 0x013A is at distance 1 and falls through unchanged.
        if (code >= range.fFirst && code <= range.fLast && (code - range.fFirst) % range.fStep == 0) {
            return static_cast<uint32_t>(static_cast<int32_t>(code) + range.fDelta);
        }
    }
    return LookUpPair(kLowerOnly, std::size(kLowerOnly), code);
}

uint32_t Utf8::ToUpper(uint32_t code) {
    if (code < 0x80) {
        return (code >= 'a' && code <= 'z') ? code - 32 : code;
    }
    for (const CaseRange& range : kCaseRanges) {
        // Undoes the delta to find the candidate upper-case letter. The 64-bit type keeps a result
        // below zero negative, where an unsigned one would wrap: 0x80 - 7264 must match no row.
        const int64_t upper = static_cast<int64_t>(code) - range.fDelta;
        if (upper >= range.fFirst && upper <= range.fLast && (upper - range.fFirst) % range.fStep == 0) {
            return static_cast<uint32_t>(upper);
        }
    }
    return LookUpPair(kUpperOnly, std::size(kUpperOnly), code);
}

bool Utf8::IsUpper(uint32_t code) {
    return ToLower(code) != code;
}

bool Utf8::IsLower(uint32_t code) {
    // Letters such as 0x00DF have no mapping in ToUpper, so the table has to name them as lower
    // case.
    return ToUpper(code) != code || InRanges(kCaselessLower, code);
}

bool Utf8::IsAlpha(uint32_t code) {
    if (code < 0x80) {
        // Setting bit 0x20 folds upper case onto lower case, so one range test serves both. '@'
        // becomes 0x60 and '[' becomes 0x7B, just outside 'a' to 'z'.
        return (code | 0x20) >= 'a' && (code | 0x20) <= 'z';
    }
    return IsUpper(code) || IsLower(code) || InRanges(kOtherLetters, code);
}

bool Utf8::IsControl(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

bool Utf8::IsDigit(uint32_t code) {
    return (code >= '0' && code <= '9') || (code >= 0x80 && InRanges(kOtherDigits, code));
}

bool Utf8::IsXDigit(uint32_t code) {
    return (code >= '0' && code <= '9') || ((code | 0x20) >= 'a' && (code | 0x20) <= 'f');
}

bool Utf8::IsSpace(uint32_t code) {
    if (code < 0x80) {
        // '\t' to '\r' are the five codes 0x09 to 0x0D.
        return code == ' ' || (code >= '\t' && code <= '\r');
    }
    return InRanges(kOtherSpaces, code);
}

bool Utf8::IsPunct(uint32_t code) {
    if (code < 0x80) {
        // Takes what is left of printable ASCII, so symbols such as '+' count as punctuation too.
        return code > 0x20 && code < 0x7F && !IsAlnum(code);
    }
    return InRanges(kOtherPunctuation, code);
}

bool Utf8::IsGraph(uint32_t code) {
    // Decided by exclusion, so a code point that no table lists still counts as graphic.
    return !IsControl(code) && !IsSpace(code) && code <= kMaxUnicode;
}

// Returns the number of columns a character takes. Control characters are tested first and give
// unprintableWidth, whatever value the caller chose.
int Utf8::Width(uint32_t code, bool ambiguousIsDouble, int unprintableWidth) {
    if (IsControl(code)) {
        return unprintableWidth;
    }
    // The zero-width table starts at 0x0300 and the wide one at 0x1100, so below 0x300 only the
    // ambiguous table matters, and its first row is 0xA1.
    if (code < 0x300) {
        return (ambiguousIsDouble && code >= 0xA1 && InRanges(kAmbiguous, code)) ? 2 : 1;
    }
    // Must come before the wide test, because the tables overlap: 0x3099 lies inside the wide row
    // 0x3041 to 0x3247 but takes no column.
    if (InRanges(kZeroWidth, code)) {
        return 0;
    }
    if (InRanges(kWide, code)) {
        return 2;
    }
    // 0x0391 takes two columns when ambiguousIsDouble is set and one otherwise.
    return (ambiguousIsDouble && InRanges(kAmbiguous, code)) ? 2 : 1;
}

} // namespace Vun
