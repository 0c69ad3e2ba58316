// The 'analytics' library: a provider-based library written in Lua (the chunk
// "analytics"), with the stand-in provider "KestroProvider.analytics" until a game
// makes one of its own current with analytics.init.

#include "KestroLua.h"
#include "KestroPluginChunk.h"

#include "Vun_LuaChunk.h"

extern "C" {
#include "lua.h"
}

VUN_LUA_DECLARE_CHUNK(analytics);
VUN_LUA_DECLARE_CHUNK(KestroProvider_analytics);

extern "C" KESTRO_LUA_EXPORT int KestroPluginLuaLoad_analytics(lua_State* L) {
    return Vun_LuaLoadChunk_analytics(L);
}

extern "C" KESTRO_LUA_EXPORT int KestroPluginLuaLoad_KestroProvider_analytics(lua_State* L) {
    return Vun_LuaLoadChunk_KestroProvider_analytics(L);
}

namespace {

int OpenProvider(lua_State* L) {
    return KestroLuaOpenModule(L, &KestroPluginLuaLoad_KestroProvider_analytics);
}

int OpenChunk(lua_State* L) {
    return Kestro::RunLibraryChunk(L, &KestroPluginLuaLoad_analytics, "analytics");
}

} // namespace

extern "C" KESTRO_LUA_EXPORT int luaopen_analytics(lua_State* L) {
    return Kestro::OpenProviderLibrary(L, "KestroProvider.analytics", &OpenProvider, &OpenChunk);
}
