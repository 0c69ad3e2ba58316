// The "lpeg" module as scripts get it: the system's LPeg with a size check in
// front of every function and operator that turns its arguments into
// patterns.
//
// LPeg sizes a new pattern with int arithmetic and no bound: a number n
// becomes a pattern of about 2n nodes, p^n one of about n times p's size, and
// p * q the sum of both. A script's huge count or a product of large patterns
// overflows that size and LPeg writes past the pattern it allocated. The check
// estimates the size of the result from the arguments and raises a Lua error
// naming the function before LPeg sees them.
#ifndef Vun_LuaLibLpeg_H
#define Vun_LuaLibLpeg_H

extern "C" {
#include "lua.h"
}

namespace Vun {

class LuaLibLpeg {
public:
    // Opens the module: leaves its table on the stack and returns 1.
    static int Open(lua_State* L);

    // The most tree nodes a pattern may have; far below where LPeg's sizes
    // overflow and above what any real grammar needs.
    static constexpr double kMaxNodes = 16.0 * 1024 * 1024;
};

} // namespace Vun

#endif // Vun_LuaLibLpeg_H
