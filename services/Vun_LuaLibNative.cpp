#include "Vun_LuaLibNative.h"

#include "lua.h"
#include "lauxlib.h"

namespace Vun {

int LuaLibNative::Open(lua_State* L)
{
    static const luaL_Reg kFunctions[] = {{nullptr, nullptr}};
    luaL_register(L, "native", kFunctions);
    return 1;
}

} // namespace Vun
