// The 'ads' library: a provider-based library written in Lua (the chunk
// "ads"), with the stand-in provider "KestroProvider.ads" until a game
// makes one of its own current with ads.init.

#include "KestroLibrary.h"
#include "KestroLua.h"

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
    if (0 != KestroPluginLuaLoad_ads(L)) {
        KestroLog("ERROR: ads: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load the library");
        lua_pop(L, 1);
        return 0;
    }
    if (0 != KestroLuaDoCall(L, 0, 1)) {
        return 0;
    }
    return 1;
}

} // namespace

extern "C" KESTRO_LUA_EXPORT int luaopen_ads(lua_State* L) {
    KestroLuaRegisterModuleLoader(L, "KestroProvider.ads", &OpenProvider, 0);
    if (!KestroLibraryNewWithFactory(L, &OpenChunk, nullptr, nullptr)) {
        lua_pushnil(L);
    }
    return 1;
}
