#include "Vun_LuaLibKestroBase.h"

#include "Vun_Log.h"
#include "Vun_TextHelpers.h"

#include "lauxlib.h"
#include "lua.h"

#include <string>

namespace {

// kestrobaselib.print(...): every value through the global tostring, the
// texts joined by tabs, one message to the system log.
int Print(lua_State* L) {
    const int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    std::string line;
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        if (!text) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) line += '\t';
        line += Vun_StringWithExternalString(text);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    Vun_LogWriteToSystemLog(line.c_str());
    return 0;
}

const luaL_Reg kFunctions[] = {
    {"print", Print},
    {nullptr, nullptr},
};

} // namespace

int Vun_OpenKestroBaseLibrary(lua_State* L) {
    luaL_register(L, "kestrobaselib", kFunctions);
    return 1;
}
