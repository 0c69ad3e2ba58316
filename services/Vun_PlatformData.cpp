/*
 * Hands a byte stream to Lua as a function that returns one string per call, then nothing at the
 * end. Initialize has to run on the state before Push, which looks up the metatable by name;
 * without it the user data would have no __gc.
 */
#include "Vun_PlatformData.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

const char PlatformData::kMetatableName[] = "PlatformData";

namespace {

int collect(lua_State* L) {
    PlatformData** box = static_cast<PlatformData**>(luaL_checkudata(L, 1, PlatformData::kMetatableName));
    if (box && *box) {
        delete *box;
        *box = nullptr;
    }
    return 0;
}

int read(lua_State* L) {
    PlatformData** box = static_cast<PlatformData**>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!box || !*box) {
        return 0;
    }
    size_t count = 0;
    const uint8_t* bytes = (*box)->Read(2048, count);
    if (!bytes || count == 0) {
        return 0;
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes), count);
    return 1;
}

} // namespace

void PlatformData::Initialize(lua_State* L) {
    luaL_newmetatable(L, kMetatableName);
    lua_pushcfunction(L, collect);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

int PlatformData::Push(PlatformData* data, lua_State* L) {
    PlatformData** box = static_cast<PlatformData**>(lua_newuserdata(L, sizeof(PlatformData*)));
    *box = data;
    luaL_getmetatable(L, kMetatableName);
    lua_setmetatable(L, -2);
    // Takes the user data off the stack as the upvalue, so the stream lives while the function is
    // reachable.
    lua_pushcclosure(L, read, 1);
    return 1;
}

} // namespace Vun
