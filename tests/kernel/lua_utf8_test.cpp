// The "plugin.utf8" module as a script calls it, one table of cases per
// function: ASCII, two-, three- and four-byte characters, and invalid text
// (sequences cut off at the end, stray continuation bytes, overlong forms,
// surrogates, values above U+10FFFF).
//
// Lua 5.1 strings spell bytes in decimal ("\128"); the expected results are
// C++ strings, where the same bytes are octal ("\200").

#include <gtest/gtest.h>

#include <string>

#include "Vun_LuaLibUtf8.h"
#include "lua_run.h"

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
}

namespace {

struct Case {
    const char* fCode;     // an expression list
    const char* fExpected; // its values through tostring, joined by "|"
};

class LuaUtf8 : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        KestroTest::PreloadModules(L, {{"plugin.utf8", luaopen_plugin_utf8}});
        // Leaves the module in the global utf8 that the cases use; if this ASSERT fails, gtest
        // skips the test body.
        ASSERT_EQ("table", Run("utf8 = require('plugin.utf8') return type(utf8)"));
    }
    void TearDown() override { lua_close(L); }

    // The results, or the error message without the chunk's position.
    std::string Run(const std::string& code) {
        std::string result = KestroTest::RunLua(L, code, "|");
        const std::string chunk = "error: [string ";
        if (result.compare(0, chunk.size(), chunk) == 0) {
            // Lua puts [string "..."]:1: before the message. The 5 characters of "]:1: " are
            // skipped too, so what remains is "error: bad argument ...". An error on a later line
            // would keep its prefix, so test chunks stay on one line.
            const size_t end = result.find("]:1: ");
            if (end != std::string::npos) {
                result = "error: " + result.substr(end + 5);
            }
        }
        return result;
    }

    void Check(const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(cases[i].fExpected, Run(std::string("return ") + cases[i].fCode)) << cases[i].fCode;
        }
    }
    template <size_t N>
    void Check(const Case (&cases)[N]) {
        Check(cases, N);
    }

    lua_State* L = nullptr;
};

// Positions are bytes, the result counts characters. In 'héllo' é takes bytes 2 and 3, so a start
// at 4 leaves l, l, o and gives 3, and an end at 2 still counts é because it starts there.
TEST_F(LuaUtf8, Len) {
    // Invalid text gives nil and the byte position where the bad sequence starts: 'ab\240\159\152'
    // gives 3. A start one past the end is an empty range and gives 0; one further raises.
    const Case cases[] = {
        {"utf8.len('')", "0"},
        {"utf8.len('hello')", "5"},
        {"utf8.len('héllo')", "5"},
        {"utf8.len('中文😀')", "3"},
        {"utf8.len('héllo', 4)", "3"},
        {"utf8.len('héllo', -2)", "2"},
        {"utf8.len('héllo', 1, 2)", "2"},
        {"utf8.len('abc', 4)", "0"},
        {"utf8.len('héllo', 3)", "nil|3"},             // starts on a continuation byte
        {"utf8.len('a\\228\\184')", "nil|2"},            // cut off at the end
        {"utf8.len('ab\\240\\159\\152')", "nil|3"},
        {"utf8.len('a\\128b')", "nil|2"},                // stray continuation byte
        {"utf8.len('\\192\\175')", "nil|1"},             // overlong "/"
        {"utf8.len('\\224\\128\\175')", "nil|1"},
        {"utf8.len('x\\237\\160\\128')", "nil|2"},       // surrogate
        {"utf8.len('x\\237\\160\\128', 1, -1, true)", "2"},
        {"utf8.len('\\244\\144\\128\\128')", "nil|1"},   // U+110000
        {"utf8.len('\\244\\144\\128\\128', 1, -1, true)", "1"},
        {"utf8.len('\\255')", "nil|1"},
        {"utf8.len('abc', 5)", "error: bad argument #2 to 'len' (initial position out of bounds)"},
        {"utf8.len('abc', 1, 4)", "error: bad argument #3 to 'len' (final position out of bounds)"},
    };
    Check(cases);
}

