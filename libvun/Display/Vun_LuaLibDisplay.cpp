/*
 * Builds the global display table, binding each C function to its Display through a light userdata
 * upvalue. Lua doesn't own that pointer, so the Display must outlive calls to these functions.
 */
#include "Vun_LuaLibDisplay.h"

#include "Vun_Display.h"

#include "lua.h"
#include "lauxlib.h"

namespace Vun {

namespace {

Display* ToDisplay(lua_State* L)
{
    return static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Frame profiling is not recorded yet: profiles are nil.
int profileNoop(lua_State* L)
{
    return 0;
}

int collectOrphans(lua_State* L)
{
    if (Display* display = ToDisplay(L))
    {
        display->Collect(L);
    }
    return 0;
}

const luaL_Reg kFunctions[] = {
    {"_initProfiling", profileNoop},
    {"_allocateProfile", profileNoop},
    {"_beginProfile", profileNoop},
    {"_addProfileEntry", profileNoop},
    {"_endProfile", profileNoop},
    {"_collectOrphans", collectOrphans},
    {nullptr, nullptr},
};

} // namespace

void LuaLibDisplay::Initialize(lua_State* L, Display& display)
{
    lua_newtable(L);
    for (const luaL_Reg* entry = kFunctions; entry->name; ++entry)
    {
        lua_pushlightuserdata(L, &display);
        lua_pushcclosure(L, entry->func, 1);
        lua_setfield(L, -2, entry->name);
    }
    // Both helpers must leave the table on top of the stack, since lua_setglobal takes whatever is
    // there as display.
    AddConstructors(L, display);
    AddScreenFunctions(L, display);
    lua_setglobal(L, "display");
}

} // namespace Vun
