/*
 * Matches Lua patterns against UTF-8 text by backtracking, with byte pointers that step over whole
 * characters. FindAux, GMatchStep and GSub each set up a MatchState and try MatchAt at one
 * position after another, with Reset before each attempt. MatchAt limits the depth and hands over
 * to DoMatch, which walks simple items in a loop and goes back through MatchAt for captures and
 * repetitions. Captures stay in MatchState as byte pointers and lengths until PushCapture turns
 * them into Lua values after a match. Malformed patterns leave through a Lua error from whatever
 * depth they are found at.
 */
#include "Vun_LuaUtf8Pattern.h"

#include "Vun_LuaLibUtf8.h"
#include "Vun_Utf8.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdlib>
#include <cstring>
#include <string>

namespace Vun {

namespace {

using Byte = unsigned char;

// Both marks are negative, so they cannot be mistaken for the length of a finished capture, which
// is 0 or more.
constexpr ptrdiff_t kCaptureUnfinished = -1;
// Marks a "()" capture. EndCapture looks only for kCaptureUnfinished, so a position capture counts
// as closed from the start.
constexpr ptrdiff_t kCapturePosition = -2;
// Each nested match level takes C stack; a hostile pattern must end in an
// error, not in a stack overflow.
constexpr int kMaxMatchDepth = 200;

// One character of a subject or of a pattern.
struct Character {
    uint32_t fCode; // the code point; the byte itself when fRaw
    Byte fLead;     // the first byte
    bool fRaw;      // a byte that starts no valid sequence
    size_t fLength;
};

// What %f sees before the start and after the end of the subject.
constexpr Character kNul = {0, 0, false, 1};

// Needs p < end, since the first byte is read at once. The bytes C3 A9 give code E9 with length 2;
// a lone A9 gives fRaw, code A9 and length 1. The length is never 0, so loops that add it always
// advance.
Character ReadCharacter(const Byte* p, const Byte* end) {
    Character c;
    c.fLead = *p;
    c.fLength = Utf8::Decode(p, end, c.fCode);
    c.fRaw = c.fLength == 0;
    if (c.fRaw) {
        c.fCode = *p;
        c.fLength = 1;
    }
    return c;
}

// The message goes through "%s" because several messages contain a "%" themselves, which
// luaL_error would otherwise read as a format.
[[noreturn]] void Fail(lua_State* L, const char* message) {
    luaL_error(L, "%s", message);
    std::abort(); // luaL_error does not return
}

// Raw bytes and decoded characters never equal each other: a stray E9 byte is not the character
// with code point E9, though both have the same fCode.
bool SameCharacter(const Character& pattern, const Character& subject) {
    if (pattern.fRaw) {
        return subject.fRaw && subject.fLead == pattern.fLead;
    }
    return !subject.fRaw && subject.fCode == pattern.fCode;
}

// One raw end turns the whole range into a comparison of first bytes. With "\xC2-\xFD" a subject
// character C3 A9 is inside, because its first byte is C3. With two valid ends a stray subject
// byte is always outside.
bool InRange(const Character& c, const Character& low, const Character& high) {
    if (low.fRaw || high.fRaw) {
        return low.fLead <= c.fLead && c.fLead <= high.fLead;
    }
    return !c.fRaw && low.fCode <= c.fCode && c.fCode <= high.fCode;
}

// cl is the character after a "%".
bool MatchClass(const Character& c, const Character& cl) {
    // A character beyond ASCII names no class, so after "%" it stands for itself.
    if (cl.fRaw || cl.fCode >= 0x80) {
        return SameCharacter(cl, c);
    }
    // An upper-case letter is the complement of its lower-case class: "D" is 68, and 68 + 32 is
    // 100, "d". A letter without a class, such as "Q", reaches the default branch and is compared
    // as written, case included.
    const bool complement = cl.fCode >= 'A' && cl.fCode <= 'Z';
    const uint32_t code = c.fCode;
    bool result;
    switch (complement ? cl.fCode + 32 : cl.fCode) {
        case 'a': result = Utf8::IsAlpha(code); break;
        case 'c': result = Utf8::IsControl(code); break;
        case 'd': result = Utf8::IsDigit(code); break;
        case 'g': result = Utf8::IsGraph(code); break;
        case 'l': result = Utf8::IsLower(code); break;
        case 'p': result = Utf8::IsPunct(code); break;
        case 's': result = Utf8::IsSpace(code); break;
        case 'u': result = Utf8::IsUpper(code); break;
        case 'w': result = Utf8::IsAlnum(code); break;
        case 'x': result = Utf8::IsXDigit(code); break;
        case 'z': result = code == 0; break;
        default: return SameCharacter(cl, c);
    }
    // A stray byte belongs to no class, whatever its value would mean as a code point. The
    // complements therefore accept it: %A matches a lone A9.
    result = result && !c.fRaw;
    return complement ? !result : result;
}

// p points at the "[" of a set and end at its closing "]".
bool MatchBracketClass(const Character& c, const Byte* p, const Byte* end) {
    // The value to return on the first hit; running out of items returns the opposite. A leading
    // "^" swaps the two.
    bool result = true;
    ++p;
    if (*p == '^') {
        result = false;
        ++p;
    }
    while (p < end) {
        if (*p == '%') {
            ++p;
            const Character cl = ReadCharacter(p, end);
            if (MatchClass(c, cl)) {
                return result;
            }
            p += cl.fLength;
            continue;
        }
        const Character low = ReadCharacter(p, end);
        const Byte* next = p + low.fLength;
        // A "-" makes a range only when something follows it inside the set. In "[a-]" next + 1
        // equals end, so "a" and then "-" are taken as single characters.
        if (next + 1 < end && *next == '-') {
            const Character high = ReadCharacter(next + 1, end);
            if (InRange(c, low, high)) {
                return result;
            }
            p = next + 1 + high.fLength;
        } else {
            if (SameCharacter(low, c)) {
                return result;
            }
            p = next;
        }
    }
    return !result;
}

// What one search shares between its nested calls. The pointers are borrowed from Lua strings,
// which must stay reachable from Lua while the state is in use.
struct MatchState {
    const Byte* fSourceBegin;
    const Byte* fSourceEnd;
    const Byte* fPatternEnd;
    lua_State* fL;
    // Captures opened so far, finished or not; entries at or above this index are stale and must
    // not be read.
    int fLevel;
    // Nested MatchAt calls still allowed.
    int fDepth;
    struct {
        const Byte* fBegin;
        ptrdiff_t fLength;
    } fCapture[LUA_MAXCAPTURES];

