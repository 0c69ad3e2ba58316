/*
 * Implements a Lua module of string functions over UTF-8 text, in one group that takes byte
 * positions and one that takes character positions. Arguments pass through IntegerArg and then
 * RelativePosition, which yield 1-based positions; the byte functions turn these into 0-based
 * offsets themselves, while the character functions count the text's characters first and mostly
 * let CharRange find the offsets. New text is gathered in a std::string and pushed with its
 * length, so zero bytes survive. Open puts the functions into a fresh table together with four
 * pattern functions implemented by LuaUtf8Pattern. The functions here keep no state between calls;
 * even the codes iterator gets its position back from Lua.
 */
#include "Vun_LuaLibUtf8.h"

#include "Vun_LuaUtf8Pattern.h"
#include "Vun_Utf8.h"

extern "C" {
#include "lauxlib.h"
}

#include <climits>
#include <string>
#include <vector>

namespace Vun {

namespace {

using Byte = unsigned char;

// Matches one character with its continuation bytes when used with the
// byte-level pattern functions; with this module's pattern functions its byte
// ranges compare a character's first byte (see Vun_LuaUtf8Pattern.h).
const char kCharPattern[] = "[\0-\x7F\xC2-\xFD][\x80-\xBF]*";

// A view into a string owned by Lua, with fEnd one past the last byte. It holds no reference, so
// the string must stay reachable, here by staying in its argument slot, for as long as the view is
// used.
struct Text {
    const Byte* fBegin;
    const Byte* fEnd;
    size_t Length() const { return static_cast<size_t>(fEnd - fBegin); }
};

// Raises a Lua error unless the argument is a string or a number. A number is converted to a
// string in its stack slot, so later uses of the same index see the string.
Text CheckText(lua_State* L, int arg) {
    size_t length;
    const char* s = luaL_checklstring(L, arg, &length);
    const Byte* begin = reinterpret_cast<const Byte*>(s);
    return Text{begin, begin + length};
}

void PushBytes(lua_State* L, const Byte* begin, const Byte* end) {
    lua_pushlstring(L, reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
}

void PushString(lua_State* L, const std::string& s) {
    lua_pushlstring(L, s.data(), s.size());
}

// The buffer has room for the longest encoding, and Encode's return value tells how many of its
// bytes to append. Callers must keep code within Utf8::kMaxLax.
void AppendCode(std::string& out, uint32_t code) {
    char buffer[Utf8::kMaxEncodedLength];
    out.append(buffer, Utf8::Encode(code, buffer));
}

void AppendBytes(std::string& out, const Byte* begin, const Byte* end) {
    out.append(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
}

// The position is a 0-based offset and must not be negative, as only the upper end is checked. The
// end of the text counts as no continuation byte, which is what stops the scanning loops in Offset
// and CodesStep.
bool IsContinuationAt(const Text& text, lua_Integer position) {
    return position < static_cast<lua_Integer>(text.Length()) && Utf8::IsContinuation(text.fBegin[position]);
}

// Characters first to last (1-based, already made relative) clamped to the
// text, as byte offsets; false when the range holds no character.
bool CharRange(const Text& text, lua_Integer first, lua_Integer last, size_t count, size_t& from, size_t& to) {
    // RelativePosition gives 0 for a position before the text, so a range such as 0 to 2 starts at
    // character 1 here. An empty text has count 0, which makes last 0 and the range empty.
    if (first < 1) {
        first = 1;
    }
    if (last > static_cast<lua_Integer>(count)) {
        last = static_cast<lua_Integer>(count);
    }
    if (first > last) {
        return false;
    }
    // The end is found by asking for the character after the last one, counted from the first. In
    // "aéb" with first and last both 2, from is 1, character 2 counted from there is "b" at offset
    // 2, and to becomes 3, so the range holds the two bytes of "é".
    from = Utf8::OffsetOfChar(text.fBegin, text.fEnd, static_cast<size_t>(first));
    to = from + Utf8::OffsetOfChar(text.fBegin + from, text.fEnd, static_cast<size_t>(last - first + 2));
    return true;
}

// --- Functions that count in bytes ---------------------------------------

int Len(lua_State* L) {
    const Text text = CheckText(L, 1);
    const lua_Integer length = static_cast<lua_Integer>(text.Length());
    lua_Integer first = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 2, 1), text.Length());
    lua_Integer last = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 3, -1), text.Length());
    const bool lax = lua_toboolean(L, 4);
    // The decrements inside the checks turn both positions into 0-based offsets, so the loop below
    // depends on them. A start one past the end is accepted: for an empty text first becomes 0 and
    // last -1, and the count is 0.
    luaL_argcheck(L, 1 <= first && --first <= length, 2, "initial position out of bounds");
    luaL_argcheck(L, --last < length, 3, "final position out of bounds");
    lua_Integer count = 0;
    while (first <= last) {
        uint32_t code;
        const size_t step = Utf8::Decode(text.fBegin + first, text.fEnd, code, lax);
        // Decoding may run past last up to the end of the text, so a character that merely starts
        // within the range is counted whole. On an invalid sequence the result is nil and the
        // 1-based position of its first byte.
        if (step == 0) {
            lua_pushnil(L);
            lua_pushinteger(L, first + 1);
            return 2;
        }
        first += static_cast<lua_Integer>(step);
        ++count;
    }
    lua_pushinteger(L, count);
    return 1;
}