// Unlike len, these take character positions. Each byte that belongs to no valid character counts
// as one of its own, so 'ab\228\184' has four characters and -2 yields its last two bytes.
TEST_F(LuaUtf8, SubAndByteCountCharacters) {
    // sub clamps positions outside the text: 0 and -100 start at the first character, and 10 gives
    // an empty string. byte returns code points, and for an invalid byte the value of that byte.
    const Case cases[] = {
        {"utf8.sub('héllo', 2, 3)", "él"},
        {"utf8.sub('héllo', 2)", "éllo"},
        {"utf8.sub('héllo', -3)", "llo"},
        {"utf8.sub('héllo', 0)", "héllo"},
        {"utf8.sub('héllo', -100, 2)", "hé"},
        {"utf8.sub('héllo', 4, 2)", ""},
        {"utf8.sub('héllo', 10)", ""},
        {"utf8.sub('中文😀', -1)", "😀"},
        {"utf8.sub('中文😀', 2, 2)", "文"},
        {"utf8.sub('a\\128b', 2, 2)", "\200"},
        {"utf8.sub('ab\\228\\184', -2)", "\344\270"},
        {"utf8.sub('\\192\\175x', 1, 1)", "\300"},
        {"utf8.byte('héllo')", "104"},
        {"utf8.byte('héllo', 2)", "233"},
        {"utf8.byte('héllo', -1)", "111"},
        {"utf8.byte('héllo', 1, -1)", "104|233|108|108|111"},
        {"utf8.byte('中文😀', 1, -1)", "20013|25991|128512"},
        {"utf8.byte('abc', 4)", ""},
        {"utf8.byte('a\\128\\237\\160\\128', 2, -1)", "128|237|160|128"},
    };
    Check(cases);
}

// char accepts values far above U+10FFFF: 0x7FFFFFFF still encodes, in six bytes, and 0x80000000
// is refused.
TEST_F(LuaUtf8, CharAndCharpattern) {
    // charpattern holds a real zero byte; handled as a C string it would end after "[" instead of
    // having its 14 bytes.
    const Case cases[] = {
        {"utf8.char(72, 233, 20013, 128512)", "Hé中😀"},
        {"utf8.char()", ""},
        {"utf8.char(0x10FFFF) == '\\244\\143\\191\\191'", "true"},
        {"#utf8.char(0x7FFFFFFF)", "6"},
        {"utf8.char(-1)", "error: bad argument #1 to 'char' (value out of range)"},
        {"utf8.char(65, 0x80000000)", "error: bad argument #2 to 'char' (value out of range)"},
        {"utf8.charpattern == '[\\0-\\127\\194-\\253][\\128-\\191]*'", "true"},
        {"#utf8.charpattern", "14"},
    };
    Check(cases);
    // With this module's gmatch the byte-level pattern still steps one
    // character at a time; a stray continuation byte joins the one before.
    EXPECT_EQ("a,é,中,😀,x\200,", Run(
        "local out = {} for c in utf8.gmatch('aé中😀x\\128', utf8.charpattern) do out[#out + 1] = c .. ',' end "
        "return table.concat(out)"));
}

// Byte positions as in len, but bad text raises where len returns nil. A range that ends before it
// starts gives no values, and a start at byte 3, inside é, is invalid.
TEST_F(LuaUtf8, Codepoint) {
    // The fourth argument lifts the checks on surrogates and on the upper limit: \237\160\128 then
    // decodes to 0xD800, which is 55296, and \244\144\128\128 to 0x110000, which is 1114112.
    const Case cases[] = {
        {"utf8.codepoint('héllo')", "104"},
        {"utf8.codepoint('héllo', 2)", "233"},
        {"utf8.codepoint('héllo', 1, -1)", "104|233|108|108|111"},
        {"utf8.codepoint('中文😀', 1, -1)", "20013|25991|128512"},
        {"utf8.codepoint('abc', 3, 2)", ""},
        {"utf8.codepoint('héllo', 3)", "error: invalid UTF-8 code"},
        {"utf8.codepoint('a\\228\\184', 2)", "error: invalid UTF-8 code"},
        {"utf8.codepoint('\\192\\175')", "error: invalid UTF-8 code"},
        {"utf8.codepoint('\\237\\160\\128')", "error: invalid UTF-8 code"},
        {"utf8.codepoint('\\237\\160\\128', 1, 1, true)", "55296"},
        {"utf8.codepoint('\\244\\144\\128\\128', 1, 1, true)", "1114112"},
        {"utf8.codepoint('abc', 0)", "error: bad argument #2 to 'codepoint' (out of bounds)"},
        {"utf8.codepoint('abc', 1, 4)", "error: bad argument #3 to 'codepoint' (out of bounds)"},
    };
    Check(cases);
}