    MatchState(lua_State* L, const Byte* source, size_t sourceLength, const Byte* pattern, size_t patternLength)
        : fSourceBegin(source),
          fSourceEnd(source + sourceLength),
          fPatternEnd(pattern + patternLength),
          fL(L),
          fLevel(0),
          fDepth(kMaxMatchDepth),
          fCapture() {}

    // Makes the state ready for the next start position. The capture entries need no clearing,
    // since StartCapture fills one before fLevel grows to include it.
    void Reset() {
        fLevel = 0;
        fDepth = kMaxMatchDepth;
    }

    size_t CharLength(const Byte* s) const { return Utf8::CharLength(s, fSourceEnd); }

    // The start of the character that ends at e, e and start being
    // character boundaries of the subject. Every byte that is not a
    // continuation byte starts a character, so the character before e begins
    // at the nearest such byte when a valid sequence from there ends exactly
    // at e, and is the single byte before e otherwise.
    const Byte* PreviousChar(const Byte* start, const Byte* e) const {
        // Needs e > start. For "a" followed by C3 A9 and e at the end, q steps back from A9 to C3;
        // decoding there gives 2 bytes, equal to e - q, so C3 is the start.
        const Byte* q = e - 1;
        while (q > start && e - q < 4 && Utf8::IsContinuation(*q)) {
            --q;
        }
        if (!Utf8::IsContinuation(*q)) {
            uint32_t code;
            if (Utf8::Decode(q, fSourceEnd, code) == static_cast<size_t>(e - q)) {
                return q;
            }
        }
        return e - 1;
    }

