// The 'gameNetwork' library: a provider-based library written in Lua (the chunk
// "gameNetwork"), with the stand-in provider "KestroProvider.gameNetwork" until a game
// makes one of its own current with gameNetwork.init.

#include "KestroLibrary.h"
#include "KestroLua.h"

#include "Vun_LuaChunk.h"

extern "C" {
#include "lua.h"
}

VUN_LUA_DECLARE_CHUNK(gameNetwork);
VUN_LUA_DECLARE_CHUNK(KestroProvider_gameNetwork);

extern "C" KESTRO_LUA_EXPORT int KestroPluginLuaLoad_gameNetwork(lua_State* L) {
    return Vun_LuaLoadChunk_gameNetwork(L);
}

extern "C" KESTRO_LUA_EXPORT int KestroPluginLuaLoad_KestroProvider_gameNetwork(lua_State* L) {
    return Vun_LuaLoadChunk_KestroProvider_gameNetwork(L);
}

namespace {

int OpenProvider(lua_State* L) {
    return KestroLuaOpenModule(L, &KestroPluginLuaLoad_KestroProvider_gameNetwork);
}

int OpenChunk(lua_State* L) {
    if (0 != KestroPluginLuaLoad_gameNetwork(L)) {
        KestroLog("ERROR: gameNetwork: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load the library");
        lua_pop(L, 1);
        return 0;
    }
    if (0 != KestroLuaDoCall(L, 0, 1)) {
        return 0;
    }
    return 1;
}

} // namespace

extern "C" KESTRO_LUA_EXPORT int luaopen_gameNetwork(lua_State* L) {
    KestroLuaRegisterModuleLoader(L, "KestroProvider.gameNetwork", &OpenProvider, 0);
    if (!KestroLibraryNewWithFactory(L, &OpenChunk, nullptr, nullptr)) {
        lua_pushnil(L);
    }
    return 1;
}