// Returns the byte where the n-th character starts. In 'héllo' 3 gives 4, since é takes two bytes;
// 6 gives 7, one past the end, and 7 gives nil. With n = 0 it finds the start of the character
// that holds the given byte.
TEST_F(LuaUtf8, Offset) {
    // Continuation bytes are stepped over whether valid or not: in 'a\128' one step back from the
    // end lands on a, at 1. sub differs here, as it counts each stray byte.
    const Case cases[] = {
        {"utf8.offset('héllo', 3)", "4"},
        {"utf8.offset('héllo', -1)", "6"},
        {"utf8.offset('héllo', -4)", "2"},
        {"utf8.offset('héllo', 0, 3)", "2"},
        {"utf8.offset('héllo', 6)", "7"},
        {"utf8.offset('héllo', 7)", "nil"},
        {"utf8.offset('héllo', -6)", "nil"},
        {"utf8.offset('中文😀', -1)", "7"},
        {"utf8.offset('中文😀', 3)", "7"},
        {"utf8.offset('ab\\228\\184', 4)", "5"},         // the cut-off sequence is one step
        {"utf8.offset('a\\128', -1)", "1"},
        {"utf8.offset('\\128\\128', 0, 2)", "1"},
        {"utf8.offset('héllo', 1, 3)", "error: initial position is a continuation byte"},
        {"utf8.offset('abc', 1, 5)", "error: bad argument #3 to 'offset' (position out of bounds)"},
    };
    Check(cases);
}

TEST_F(LuaUtf8, Codes) {
    // The loop lists "position:code point" with positions in bytes: after h and the two-byte é, 中
    // is at 4 and 😀 at 7.
    const std::string collect =
        "local out = {} for p, c in utf8.codes(%s) do out[#out + 1] = p .. ':' .. c end return table.concat(out, ' ')";
    // arguments is Lua source for the whole argument list, so a second argument can come with it;
    // 2 is the length of "%s".
    auto codes = [&](const std::string& arguments) {
        std::string code = collect;
        code.replace(code.find("%s"), 2, arguments);
        return Run(code);
    };
    EXPECT_EQ("1:104 2:233 4:20013 7:128512", codes("'hé中😀'"));
    EXPECT_EQ("", codes("''"));
    EXPECT_EQ("error: invalid UTF-8 code", codes("'a\\128'"));
    EXPECT_EQ("error: invalid UTF-8 code", codes("'a\\228\\184'"));
    EXPECT_EQ("error: invalid UTF-8 code", codes("'\\192\\175'"));
    EXPECT_EQ("error: invalid UTF-8 code", codes("'\\244\\144\\128\\128'"));
    EXPECT_EQ("error: invalid UTF-8 code", codes("'x\\237\\160\\128'"));
    EXPECT_EQ("1:120 2:55296", codes("'x\\237\\160\\128', true"));
}

