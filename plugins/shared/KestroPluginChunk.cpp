/*
 * Runs plugin chunks and opens provider-based libraries, each leaving its result on the Lua stack.
 */
#include "KestroPluginChunk.h"

#include "KestroLibrary.h"
#include "KestroLua.h"

namespace Kestro {

int RunLibraryChunk(lua_State* L, lua_CFunction load, const char* libraryName) {
    // A failed load leaves its error on top, popped once logged. lua_tostring gives null for an
    // error that is no string, hence the fallback text.
    if (0 != load(L)) {
        KestroLog("ERROR: %s: %s\n", libraryName, lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load the library");
        lua_pop(L, 1);
        return 0;
    }
    if (0 != KestroLuaDoCall(L, 0, 1)) {
        return 0;
    }
    return 1;
}

int OpenProviderLibrary(lua_State* L, const char* providerModule, lua_CFunction openProvider,
                        lua_CFunction openChunk) {
    KestroLuaRegisterModuleLoader(L, providerModule, openProvider, 0);
    if (!KestroLibraryNewWithFactory(L, openChunk, nullptr, nullptr)) {
        lua_pushnil(L);
    }
    return 1;
}

} // namespace Kestro
