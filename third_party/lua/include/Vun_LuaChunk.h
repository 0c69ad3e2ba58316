// Built-in Lua chunks embedded by kestro_embed_lua (cmake/LuaChunks.cmake).
#ifndef Vun_LuaChunk_H
#define Vun_LuaChunk_H

#include <stdint.h>

#include "lua.h"
#include "lauxlib.h"

// Declares the three functions of one embedded chunk; <id> is the chunk name
// with "." and "-" (any character that is not a letter, digit or "_") as "_".
#define VUN_LUA_DECLARE_CHUNK(id) \
	extern "C" const unsigned char *Vun_LuaChunkData_##id(uint64_t *size); \
	extern "C" int Vun_LuaLoadChunk_##id(lua_State *L); \
	extern "C" int Vun_LuaOpenChunk_##id(lua_State *L)

// Runs a module chunk as require does: the loader pushes the chunk (or, when
// loading failed, its error message), which is moved below every value on the
// stack and called with all of them as arguments and one result. Returns 1.
// A chunk that failed to load is thus called as a function, and the call
// raises a Lua error naming the value.
inline int Vun_LuaOpenChunkModule(lua_State *L, lua_CFunction loader)
{
	int nargs = lua_gettop(L);
	(void)loader(L);
	lua_insert(L, 1);
	lua_call(L, nargs, 1);
	return 1;
}

#endif // Vun_LuaChunk_H