// Joins the encodings of all arguments into one string; without arguments that is the empty
// string. The range check also rejects NaN, since both comparisons fail for it, and must come
// before the cast to uint32_t, which drops a fraction.
int Char(lua_State* L) {
    const int count = lua_gettop(L);
    std::string out;
    for (int arg = 1; arg <= count; ++arg) {
        const lua_Number code = luaL_checknumber(L, arg);
        luaL_argcheck(L, code >= 0 && code <= Utf8::kMaxLax, arg, "value out of range");
        AppendCode(out, static_cast<uint32_t>(code));
    }
    PushString(L, out);
    return 1;
}

int Codepoint(lua_State* L) {
    const Text text = CheckText(L, 1);
    const lua_Integer first = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 2, 1), text.Length());
    const lua_Integer last = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 3, first), text.Length());
    const bool lax = lua_toboolean(L, 4);
    luaL_argcheck(L, first >= 1, 2, "out of bounds");
    luaL_argcheck(L, last <= static_cast<lua_Integer>(text.Length()), 3, "out of bounds");
    if (first > last) {
        return 0;
    }
    // The number of bytes in the range is an upper bound for the number of code points, so one
    // stack reservation covers all the pushes below. The INT_MAX test comes first because
    // lua_checkstack takes an int.
    if (last - first >= INT_MAX || !lua_checkstack(L, static_cast<int>(last - first + 1))) {
        return luaL_error(L, "string slice too long");
    }
    int pushed = 0;
    // Only the start of a character has to lie before stop. Its remaining bytes are read up to the
    // end of the text, so a range ending on the first byte of "é" still yields the whole code
    // point.
    const Byte* stop = text.fBegin + last;
    for (const Byte* p = text.fBegin + first - 1; p < stop;) {
        uint32_t code;
        const size_t step = Utf8::Decode(p, text.fEnd, code, lax);
        if (step == 0) {
            return luaL_error(L, "invalid UTF-8 code");
        }
        lua_pushinteger(L, static_cast<lua_Integer>(code));
        ++pushed;
        p += step;
    }
    return pushed;
}

