// The `al` library: the OpenAL 1.1 state calls for listener and source
// properties (for example on the sources audio.play returns), on the mixer's
// context. The shape of a value follows from the parameter it belongs to.
#pragma once

struct lua_State;

namespace Vun {

class LuaLibAl {
public:
    static const char kName[];

    // Registers the global table `al` and leaves it on the stack.
    static int Open(lua_State* L);
};

} // namespace Vun
