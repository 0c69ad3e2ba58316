// The built-in shell and default kernel texts, read from their compiled Lua
// chunks (each returns a kernel definition table).
#pragma once

#include "Vun_LuaChunk.h"

#include <string>

VUN_LUA_DECLARE_CHUNK(shell_default_gl);
VUN_LUA_DECLARE_CHUNK(kernel_default_gl);

namespace KestroTest
{

struct KernelDefinition
{
	std::string category;
	std::string name;
	std::string vertex;
	std::string fragment;
	std::string error; // empty when the chunk ran and returned a table
};

inline KernelDefinition LoadKernelDefinition(int (*loader)(lua_State*))
{
	KernelDefinition result;
	lua_State* L = luaL_newstate();
	if (!L) { result.error = "no Lua state"; return result; }
	if (0 != loader(L) || 0 != lua_pcall(L, 0, 1, 0) || !lua_istable(L, -1))
	{
		const char* message = lua_tostring(L, -1);
		result.error = message ? message : "the chunk returned no table";
		lua_close(L);
		return result;
	}
	const struct { const char* key; std::string* out; } fields[] = {
		{ "category", &result.category }, { "name", &result.name },
		{ "vertex", &result.vertex }, { "fragment", &result.fragment },
	};
	for (const auto& f : fields)
	{
		lua_getfield(L, -1, f.key);
		if (const char* s = lua_tostring(L, -1)) { *f.out = s; }
		lua_pop(L, 1);
	}
	lua_close(L);
	return result;
}

inline const KernelDefinition& ShellDefault()
{
	static const KernelDefinition sShell = LoadKernelDefinition(&Vun_LuaLoadChunk_shell_default_gl);
	return sShell;
}

inline const KernelDefinition& KernelDefault()
{
	static const KernelDefinition sKernel = LoadKernelDefinition(&Vun_LuaLoadChunk_kernel_default_gl);
	return sKernel;
}

} // namespace KestroTest