int Offset(lua_State* L) {
    const Text text = CheckText(L, 1);
    const lua_Integer length = static_cast<lua_Integer>(text.Length());
    // IntegerArg would accept a missing or nil count, so this call makes the argument mandatory.
    luaL_checknumber(L, 2);
    lua_Integer n = LuaLibUtf8::IntegerArg(L, 2, 0);
    // Without a start position, counting forward begins at the first byte and counting backward
    // just past the last one.
    lua_Integer position = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 3, n >= 0 ? 1 : length + 1),
                                                        text.Length());
    luaL_argcheck(L, 1 <= position && --position <= length, 3, "position out of bounds");
    // A count of 0 asks for the start of the character that contains the given byte, so this is
    // the one case in which the position may be a continuation byte.
    if (n == 0) {
        while (position > 0 && IsContinuationAt(text, position)) {
            --position;
        }
    } else {
        if (IsContinuationAt(text, position)) {
            return luaL_error(L, "initial position is a continuation byte");
        }
        if (n < 0) {
            // Each round steps back over continuation bytes to one character start. For "aé" and n
            // = -1 the offset goes from 3 over 2 to 1, n reaches 0, and the result is position 2.
            while (n < 0 && position > 0) {
                do {
                    --position;
                } while (position > 0 && IsContinuationAt(text, position));
                ++n;
            }
        } else {
            // The character at the start position is itself number 1, so one step fewer is needed.
            // For "éa" and n = 2 a single step moves the offset from 0 to 2, giving position 3; n
            // = 3 gives 4, one past the end.
            --n;
            while (n > 0 && position < length) {
                do {
                    ++position;
                } while (IsContinuationAt(text, position));
                --n;
            }
        }
    }
    // A count that is not used up means the text ran out of characters in that direction, which is
    // reported as nil.
    if (n == 0) {
        lua_pushinteger(L, position + 1);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

template <bool kLax>
int CodesStep(lua_State* L) {
    // One step of the generic for loop: argument 2 is the 1-based position returned by the
    // previous step, or 0 at the start. For "éa" a previous position of 1 becomes offset 0, moves
    // past the continuation byte to offset 2, and yields position 3 with the code of "a".
    const Text text = CheckText(L, 1);
    const lua_Integer length = static_cast<lua_Integer>(text.Length());
    lua_Integer n = LuaLibUtf8::IntegerArg(L, 2, 0) - 1;
    if (n < 0) {
        n = 0;
    } else if (n < length) {
        ++n;
        while (IsContinuationAt(text, n)) {
            ++n;
        }
    }
    if (n >= length) {
        // Returning no values gives the loop a nil control variable, which ends it.
        return 0;
    }
    uint32_t code;
    const size_t step = Utf8::Decode(text.fBegin + n, text.fEnd, code, kLax);
    // A continuation byte right after a complete character belongs to no sequence. It has to be
    // caught here, because the next step would skip over it unnoticed.
    if (step == 0 || IsContinuationAt(text, n + static_cast<lua_Integer>(step))) {
        return luaL_error(L, "invalid UTF-8 code");
    }
    lua_pushinteger(L, n + 1);
    lua_pushinteger(L, static_cast<lua_Integer>(code));
    return 2;
}

// Returns the iterator, the string and the start value 0, as a generic for loop expects. The loop
// passes only the string and the position to the iterator, so the lax flag is carried by the
// choice of the CodesStep instance.
int Codes(lua_State* L) {
    luaL_checkstring(L, 1);
    lua_pushcfunction(L, lua_toboolean(L, 2) ? CodesStep<true> : CodesStep<false>);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

// --- Functions that count in characters ----------------------------------

int Sub(lua_State* L) {
    const Text text = CheckText(L, 1);
    const size_t count = Utf8::CountChars(text.fBegin, text.fEnd);
    const lua_Integer first = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 2, 1), count);
    const lua_Integer last = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 3, -1), count);
    size_t from, to;
    if (CharRange(text, first, last, count, from, to)) {
        PushBytes(L, text.fBegin + from, text.fBegin + to);
    } else {
        lua_pushliteral(L, "");
    }
    return 1;
}

int ByteFunction(lua_State* L) {
    const Text text = CheckText(L, 1);
    const size_t count = Utf8::CountChars(text.fBegin, text.fEnd);
    const lua_Integer first = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 2, 1), count);
    const lua_Integer last = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 3, first), count);
    size_t from, to;
    if (!CharRange(text, first, last, count, from, to)) {
        return 0;
    }
    int pushed = 0;
    for (const Byte* p = text.fBegin + from; p < text.fBegin + to;) {
        uint32_t code;
        size_t step = Utf8::Decode(p, text.fEnd, code);
        // A byte that starts no valid sequence is returned as its plain value, so a lone byte 0xFF
        // gives 255, the same number as the character U+00FF.
        if (step == 0) {
            code = *p;
            step = 1;
        }
        luaL_checkstack(L, 1, "string slice too long");
        lua_pushinteger(L, static_cast<lua_Integer>(code));
        ++pushed;
        p += step;
    }
    return pushed;
}

template <uint32_t (*kMap)(uint32_t)>
int MapCase(lua_State* L) {
    const Text text = CheckText(L, 1);
    std::string out;
    out.reserve(text.Length());
    for (const Byte* p = text.fBegin; p < text.fEnd;) {
        uint32_t code;
        // The code is decoded, mapped and encoded again, so a character may change its length in
        // bytes; the reserved size is only a starting point. Bytes that do not decode are copied
        // unchanged.
        const size_t step = Utf8::Decode(p, text.fEnd, code);
        if (step == 0) {
            out.push_back(static_cast<char>(*p++));
        } else {
            AppendCode(out, kMap(code));
            p += step;
        }
    }
    PushString(L, out);
    return 1;
}