    // 1 for the first character.
    lua_Integer CharIndex(const Byte* position) const {
        // Counts from the start of the subject, so the cost grows with the position.
        return static_cast<lua_Integer>(Utf8::CountChars(fSourceBegin, position)) + 1;
    }
};

// Declared ahead because the helpers below call it while it reaches them through DoMatch.
const Byte* MatchAt(MatchState& ms, const Byte* s, const Byte* p);

// The end of the single-character item (class, set or character) at p.
const Byte* ClassEnd(MatchState& ms, const Byte* p) {
    // Needs p before the pattern's end. The malformed items are rejected here, which lets
    // SingleMatch and MatchBracketClass read an item without checking its form again.
    const Byte* end = ms.fPatternEnd;
    const Byte c = *p;
    p += Utf8::CharLength(p, end);
    if (c == '%') {
        if (p >= end) {
            Fail(ms.fL, "malformed pattern (ends with '%')");
        }
        return p + Utf8::CharLength(p, end);
    }
    if (c == '[') {
        if (p < end && *p == '^') {
            ++p;
        }
        // The first character of a set is taken as it is, so "[]]" is a set
        // of "]".
        do {
            // The loop goes on when p reaches the end, so that this test raises the error for a
            // set that is never closed.
            if (p >= end) {
                Fail(ms.fL, "malformed pattern (missing ']')");
            }
            const Byte d = *p;
            p += Utf8::CharLength(p, end);
            // Skips the character after "%", so in "[%]]" the first "]" is a member and the second
            // closes the set.
            if (d == '%' && p < end) {
                p += Utf8::CharLength(p, end);
            }
        } while (p >= end || *p != ']');
        return p + 1;
    }
    return p;
}

// The length of the subject character at s when the item [p, ep) matches
// it, else 0.
size_t SingleMatch(MatchState& ms, const Byte* s, const Byte* p, const Byte* ep) {
    // At the subject's end no item matches, not even ".", and 0 also stops the loops in MaxExpand
    // and MinExpand.
    if (s >= ms.fSourceEnd) {
        return 0;
    }
    const Character c = ReadCharacter(s, ms.fSourceEnd);
    bool matched;
    switch (*p) {
        case '.': matched = true; break;
        case '%': matched = MatchClass(c, ReadCharacter(p + 1, ms.fPatternEnd)); break;
        // ClassEnd returns the position after the "]", so ep - 1 is the closing bracket itself.
        case '[': matched = MatchBracketClass(c, p, ep - 1); break;
        default: matched = SameCharacter(ReadCharacter(p, ms.fPatternEnd), c); break;
    }
    return matched ? c.fLength : 0;
}

// %bxy with p after "%b"; moves p past x and y.
const Byte* MatchBalance(MatchState& ms, const Byte* s, const Byte*& p) {
    // Both arguments are checked before the subject is looked at, so a malformed %b is an error
    // even where it could not match.
    if (p >= ms.fPatternEnd) {
        Fail(ms.fL, "malformed pattern (missing arguments to '%b')");
    }
    const Character open = ReadCharacter(p, ms.fPatternEnd);
    if (p + open.fLength >= ms.fPatternEnd) {
        Fail(ms.fL, "malformed pattern (missing arguments to '%b')");
    }
    const Character close = ReadCharacter(p + open.fLength, ms.fPatternEnd);
    p += open.fLength + close.fLength;
    if (s >= ms.fSourceEnd) {
        return nullptr;
    }
    Character c = ReadCharacter(s, ms.fSourceEnd);
    if (!SameCharacter(open, c)) {
        return nullptr;
    }
    // Counts the openers still to be closed. For "%b()" on "(a(b)c)" it goes 1, 2, 1, 0 and the
    // match ends after the last ")".
    int depth = 1;
    for (s += c.fLength; s < ms.fSourceEnd; s += c.fLength) {
        c = ReadCharacter(s, ms.fSourceEnd);
        // The closer is tested first, so when x and y are the same character, as in %b||, the next
        // one closes the run instead of nesting.
        if (SameCharacter(close, c)) {
            if (--depth == 0) {
                return s + c.fLength;
            }
        } else if (SameCharacter(open, c)) {
            ++depth;
        }
    }
    return nullptr;
}

// Greedy repetition of the item [p, ep); ep is the "*" or "+" and the rest of the pattern starts
// at ep + 1. Each try of the rest returns before the next begins, so a long run takes no more
// depth than a short one.
const Byte* MaxExpand(MatchState& ms, const Byte* s, const Byte* p, const Byte* ep) {
    const Byte* e = s;
    for (size_t m; (m = SingleMatch(ms, e, p, ep)) != 0;) {
        e += m;
    }
    // Try the longest run first, then give back one character at a time.
    for (;;) {
        if (const Byte* result = MatchAt(ms, e, ep + 1)) {
            return result;
        }
        // The run has been given back down to s. For "+" the caller has already moved s past the
        // one required character, so that one is never given up.
        if (e == s) {
            return nullptr;
        }
        e = ms.PreviousChar(s, e);
    }
}

// Lazy repetition: the rest of the pattern is tried before each further character is taken.
// "<(.-)>" on "<a><b>" thus captures "a" and stops at the first ">".
const Byte* MinExpand(MatchState& ms, const Byte* s, const Byte* p, const Byte* ep) {
    for (;;) {
        if (const Byte* result = MatchAt(ms, s, ep + 1)) {
            return result;
        }
        const size_t m = SingleMatch(ms, s, p, ep);
        if (m == 0) {
            return nullptr;
        }
        s += m;
    }
}

// Opens a capture and matches the rest of the pattern from inside this call, so that a failure can
// undo the capture before an earlier choice is tried again.
const Byte* StartCapture(MatchState& ms, const Byte* s, const Byte* p, ptrdiff_t what) {
    if (ms.fLevel >= LUA_MAXCAPTURES) {
        Fail(ms.fL, "too many captures");
    }
    ms.fCapture[ms.fLevel].fBegin = s;
    ms.fCapture[ms.fLevel].fLength = what;
    ++ms.fLevel;
    const Byte* result = MatchAt(ms, s, p);
    if (!result) {
        --ms.fLevel;
    }
    return result;
}

// Closes the innermost open capture. In "((a)b)" the first ")" closes index 1; the second finds
// index 1 finished and goes down to index 0.
const Byte* EndCapture(MatchState& ms, const Byte* s, const Byte* p) {
    int open = ms.fLevel - 1;
    while (open >= 0 && ms.fCapture[open].fLength != kCaptureUnfinished) {
        --open;
    }
    if (open < 0) {
        Fail(ms.fL, "invalid pattern capture");
    }
    ms.fCapture[open].fLength = s - ms.fCapture[open].fBegin;
    const Byte* result = MatchAt(ms, s, p);
    if (!result) {
        // Reopens the capture, because backtracking may reach the same ")" again at another
        // subject position.
        ms.fCapture[open].fLength = kCaptureUnfinished;
    }
    return result;
}

// A back reference %1 to %9.
const Byte* MatchCapture(MatchState& ms, const Byte* s, Byte digit) {
    const int index = digit - '1';
    // A reference to a capture that is not yet closed, as in "(a%1)", is an error and not a failed
    // match; so is %0, whose index is -1.
    if (index < 0 || index >= ms.fLevel || ms.fCapture[index].fLength == kCaptureUnfinished) {
        Fail(ms.fL, "invalid capture index");
    }
    const ptrdiff_t length = ms.fCapture[index].fLength;
    // A position capture has the length -2 and matches nothing here. The remaining length is
    // compared before memcmp so that it does not read past the subject.
    if (length < 0 || ms.fSourceEnd - s < length || memcmp(ms.fCapture[index].fBegin, s, static_cast<size_t>(length)) != 0) {
        return nullptr;
    }
    return s + length;
}

// Returns the end of the match, or null. Simple items, %b, %f and back references advance s and p
// in this loop, so a long literal pattern uses only one level of depth.
const Byte* DoMatch(MatchState& ms, const Byte* s, const Byte* p) {
    for (;;) {
        if (p == ms.fPatternEnd) {
            return s;
        }
        switch (*p) {
            case '(':
                if (p + 1 < ms.fPatternEnd && p[1] == ')') {
                    return StartCapture(ms, s, p + 2, kCapturePosition);
                }
                return StartCapture(ms, s, p + 1, kCaptureUnfinished);
            case ')':
                return EndCapture(ms, s, p + 1);
            case '$':
                // "$" is an anchor only as the last byte of the pattern; elsewhere it falls
                // through and matches itself.
                if (p + 1 == ms.fPatternEnd) {
                    return s == ms.fSourceEnd ? s : nullptr;
                }
                break;
            case '%':
                // A lone "%" at the end falls through to ClassEnd, which raises the error.
                if (p + 1 < ms.fPatternEnd) {
                    const Byte item = p[1];
                    if (item == 'b') {
                        p += 2;
                        s = MatchBalance(ms, s, p);
                        if (!s) {
                            return nullptr;
                        }
                        continue;
                    }
                    if (item == 'f') {
                        p += 2;
                        if (p >= ms.fPatternEnd || *p != '[') {
                            Fail(ms.fL, "missing '[' after '%f' in pattern");
                        }
                        const Byte* ep = ClassEnd(ms, p);
                        const Character previous = s == ms.fSourceBegin
                            ? kNul : ReadCharacter(ms.PreviousChar(ms.fSourceBegin, s), ms.fSourceEnd);
                        const Character current = s < ms.fSourceEnd ? ReadCharacter(s, ms.fSourceEnd) : kNul;
                        // The frontier lies where the character before s is outside the set and
                        // the one at s is inside. It takes no characters: for "%f[%a]" on "1a" it
                        // holds before "a", with s unchanged.
                        if (MatchBracketClass(previous, p, ep - 1) || !MatchBracketClass(current, p, ep - 1)) {
                            return nullptr;
                        }
                        p = ep;
                        continue;
                    }
                    if (item >= '0' && item <= '9') {
                        s = MatchCapture(ms, s, item);
                        if (!s) {
                            return nullptr;
                        }
                        p += 2;
                        continue;
                    }
                }
                break;
            default:
                break;
        }
        const Byte* ep = ClassEnd(ms, p);
        const size_t m = SingleMatch(ms, s, p, ep);
        if (ep < ms.fPatternEnd) {
            switch (*ep) {
                case '?':
                    // Taking the character is tried first; only if the rest then fails does the
                    // loop go on without it.
                    if (m != 0) {
                        if (const Byte* result = MatchAt(ms, s + m, ep + 1)) {
                            return result;
                        }
                    }
                    p = ep + 1;
                    continue;
                case '*':
                    return MaxExpand(ms, s, p, ep);
                case '+':
                    return m != 0 ? MaxExpand(ms, s + m, p, ep) : nullptr;
                case '-':
                    return MinExpand(ms, s, p, ep);
                default:
                    break;
            }
        }
        // No repetition follows the item, so exactly one character must match.
        if (m == 0) {
            return nullptr;
        }
        s += m;
        p = ep;
    }
}

const Byte* MatchAt(MatchState& ms, const Byte* s, const Byte* p) {
    // The limit of 200 admits 200 nested calls; the next one finds 0 and raises the error.
    if (ms.fDepth-- == 0) {
        Fail(ms.fL, "pattern too complex");
    }
    // Backtracking may take long inside this one call: each step counts for
    // the count hook, as the string library's matcher does.
    lua_chargehook(ms.fL, 1);
    const Byte* result = DoMatch(ms, s, p);
    // Gives the level back on the normal way out. An error skips this line, but it also ends the
    // whole search.
    ++ms.fDepth;
    return result;
}

// Pushes exactly one value. Index 0 stands for the whole match [s, e) when the pattern has no
// captures, which is why "%1" works in a replacement for a pattern without parentheses.
void PushCapture(MatchState& ms, int index, const Byte* s, const Byte* e) {
    if (index >= ms.fLevel) {
        if (index != 0) {
            Fail(ms.fL, "invalid capture index");
        }
        lua_pushlstring(ms.fL, reinterpret_cast<const char*>(s), static_cast<size_t>(e - s));
        return;
    }
    const ptrdiff_t length = ms.fCapture[index].fLength;
    // Reached when the pattern ends with a "(" still open, as in "(a": the match succeeds and the
    // error appears only here.
    if (length == kCaptureUnfinished) {
        Fail(ms.fL, "unfinished capture");
    }
    if (length == kCapturePosition) {
        lua_pushinteger(ms.fL, ms.CharIndex(ms.fCapture[index].fBegin));
    } else {
        lua_pushlstring(ms.fL, reinterpret_cast<const char*>(ms.fCapture[index].fBegin), static_cast<size_t>(length));
    }
}

// The captures, or the whole match [s, e) when there are none and s is given.
int PushCaptures(MatchState& ms, const Byte* s, const Byte* e) {
    // Find passes a null s because it already returns the positions, so a pattern without captures
    // adds nothing.
    const int count = (ms.fLevel == 0 && s) ? 1 : ms.fLevel;
    luaL_checkstack(ms.fL, count, "too many captures");
    for (int i = 0; i < count; ++i) {
        PushCapture(ms, i, s, e);
    }
    return count;
}

bool HasSpecials(const Byte* p, const Byte* end) {
    static const char kSpecials[] = "^$*+?.([%-";
    for (; p < end; ++p) {
        // strchr also finds the terminating zero of kSpecials, so without the first test a zero
        // byte in the pattern would count as special.
        if (*p != 0 && strchr(kSpecials, *p)) {
            return true;
        }
    }
    return false;
}

// The pointer belongs to the Lua string and holds while the argument stays on the stack.
const Byte* CheckBytes(lua_State* L, int arg, size_t& length) {
    return reinterpret_cast<const Byte*>(luaL_checklstring(L, arg, &length));
}

// The common body of Find and Match. index is the character number of the position being tried and
// must advance together with the byte pointer, as it is returned without being counted anew.
int FindAux(lua_State* L, bool find) {
    size_t sourceLength, patternLength;
    const Byte* source = CheckBytes(L, 1, sourceLength);
    const Byte* pattern = CheckBytes(L, 2, patternLength);
    const Byte* sourceEnd = source + sourceLength;
    const Byte* patternEnd = pattern + patternLength;
    const size_t count = Utf8::CountChars(source, sourceEnd);
    lua_Integer index = LuaLibUtf8::RelativePosition(LuaLibUtf8::IntegerArg(L, 3, 1), count);
    // Keeps init between the first character and one past the last. With 3 characters an init of
    // 10 becomes 4, the end, where an empty match is still possible.
    if (index < 1) {
        index = 1;
    } else if (index > static_cast<lua_Integer>(count) + 1) {
        index = static_cast<lua_Integer>(count) + 1;
    }
    const Byte* start = source + Utf8::OffsetOfChar(source, sourceEnd, static_cast<size_t>(index));

    if (find && (lua_toboolean(L, 4) || !HasSpecials(pattern, patternEnd))) {
        // A plain search, at character boundaries only: a stray byte of the
        // pattern never matches the inside of a character.
        for (const Byte* q = start;; q += Utf8::CharLength(q, sourceEnd), ++index) {
            if (static_cast<size_t>(sourceEnd - q) >= patternLength && memcmp(q, pattern, patternLength) == 0) {
                const Byte* e = q;
                lua_Integer characters = 0;
                // Walks whole characters over the matched bytes. If the pattern ends inside one, e
                // overshoots and the candidate is dropped: the single byte C3 agrees with the
                // start of C3 A9, but e moves 2 bytes, not 1.
                while (e < q + patternLength) {
                    e += Utf8::CharLength(e, sourceEnd);
                    ++characters;
                }
                if (e == q + patternLength) {
                    lua_pushinteger(L, index);
                    // For an empty pattern characters is 0, so the last position is one less than
                    // the first.
                    lua_pushinteger(L, index + characters - 1);
                    return 2;
                }
            }
            // Tested after the comparison, so that an empty pattern can match at the very end, and
            // before the step, which must not read a character there.
            if (q >= sourceEnd) {
                break;
            }
        }
        lua_pushnil(L);
        return 1;
    }

    MatchState ms(L, source, sourceLength, pattern, patternLength);
    const bool anchor = pattern < patternEnd && *pattern == '^';
    const Byte* p = anchor ? pattern + 1 : pattern;
    for (const Byte* s = start;; s += ms.CharLength(s), ++index) {
        ms.Reset();
        if (const Byte* e = MatchAt(ms, s, p)) {
            if (find) {
                lua_pushinteger(L, index);
                lua_pushinteger(L, index + static_cast<lua_Integer>(Utf8::CountChars(s, e)) - 1);
                return PushCaptures(ms, nullptr, nullptr) + 2;
            }
            return PushCaptures(ms, s, e);
        }
        // An anchored pattern gets a single attempt at init, not at the start of the text.
        if (s >= sourceEnd || anchor) {
            break;
        }
    }
    lua_pushnil(L);
    return 1;
}

// One step of the iterator. The upvalues are the subject, the pattern and the byte offset to go on
// from. "^" is not treated as an anchor here; DoMatch takes it as an ordinary character.
int GMatchStep(lua_State* L) {
    size_t sourceLength, patternLength;
    const Byte* source = reinterpret_cast<const Byte*>(lua_tolstring(L, lua_upvalueindex(1), &sourceLength));
    const Byte* pattern = reinterpret_cast<const Byte*>(lua_tolstring(L, lua_upvalueindex(2), &patternLength));
    MatchState ms(L, source, sourceLength, pattern, patternLength);
    for (size_t offset = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); offset <= sourceLength;) {
        const Byte* s = source + offset;
        ms.Reset();
        if (const Byte* e = MatchAt(ms, s, pattern)) {
            // Without the extra step an empty match would be found again forever. For "ab" and
            // "x*" the stored offset goes 0, 1, 2, 3, and 3 is past the length, which ends the
            // loop on the next call.
            size_t next = static_cast<size_t>(e - source);
            if (e == s) {
                // An empty match: step over one character, or past the end.
                next += s < ms.fSourceEnd ? ms.CharLength(s) : 1;
            }
            lua_pushinteger(L, static_cast<lua_Integer>(next));
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(ms, s, e);
        }
        if (offset == sourceLength) {
            break;
        }
        offset += ms.CharLength(s);
    }
    // No values reach a generic for loop as nil, which ends it.
    return 0;
}

// Expands the string replacement at stack index 3 for one match. "%" before a character that is no
// digit yields that character, so "%%" gives "%".
void AddString(MatchState& ms, std::string& out, const Byte* s, const Byte* e) {
    lua_State* L = ms.fL;
    size_t length;
    const char* replacement = lua_tolstring(L, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        if (replacement[i] != '%') {
            out.push_back(replacement[i]);
            continue;
        }
        if (++i == length) {
            Fail(L, "invalid use of '%' in replacement string");
        }
        const char d = replacement[i];
        if (d < '0' || d > '9') {
            out.push_back(d);
        } else if (d == '0') {
            out.append(reinterpret_cast<const char*>(s), static_cast<size_t>(e - s));
        } else {
            PushCapture(ms, d - '1', s, e);
            size_t captureLength;
            // Converts the pushed copy in place, so a position capture is inserted as its decimal
            // text.
            const char* capture = lua_tolstring(L, -1, &captureLength);
            out.append(capture, captureLength);
            lua_pop(L, 1);
        }
    }
}

// Appends the replacement for the match [s, e) to out and leaves the Lua stack as it found it. A
// function receives the captures, or the whole match if there are none; a table is indexed with
// the first of these.
void AddValue(MatchState& ms, std::string& out, const Byte* s, const Byte* e, int replacementType) {
    lua_State* L = ms.fL;
    if (replacementType == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = PushCaptures(ms, s, e);
        lua_call(L, count, 1);
    } else if (replacementType == LUA_TTABLE) {
        PushCapture(ms, 0, s, e);
        lua_gettable(L, 3);
    } else {
        AddString(ms, out, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        // nil or false keeps the match as it was.
        out.append(reinterpret_cast<const char*>(s), static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    } else {
        size_t length;
        const char* value = lua_tolstring(L, -1, &length);
        out.append(value, length);
    }
    lua_pop(L, 1);
}

} // namespace

int LuaUtf8Pattern::Find(lua_State* L) {
    return FindAux(L, true);
}

int LuaUtf8Pattern::Match(lua_State* L) {
    return FindAux(L, false);
}

// The checks turn number arguments into strings in place, so GMatchStep can read both upvalues as
// strings without checking again.
int LuaUtf8Pattern::GMatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Drops further arguments, so that the closure takes exactly the subject, the pattern and the
    // offset 0 as its three upvalues.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GMatchStep, 3);
    return 1;
}

int LuaUtf8Pattern::GSub(lua_State* L) {
    size_t sourceLength, patternLength;
    const Byte* source = CheckBytes(L, 1, sourceLength);
    const Byte* pattern = CheckBytes(L, 2, patternLength);
    const int replacementType = lua_type(L, 3);
    luaL_argcheck(L,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TTABLE || replacementType == LUA_TFUNCTION,
                  3, "string/function/table expected");
    // The default can never cut the work short: there are at most as many characters as bytes,
    // plus one empty match at the end. For "ab" it is 3.
    const lua_Integer limit = LuaLibUtf8::IntegerArg(L, 4, static_cast<lua_Integer>(sourceLength) + 1);
    MatchState ms(L, source, sourceLength, pattern, patternLength);
    const bool anchor = patternLength > 0 && *pattern == '^';
    const Byte* p = anchor ? pattern + 1 : pattern;
    const Byte* s = source;
    lua_Integer count = 0;
    std::string out;
    // With a limit of 0 or less the loop is skipped and the text comes back unchanged with a count
    // of 0.
    while (count < limit) {
        ms.Reset();
        const Byte* e = MatchAt(ms, s, p);
        if (e) {
            ++count;
            AddValue(ms, out, s, e, replacementType);
        }
        if (e && e > s) {
            // An empty match falls to the next branch, which copies one character and moves on.
            // gsub("ab", "x*", "-") therefore gives "-a-b-" and 3.
            s = e;
        } else if (s < ms.fSourceEnd) {
            const size_t length = ms.CharLength(s);
            out.append(reinterpret_cast<const char*>(s), length);
            s += length;
        } else {
            break;
        }
        if (anchor) {
            break;
        }
    }
    // Adds what the loop did not reach because of the limit or the anchor.
    out.append(reinterpret_cast<const char*>(s), static_cast<size_t>(ms.fSourceEnd - s));
    lua_pushlstring(L, out.data(), out.size());
    lua_pushinteger(L, count);
    return 2;
}

} // namespace Vun
