// The `crypto` module: digests and HMACs of Lua strings through the
// platform's digest service. Preloaded: require("crypto") opens it.
#pragma once

struct lua_State;

namespace Vun {

class LuaLibCrypto {
public:
    // Registers the table `crypto` with digest, hmac and the algorithm
    // constants, and leaves it on the stack.
    static int Open(lua_State* L);
};

} // namespace Vun
