// The 'gameNetwork' library: a provider-based library written in Lua (the chunk
// "gameNetwork"), with the stand-in provider "KestroProvider.gameNetwork" until a game
// makes one of its own current with gameNetwork.init.

#include "KestroLua.h"
#include "KestroPluginChunk.h"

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
    return Kestro::RunLibraryChunk(L, &KestroPluginLuaLoad_gameNetwork, "gameNetwork");
}

} // namespace

extern "C" KESTRO_LUA_EXPORT int luaopen_gameNetwork(lua_State* L) {
    return Kestro::OpenProviderLibrary(L, "KestroProvider.gameNetwork", &OpenProvider, &OpenChunk);
}