// Each character maps to one character: ß stays as it is and İ becomes plain i. A round trip can
// change the text: ς goes up to Σ, which comes down as σ.
TEST_F(LuaUtf8, UpperLowerAndReverse) {
    // Bytes outside valid characters pass through upper and lower unchanged. reverse moves each of
    // them on its own, so the cut-off \228\184 comes out as \184\228.
    const Case cases[] = {
        {"utf8.upper('héllo wörld')", "HÉLLO WÖRLD"},
        {"utf8.lower('ÀÉÎÕÜ Þ')", "àéîõü þ"},
        {"utf8.upper('ÿ'), utf8.lower('Ÿ')", "Ÿ|ÿ"},
        {"utf8.upper('ąčęšžłń')", "ĄČĘŠŽŁŃ"},
        {"utf8.lower('ĄČĘŠŽŁŃ')", "ąčęšžłń"},
        {"utf8.upper('αβγ άέ ς')", "ΑΒΓ ΆΈ Σ"},
        {"utf8.lower('ΑΒΓ ΆΈ Σ')", "αβγ άέ σ"},
        {"utf8.upper('привет ёж')", "ПРИВЕТ ЁЖ"},
        {"utf8.lower('ПРИВЕТ ЁЖ')", "привет ёж"},
        {"utf8.upper('ß中😀1'), utf8.lower('İI')", "ß中😀1|ii"},
        {"utf8.upper('a\\128b\\228')", "A\200B\344"},
        {"utf8.lower('X\\192\\175Y')", "x\300\257y"},
        {"utf8.reverse('héllo')", "olléh"},
        {"utf8.reverse('中文😀')", "😀文中"},
        {"utf8.reverse('a\\128é')", "é\200a"},
        {"utf8.reverse('ab\\228\\184')", "\270\344ba"},
        {"utf8.reverse('')", ""},
    };
    Check(cases);
}

// insert puts the text before the given character, so length + 1 appends and one more raises,
// while -1 goes before the last character. Without a position it appends.
TEST_F(LuaUtf8, InsertAndRemove) {
    // Both ends of remove default to the last character: no positions drop one character, a start
    // alone drops the rest. An empty range such as 4, 2 changes nothing.
    const Case cases[] = {
        {"utf8.insert('héllo', '!')", "héllo!"},
        {"utf8.insert('héllo', 2, '→')", "h→éllo"},
        {"utf8.insert('héllo', -1, 'X')", "héllXo"},
        {"utf8.insert('héllo', 6, 'X')", "hélloX"},
        {"utf8.insert('中文', 1, '😀')", "😀中文"},
        {"utf8.insert('a\\128', 2, 'b')", "ab\200"},
        {"utf8.insert('héllo', 7, 'X')", "error: bad argument #2 to 'insert' (index out of range)"},
        {"utf8.remove('héllo')", "héll"},
        {"utf8.remove('héllo', 2)", "h"},
        {"utf8.remove('héllo', 2, 3)", "hlo"},
        {"utf8.remove('héllo', -2, -2)", "hélo"},
        {"utf8.remove('héllo', 4, 2)", "héllo"},
        {"utf8.remove('中文😀', 1, 1)", "文😀"},
        {"utf8.remove('a\\128b', 2, 2)", "ab"},
        {"utf8.remove('ab\\228\\184', -1)", "ab\344"},
    };
    Check(cases);
}

// Counts display columns: wide characters take 2, a combining accent 0. With true as the second
// argument α and β count as wide, so 'αβ' goes from 2 to 4.
TEST_F(LuaUtf8, Width) {
    // The third argument is the width of a tab or stray byte, 1 by default: 'a\t' with 2 gives 1 +
    // 2 = 3. A number in place of the text is taken as a code point.
    const Case cases[] = {
        {"utf8.width('abc')", "3"},
        {"utf8.width('中文')", "4"},
        {"utf8.width('héllo')", "5"},
        {"utf8.width('e\\204\\129')", "1"},   // e and a combining acute accent
        {"utf8.width('😀한')", "4"},
        {"utf8.width('αβ'), utf8.width('αβ', true)", "2|4"},
        {"utf8.width(0x4E2D), utf8.width(0x301), utf8.width(65)", "2|0|1"},
        {"utf8.width('a\\t'), utf8.width('a\\t', false, 2)", "1|3"},
        {"utf8.width('a\\128'), utf8.width('a\\128', false, 0)", "2|1"},
        {"utf8.width(-1)", "error: bad argument #1 to 'width' (value out of range)"},
    };
    Check(cases);
}