int Reverse(lua_State* L) {
    const Text text = CheckText(L, 1);
    std::vector<const Byte*> starts;
    // The starts are recorded going forward, because character boundaries are found from the first
    // byte on. Walking them backward, each character ends where the one copied before it began,
    // which keeps the bytes inside a character in order.
    for (const Byte* p = text.fBegin; p < text.fEnd; p += Utf8::CharLength(p, text.fEnd)) {
        starts.push_back(p);
    }
    std::string out;
    out.reserve(text.Length());
    const Byte* end = text.fEnd;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        AppendBytes(out, *it, end);
        end = *it;
    }
    PushString(L, out);
    return 1;
}

int Insert(lua_State* L) {
    const Text text = CheckText(L, 1);
    // With two arguments the second is the piece and goes to the end; with three the second is the
    // index, and a nil index also means the end.
    const bool hasIndex = lua_gettop(L) >= 3;
    const Text piece = CheckText(L, hasIndex ? 3 : 2);
    size_t at = text.Length();
    if (hasIndex && !lua_isnil(L, 2)) {
        const size_t count = Utf8::CountChars(text.fBegin, text.fEnd);
        lua_Integer index = LuaLibUtf8::IntegerArg(L, 2, 0);
        // Positions name the character to insert before, and count + 1 is the end of the text.
        // With three characters -1 becomes 3, which puts the piece before the last character.
        // Unlike in Sub, an index outside the text raises an error instead of being clamped.
        if (index < 0) {
            index += static_cast<lua_Integer>(count) + 1;
        }
        luaL_argcheck(L, index >= 1 && index <= static_cast<lua_Integer>(count) + 1, 2, "index out of range");
        at = Utf8::OffsetOfChar(text.fBegin, text.fEnd, static_cast<size_t>(index));
    }
    std::string out;
    out.reserve(text.Length() + piece.Length());
    AppendBytes(out, text.fBegin, text.fBegin + at);
    AppendBytes(out, piece.fBegin, piece.fEnd);
    AppendBytes(out, text.fBegin + at, text.fEnd);
    PushString(L, out);
    return 1;
}

int Remove(lua_State* L) {
    const Text text = CheckText(L, 1);
    const size_t count = Utf8::CountChars(text.fBegin, text.fEnd);
    // Both positions default to -1, so without a range the last character is removed.
    const lua_Integer first = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 2, -1), count);
    const lua_Integer last = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 3, -1), count);
    size_t from, to;
    if (!CharRange(text, first, last, count, from, to)) {
        // With nothing to remove, the original string is returned by cutting the stack down to
        // argument 1.
        lua_settop(L, 1);
        return 1;
    }
    std::string out;
    AppendBytes(out, text.fBegin, text.fBegin + from);
    AppendBytes(out, text.fBegin + to, text.fEnd);
    PushString(L, out);
    return 1;
}

// Columns of a string or of one code point. A control character takes the
// given unprintable width (0 when none is given); a byte that starts no valid
// sequence is shown as a replacement mark, one column unless a width is given.
int Width(lua_State* L) {
    const bool ambiguousIsDouble = lua_toboolean(L, 2);
    const bool hasUnprintable = !lua_isnoneornil(L, 3);
    const int unprintable = static_cast<int>(LuaLibUtf8::IntegerArg(L, 3, 0));
    // The type itself is tested, not whether the value converts to a number, so the string "65" is
    // measured as two characters while the number 65 is one code point.
    if (lua_type(L, 1) == LUA_TNUMBER) {
        const lua_Number code = lua_tonumber(L, 1);
        luaL_argcheck(L, code >= 0 && code <= Utf8::kMaxLax, 1, "value out of range");
        lua_pushinteger(L, Utf8::Width(static_cast<uint32_t>(code), ambiguousIsDouble, unprintable));
        return 1;
    }
    const Text text = CheckText(L, 1);
    lua_Integer width = 0;
    for (const Byte* p = text.fBegin; p < text.fEnd;) {
        uint32_t code;
        const size_t step = Utf8::Decode(p, text.fEnd, code);
        if (step == 0) {
            width += hasUnprintable ? unprintable : 1;
            ++p;
        } else {
            width += Utf8::Width(code, ambiguousIsDouble, unprintable);
            p += step;
        }
    }
    lua_pushinteger(L, width);
    return 1;
}

// Returns -1 for a byte that is no digit in the given base. Setting bit 0x20 folds upper-case
// letters to lower case, and the start value 99 exceeds both bases in use; "a" gives 10, which is
// accepted in base 16 and refused in base 10.
int DigitValue(Byte c, int base) {
    int value = 99;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        value = (c | 0x20) - 'a' + 10;
    }
    return value < base ? value : -1;
}

