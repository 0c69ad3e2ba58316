// The UTF-8 string module "plugin.utf8": the utf8 functions of later Lua
// versions (len, char, charpattern, codepoint, offset, codes), which count in
// bytes, and string-library functions that count in characters (sub, byte,
// upper, lower, reverse, find, match, gmatch, gsub, insert, remove, width,
// escape).
//
// Text need not be valid: the byte-position functions report or raise on
// invalid sequences as their Lua counterparts do, and the character functions
// take each byte that does not start a valid sequence as a character of its
// own. Nothing is ever read past the end of a string.
#ifndef Vun_LuaLibUtf8_H
#define Vun_LuaLibUtf8_H

extern "C" {
#include "lua.h"
}

#include <cstddef>

namespace Vun {

class LuaLibUtf8 {
public:
    // Opens the module: leaves its table on the stack and returns 1.
    static int Open(lua_State* L);

    // The integer argument arg, or fallback when it is none or nil. Numbers
    // beyond what a double holds exactly are clamped, so any number converts.
    static lua_Integer IntegerArg(lua_State* L, int arg, lua_Integer fallback);

    // A character position as string.sub reads one: a negative position
    // counts back from the end (-1 the last of count characters), and one
    // before the first becomes 0.
    static lua_Integer RelativePosition(lua_Integer position, size_t count);
};

} // namespace Vun

// The module's opener under the name a plugin's entry point has.
extern "C" int luaopen_plugin_utf8(lua_State* L);

#endif // Vun_LuaLibUtf8_H
