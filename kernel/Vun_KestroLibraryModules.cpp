// The class modules of the engine's library tables, for `require`:
// "KestroPrototype", "KestroLibrary" and "KestroProvider".

#include "KestroLibrary.h"

#include "Vun_Lua.h"
#include "Vun_LuaChunk.h"

VUN_LUA_DECLARE_CHUNK(KestroPrototype);
VUN_LUA_DECLARE_CHUNK(KestroLibrary);
VUN_LUA_DECLARE_CHUNK(KestroProvider);

// Registers the three modules in package.preload.
int KestroLibraryInitialize(lua_State* L)
{
    static const Vun::Lua::ModuleLoader kModules[] = {
        {"KestroPrototype", Vun_LuaOpenChunk_KestroPrototype},
        {"KestroLibrary", Vun_LuaOpenChunk_KestroLibrary},
        {"KestroProvider", Vun_LuaOpenChunk_KestroProvider},
        {nullptr, nullptr},
    };
    Vun::Lua::RegisterModuleLoaders(L, kModules);
    return 0;
}