// "%123", "%{123}", "%u123", "%u{123}", "%x7B", "%x{7B}" become the code
// point's character; "%" before any other character stands for that
// character.
int Escape(lua_State* L) {
    const Text text = CheckText(L, 1);
    std::string out;
    out.reserve(text.Length());
    const Byte* p = text.fBegin;
    while (p < text.fEnd) {
        if (*p != '%') {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        if (++p == text.fEnd) {
            return luaL_error(L, "malformed escape (ends with '%%')");
        }
        // The base is 10 unless an x follows. A digit or an opening brace directly after the
        // percent sign is left in place for the code below, and "%%" takes the last branch and
        // yields a single "%".
        int base = 10;
        if (*p == 'u' || *p == 'U') {
            ++p;
        } else if (*p == 'x' || *p == 'X') {
            base = 16;
            ++p;
        } else if (*p != '{' && DigitValue(*p, 10) < 0) {
            out.push_back(static_cast<char>(*p++));
            continue;
        }
        const bool braced = p < text.fEnd && *p == '{';
        if (braced) {
            ++p;
        }
        uint64_t code = 0;
        const Byte* digits = p;
        // Without braces the number runs to the first byte that is no digit: "%x41g" reads 4 and
        // 1, makes 65, and gives "Ag". Checking the limit after every digit keeps a long run of
        // digits from wrapping the value.
        for (int digit; p < text.fEnd && (digit = DigitValue(*p, base)) >= 0; ++p) {
            code = code * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
            if (code > Utf8::kMaxLax) {
                return luaL_error(L, "escape value out of range");
            }
        }
        if (p == digits) {
            return luaL_error(L, "malformed escape (no digits)");
        }
        if (braced) {
            if (p == text.fEnd || *p != '}') {
                return luaL_error(L, "malformed escape (missing '}')");
            }
            ++p;
        }
        AppendCode(out, static_cast<uint32_t>(code));
    }
    PushString(L, out);
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"len", Len},
    {"char", Char},
    {"codepoint", Codepoint},
    {"offset", Offset},
    {"codes", Codes},
    {"sub", Sub},
    {"byte", ByteFunction},
    {"upper", MapCase<Utf8::ToUpper>},
    {"lower", MapCase<Utf8::ToLower>},
    {"reverse", Reverse},
    {"insert", Insert},
    {"remove", Remove},
    {"width", Width},
    {"escape", Escape},
    {"find", LuaUtf8Pattern::Find},
    {"match", LuaUtf8Pattern::Match},
    {"gmatch", LuaUtf8Pattern::GMatch},
    {"gsub", LuaUtf8Pattern::GSub},
    {nullptr, nullptr},
};

} // namespace

// A value that is neither absent nor a number raises a Lua error, and a fraction is cut toward
// zero. NaN and out-of-range values are handled before the last cast, because converting a double
// that does not fit an integer is undefined in C++.
lua_Integer LuaLibUtf8::IntegerArg(lua_State* L, int arg, lua_Integer fallback) {
    if (lua_isnoneornil(L, arg)) {
        return fallback;
    }
    const lua_Number value = luaL_checknumber(L, arg);
    const lua_Number limit = 9007199254740992.0; // 2^53
    if (!(value == value)) {
        return 0;
    }
    if (value > limit) {
        return static_cast<lua_Integer>(limit);
    }
    if (value < -limit) {
        return -static_cast<lua_Integer>(limit);
    }
    return static_cast<lua_Integer>(value);
}

// With a count of 5, -1 becomes 5, -5 becomes 1 and -6 becomes 0. Positions past the end are
// passed through, so callers have to clamp or reject them.
lua_Integer LuaLibUtf8::RelativePosition(lua_Integer position, size_t count) {
    if (position >= 0) {
        return position;
    }
    if (static_cast<size_t>(-position) > count) {
        return 0;
    }
    return static_cast<lua_Integer>(count) + position + 1;
}

int LuaLibUtf8::Open(lua_State* L) {
    lua_newtable(L);
    // With a null name luaL_register fills the table on top of the stack and creates no global
    // one.
    luaL_register(L, nullptr, kFunctions);
    // The pattern contains a zero byte near its start, so its length is taken from the array, less
    // the terminating zero; a push that measures the string would cut it there.
    lua_pushlstring(L, kCharPattern, sizeof(kCharPattern) - 1);
    lua_setfield(L, -2, "charpattern");
    return 1;
}

} // namespace Vun

extern "C" int luaopen_plugin_utf8(lua_State* L) {
    return Vun::LuaLibUtf8::Open(L);
}
