// The engine's built-in Lua libraries (compiled chunks in the executable) and
// their package.preload rows.
#ifndef Vun_LuaBuiltinModules_H
#define Vun_LuaBuiltinModules_H

#include "lua.h"

namespace Vun
{

// One package.preload row: the module name and its opener.
struct LuaModuleRow
{
	const char *fName;
	lua_CFunction fOpener;
};

} // namespace Vun

// The rows of the built-in Lua libraries in their fixed order, ended by a row
// whose name is null. The Lua context installs them after the rows of the
// native modules ("lpeg", "re", "crypto", "sqlite3", "physics", "store",
// "plugin.utf8").
const Vun::LuaModuleRow *Vun_LuaBuiltinModuleRows();

// Sets package.preload[name] = opener for every built-in row, in order.
// Needs the package library to be open; the stack is left unchanged.
void Vun_LuaRegisterBuiltinModules(lua_State *L);

#endif // Vun_LuaBuiltinModules_H