// Digits after % are decimal, with or without u; x or X makes them hexadecimal. Braces are
// optional but must be closed. A % before another character yields that character, so %% is % and
// %a is a.
TEST_F(LuaUtf8, Escape) {
    const Case cases[] = {
        {"utf8.escape('%233')", "é"},
        {"utf8.escape('%{233}x')", "éx"},
        {"utf8.escape('%u20013%u{25991}')", "中文"},
        {"utf8.escape('%x4E2D%X{1F600}')", "中😀"},
        {"utf8.escape('100%% %a')", "100% a"},
        {"utf8.escape('plain')", "plain"},
        {"utf8.escape('%')", "error: malformed escape (ends with '%')"},
        {"utf8.escape('%x{12')", "error: malformed escape (missing '}')"},
        {"utf8.escape('%xZ')", "error: malformed escape (no digits)"},
        {"utf8.escape('%{99999999999}')", "error: escape value out of range"},
    };
    Check(cases);
}

// Positions, position captures included, are characters: 'llo' in 'héllo' is at 3 to 5, though its
// bytes are 4 to 6. An empty match ends one before it starts, so a start of 10 is clamped to 6 and
// gives 6|5.
TEST_F(LuaUtf8, FindAndMatch) {
    // Matching goes by whole characters: the byte \195 that begins é is not found inside it, while
    // a stray \128 is a character and can be found or captured. Sets and %b take multi-byte
    // characters too.
    const Case cases[] = {
        {"utf8.find('héllo', 'l')", "3|3"},
        {"utf8.find('héllo', 'llo')", "3|5"},
        {"utf8.find('héllo', 'é')", "2|2"},
        {"utf8.find('héllo', 'l', 4)", "4|4"},
        {"utf8.find('héllo', 'l', -1)", "nil"},
        {"utf8.find('héllo', '')", "1|0"},
        {"utf8.find('héllo', '', 10)", "6|5"},
        {"utf8.find('a.b', '.', 1, true)", "2|2"},
        {"utf8.find('中文😀x', '😀')", "3|3"},
        {"utf8.find('héllo', 'h.l')", "1|3"},
        {"utf8.find('héllo', '(l+)')", "3|4|ll"},
        {"utf8.find('héllo', '()l()')", "3|3|3|4"},
        {"utf8.find('héllo wörld', '%a+', 6)", "7|11"},
        {"utf8.find('xyzé', '[à-ÿ]')", "4|4"},
        {"utf8.find('aÉ', '%u')", "2|2"},
        {"utf8.find('éa1', '[^%a]')", "3|3"},
        {"utf8.find('é', '\\195')", "nil"},                // a stray byte never matches inside a character
        {"utf8.find('é', '\\195', 1, true)", "nil"},
        {"utf8.find('a\\128b', '\\128')", "2|2"},
        {"utf8.find('x\\228\\184', '.$')", "3|3"},
        {"utf8.match('héllo wörld', '(%a+) (%a+)')", "héllo|wörld"},
        {"utf8.match('kéy = välue', '(%w+)%s*=%s*(%S+)')", "kéy|välue"},
        {"utf8.match('x = 中文', '=%s*(.+)')", "中文"},
        {"utf8.match('héllo', '()ll()')", "3|5"},
        {"utf8.match('héllo', 'l', 5)", "nil"},
        {"utf8.match('«a«b»»c', '%b«»')", "«a«b»»"},
        {"utf8.match(' wörld', '%f[%a]%a+')", "wörld"},
        {"utf8.match('ééxéé', '(éé)x%1')", "éé"},
        {"utf8.match('ééé!', '(.*)é!')", "éé"},            // greedy, then backs off by whole characters
        {"utf8.match('a\\228\\184é!', '(.*)é!')", "a\344\270"},
        {"utf8.match('ab\\128cd', 'b(.)c')", "\200"},
        {"utf8.match('aaab', '^a-b$')", "aaab"},
        {"utf8.match('中文', '^文')", "nil"},
        {"utf8.match('é\\128x', utf8.charpattern)", "é\200"},
    };
    Check(cases);
}

