// The `display` library.
//
// Initialize makes the table and fills it in three parts: the object
// constructors, the screen/capture/settings functions, and the profiling and
// collection entry points the bootstrap chunk calls.
#pragma once

struct lua_State;

namespace Vun {

class Display;

class LuaLibDisplay {
public:
    // Registers the global table `display`; its functions reach the display
    // through upvalue 1. Leaves the stack as it was.
    static void Initialize(lua_State* L, Display& display);

    // Each adds its functions to the table on top of the stack; each
    // function gets the display as upvalue 1.
    static void AddConstructors(lua_State* L, Display& display);
    static void AddScreenFunctions(lua_State* L, Display& display);
};

} // namespace Vun
