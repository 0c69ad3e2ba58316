// The 'ads' library: a provider-based library written in Lua (the chunk
// "ads"), with the stand-in provider "KestroProvider.ads" until a game
// makes one of its own current with ads.init.

#include "KestroLua.h"
#include "KestroPluginChunk.h"

#include "Vun_LuaChunk.h"

extern "C" {
#include "lua.h"
}

VUN_LUA_DECLARE_CHUNK(ads);
VUN_LUA_DECLARE_CHUNK(KestroProvider_ads);

extern "C" KESTRO_LUA_EXPORT int KestroPluginLuaLoad_ads(lua_State* L) {
    return Vun_LuaLoadChunk_ads(L);
}

extern "C" KESTRO_LUA_EXPORT int KestroPluginLuaLoad_KestroProvider_ads(lua_State* L) {
    return Vun_LuaLoadChunk_KestroProvider_ads(L);
}

namespace {

int OpenProvider(lua_State* L) {
    return KestroLuaOpenModule(L, &KestroPluginLuaLoad_KestroProvider_ads);
}

int OpenChunk(lua_State* L) {
    return Kestro::RunLibraryChunk(L, &KestroPluginLuaLoad_ads, "ads");
}

} // namespace

extern "C" KESTRO_LUA_EXPORT int luaopen_ads(lua_State* L) {
    return Kestro::OpenProviderLibrary(L, "KestroProvider.ads", &OpenProvider, &OpenChunk);
}