TEST_F(LuaUtf8, MalformedPatternsRaise) {
    // string.rep builds the patterns that break the limits: 40 open captures are refused, and so
    // are 300 optional items against 300 letters.
    const Case cases[] = {
        {"utf8.find('ab', '%')", "error: malformed pattern (ends with '%')"},
        {"utf8.find('ab', '[a')", "error: malformed pattern (missing ']')"},
        {"utf8.find('ab', '(a')", "error: unfinished capture"},
        {"utf8.match('ab', 'a)')", "error: invalid pattern capture"},
        {"utf8.find('ab', '%f')", "error: missing '[' after '%f' in pattern"},
        {"utf8.find('ab', '%b')", "error: malformed pattern (missing arguments to '%b')"},
        {"utf8.find('ab', '(a)%2')", "error: invalid capture index"},
        {"utf8.find('a', string.rep('(', 40))", "error: too many captures"},
        {"utf8.find(string.rep('a', 300), string.rep('a?', 300))", "error: pattern too complex"},
    };
    Check(cases);
}

TEST_F(LuaUtf8, Gmatch) {
    // b is nil when the pattern has at most one capture, so a single value is listed alone and a
    // pair as "a=b". Position captures are numbers, hence the tostring.
    auto all = [&](const std::string& subject, const std::string& pattern) {
        return Run("local out = {} for a, b in utf8.gmatch(" + subject + ", " + pattern + ") do "
                   "out[#out + 1] = b and (a .. '=' .. b) or tostring(a) end return table.concat(out, '|')");
    };
    EXPECT_EQ("héllo|wörld|中文", all("'héllo wörld 中文'", "'%S+'"));
    EXPECT_EQ("a|é|中|\200", all("'aé中\\128'", "'.'"));
    EXPECT_EQ("1|2|3|4", all("'aéb'", "'()'"));
    EXPECT_EQ("k1=v1|ké=vé", all("'k1=v1, ké=vé'", "'(%w+)=(%w+)'"));
    EXPECT_EQ("", all("''", "'.'"));
    // An empty pattern matches before a, before é and at the end, which makes 3.
    EXPECT_EQ("3", Run("local n = 0 for _ in utf8.gmatch('aé', '') do n = n + 1 end return n"));
}

// The count includes matches left as they were: the table has a value only for é, yet all 5
// characters count. A function that returns nil keeps its match too.
TEST_F(LuaUtf8, Gsub) {
    // The empty pattern matches at the six places around and between five characters. In a
    // replacement %0 is the whole match and %% a plain %, so '%%1' gives the text %1.
    const Case cases[] = {
        {"utf8.gsub('héllo', 'l', 'L')", "héLLo|2"},
        {"utf8.gsub('héllo wörld', '%a+', '<%0>')", "<héllo> <wörld>|2"},
        {"utf8.gsub('héllo', '', '-')", "-h-é-l-l-o-|6"},
        {"utf8.gsub('héllo', '.', {['é'] = 'e'})", "hello|5"},
        {"utf8.gsub('héllo', '(.)', utf8.upper)", "HÉLLO|5"},
        {"utf8.gsub('héllo', 'l', 'L', 1)", "héLlo|1"},
        {"utf8.gsub('abc', '%w', '%%1')", "%1%1%1|3"},
        {"utf8.gsub('kéy=val', '(%w+)=(%w+)', '%2=%1')", "val=kéy|1"},
        {"utf8.gsub('héllo', '^h', 'H')", "Héllo|1"},
        {"utf8.gsub('abc', 'b', function() return nil end)", "abc|1"},
        {"utf8.gsub('a\\128b', '\\128', '?')", "a?b|1"},
        {"utf8.gsub('é', '\\195', 'X')", "é|0"},
        {"utf8.gsub('ab\\228\\184', '.', '[%0]')", "[a][b][\344][\270]|4"},
        {"utf8.gsub('abc', 'b', true)", "error: bad argument #3 to 'gsub' (string/function/table expected)"},
        {"utf8.gsub('abc', 'b', function() return {} end)", "error: invalid replacement value (a table)"},
        {"utf8.gsub('abc', 'b', '%')", "error: invalid use of '%' in replacement string"},
        {"utf8.gsub('abc', 'b', '%2')", "error: invalid capture index"},
    };
    Check(cases);
}

} // namespace
