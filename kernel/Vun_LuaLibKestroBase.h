// The engine's base library "kestrobaselib": its print sends the texts of
// its arguments to the system log (never to standard output).
#ifndef Vun_LuaLibKestroBase_H
#define Vun_LuaLibKestroBase_H

struct lua_State;

// Registers the global table kestrobaselib with the function print and
// leaves the table on the stack. Returns 1.
int Vun_OpenKestroBaseLibrary(lua_State* L);

#endif // Vun_LuaLibKestroBase_H
