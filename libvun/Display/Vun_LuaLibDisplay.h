// The `display` library.
//
// For now a stand-in with what the bootstrap chunk calls: the event-profiling
// entry points (no profiling yet) and the orphan collection. The full library
// replaces it.
#pragma once

struct lua_State;

namespace Vun {

class Display;

class LuaLibDisplay {
public:
    // Registers the global table `display`; its functions reach the display
    // through upvalue 1. Leaves the stack as it was.
    static void Initialize(lua_State* L, Display& display);
};

} // namespace Vun
