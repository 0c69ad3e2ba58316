// The `native` library. For now a stand-in: an empty table, so that the
// bootstrap chunk can extend it; native views and popups join it later.
#pragma once

struct lua_State;

namespace Vun {

class LuaLibNative {
public:
    // Registers the global table `native` and leaves it on the stack.
    static int Open(lua_State* L);
};

} // namespace Vun
