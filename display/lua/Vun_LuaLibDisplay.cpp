/*
 * Builds the table behind the global `display` and supplies its profiling, timing and collection
 * functions. Initialize registers the loader and then requests the module, which runs
 * OpenDisplayModule to fill the table. The closures share one Display through a light userdata
 * upvalue, which owns nothing, so the display must outlive their use. Profiling calls go in order:
 * an id from _allocateProfile goes to _beginProfile, and the handle it returns goes to
 * _addProfileEntry and _endProfile.
 */
#include "Vun_LuaLibDisplay.h"

#include "KestroLua.h"
#include "Vun_Display.h"
#include "Vun_Log.h"
#include "Vun_LuaProxy.h"
#include "Vun_Profiling.h"
#include "Vun_StageObject.h"

#include "lua.h"
#include "lauxlib.h"

namespace Vun {

namespace {

Display* ToDisplay(lua_State* L)
{
    return static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Null when the upvalue holds no display; callers then return nil, 0 or nothing to Lua instead of
// raising an error.
Profiling* ToProfiling(lua_State* L)
{
    Display* display = ToDisplay(L);
    return display ? &display->GetProfiling() : nullptr;
}

// display._initProfiling(): scopes the interpreter opens and closes (also
// when an error unwinds them) open and end the lists.
int initProfiling(lua_State* L)
{
    if (Profiling* profiling = ToProfiling(L))
    {
        lua_setprofilehook(L, &Profiling::Hook, profiling);
    }
    return 0;
}

// display._allocateProfile(name) -> id
int allocateProfile(lua_State* L)
{
    Profiling* profiling = ToProfiling(L);
    if (!profiling || lua_type(L, 1) != LUA_TSTRING)
    {
        lua_pushnil(L);
        return 1;
    }
    // Lua sees ids from 1 while lists count from 0: index 0 leaves here as id 1, and beginProfile
    // subtracts the 1 again.
    lua_pushinteger(L, profiling->Allocate(lua_tostring(L, 1)) + 1);
    return 1;
}

// display._beginProfile(id) -> handle
int beginProfile(lua_State* L)
{
    Profiling* profiling = ToProfiling(L);
    if (!profiling || lua_type(L, 1) != LUA_TNUMBER)
    {
        lua_pushnil(L);
        return 1;
    }
    const lua_Number id = lua_tonumber(L, 1);
    // Written as a negated range so that NaN is refused too, and tested before the cast to keep
    // the conversion in range. With 3 lists, 3.5 is refused, while 2.7 passes and picks list index
    // 1.
    if (!(id >= 1.0 && id <= profiling->GetCount()))
    {
        lua_pushnil(L);
        return 1;
    }
    ProfilingList* list = profiling->GetList(static_cast<int32_t>(id) - 1);
    if (!profiling->Open(list))
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlightuserdata(L, list);
    // Reached only after Open succeeded, so a nil result leaves no profile entry behind.
    lua_pushprofileentry(L, static_cast<int>(id));
    return 1;
}

// display._addProfileEntry(handle, listener)
int addProfileEntry(lua_State* L)
{
    Profiling* profiling = ToProfiling(L);
    if (!profiling || lua_type(L, 1) != LUA_TLIGHTUSERDATA)
    {
        return 0;
    }
    const int type = lua_type(L, 2);
    if (type != LUA_TFUNCTION && type != LUA_TTABLE)
    {
        Vun_LogPrintf("ERROR: Profile entry expected to be function or table listener, got %s\n",
                      lua_typename(L, type));
        return 0;
    }
    ProfilingList* active = profiling->GetActive();
    // The handle is only compared, not dereferenced, so one whose list is no longer active is
    // ignored.
    if (active && lua_touserdata(L, 1) == active)
    {
        Profiling::AddEntry(*active, lua_topointer(L, 2),
                            type == LUA_TTABLE ? ProfilingEntry::kTableListener : ProfilingEntry::kFunctionListener);
    }
    return 0;
}

// display._endProfile(handle)
int endProfile(lua_State* L)
{
    Profiling* profiling = ToProfiling(L);
    if (!profiling || lua_type(L, 1) != LUA_TLIGHTUSERDATA)
    {
        return 0;
    }
    ProfilingList* active = profiling->GetActive();
    // This test guards End alone; the profile entry below is pushed for any light userdata, even
    // when its list is not active.
    if (active && lua_touserdata(L, 1) == active)
    {
        profiling->End(active);
    }
    // The handle came with a scope of _beginProfile.
    lua_pushprofileentry(L, 0);
    return 0;
}

// display.getTimings(t, name) -> count
int getTimings(lua_State* L)
{
    Profiling* profiling = ToProfiling(L);
    if (!profiling || lua_type(L, 2) != LUA_TSTRING)
    {
        lua_pushinteger(L, 0);
        return 1;
    }
    lua_pushinteger(L, profiling->PushTimings(L, 1, lua_tostring(L, 2)));
    return 1;
}

// display.getSums(t) -> count
int getSums(lua_State* L)
{
    lua_pushinteger(L, ProfilingSum::PushSums(L, 1));
    return 1;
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
    {"_collectOrphans", collectOrphans},
    {"getSums", getSums},
    {"getTimings", getTimings},
    {"_initProfiling", initProfiling},
    {"_allocateProfile", allocateProfile},
    {"_beginProfile", beginProfile},
    {"_addProfileEntry", addProfileEntry},
    {"_endProfile", endProfile},
    {nullptr, nullptr},
};

} // namespace

namespace {

// The "display" module: the library table, its functions bound to the
// display given as the loader's upvalue.
int OpenDisplayModule(lua_State* L)
{
    Display& display = *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
    lua_newtable(L);
    for (const luaL_Reg* entry = kFunctions; entry->name; ++entry)
    {
        // lua_pushcclosure pops its upvalue, so the pointer is pushed anew for each function.
        lua_pushlightuserdata(L, &display);
        lua_pushcclosure(L, entry->func, 1);
        lua_setfield(L, -2, entry->name);
    }
    LuaLibDisplay::AddConstructors(L, display);
    LuaLibDisplay::AddScreenFunctions(L, display);
    return 1;
}

} // namespace

void LuaLibDisplay::Initialize(lua_State* L, Display& display)
{
    lua_pushlightuserdata(L, &display);
    // The last argument counts upvalues: the pointer just pushed becomes the loader's upvalue 1,
    // which OpenDisplayModule dereferences unchecked.
    KestroLuaRegisterModuleLoader(L, "display", OpenDisplayModule, 1);
    KestroLuaPushModule(L, "display");
    lua_setglobal(L, "display");
}

// The stage as Lua sees it (Runtime._stage); here, with the display's other
// faces in Lua.
void Display::PushStage(lua_State* L, StageObject& stage) {
    stage.InitProxy(L);
    if (LuaProxy* proxy = stage.GetProxy()) {
        proxy->Push(L);
    } else {
        lua_pushnil(L);
    }
}

} // namespace Vun
