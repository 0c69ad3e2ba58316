// The pattern functions of the UTF-8 module: find, match, gmatch and gsub
// with Lua's pattern language, where a pattern item stands for one character
// instead of one byte. "." matches any character, "[à-ö]" a range of code
// points, and the classes (%a, %l, %s, ...) know letters, spaces and
// punctuation beyond ASCII. Positions (from find, from position captures and
// for init) count characters; negative ones count back from the end.
//
// A byte of the pattern that starts no valid sequence stands for itself as a
// byte: on its own it matches the same stray byte of the subject, and as the
// end of a range it makes a byte range that compares with the first byte of a
// subject character. So the byte-level character pattern
// "[\0-\x7F\xC2-\xFD][\x80-\xBF]*" still matches exactly one character
// (or one stray continuation byte) at a time.
#ifndef Vun_LuaUtf8Pattern_H
#define Vun_LuaUtf8Pattern_H

struct lua_State;

namespace Vun {

class LuaUtf8Pattern {
public:
    // find(s, pattern [, init [, plain]]): first and last character of the
    // first match and its captures, or nil.
    static int Find(lua_State* L);
    // match(s, pattern [, init]): the captures of the first match, or the
    // whole match when the pattern has none; nil when nothing matches.
    static int Match(lua_State* L);
    // gmatch(s, pattern): an iterator over the successive matches.
    static int GMatch(lua_State* L);
    // gsub(s, pattern, repl [, n]): the text with (up to n) matches replaced
    // by a string with %0-%9, a table entry or a function's result, and the
    // number of matches.
    static int GSub(lua_State* L);
};

} // namespace Vun

#endif // Vun_LuaUtf8Pattern_H
