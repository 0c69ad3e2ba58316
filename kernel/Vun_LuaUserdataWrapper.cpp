/*
 * Gives a native wrapper one userdata that can be pushed repeatedly, found through a registry
 * table keyed by the wrapper's address. The constructor creates the userdata and stores it, Push
 * looks it up, and the destructor removes the entry. The table holds its values weakly, so it does
 * not keep a userdata alive by itself.
 */
#include "Vun_LuaUserdataWrapper.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

const char LuaUserdataWrapper::kRegistryKey[] = "userdataWrapper";

namespace {

// Pushes the weak-valued table, making it on first use.
void PushWrapperTable(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, LuaUserdataWrapper::kRegistryKey);
    if (lua_istable(L, -1)) {
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    // The registry takes the copy and the original stays, so both paths leave exactly one table on
    // the stack for the caller to pop.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, LuaUserdataWrapper::kRegistryKey);
}

} // namespace

// The shared empty wrapper has no state, so its Push returns false and leaves the stack alone.
LuaUserdataWrapper& LuaUserdataWrapper::GetEmpty() {
    static LuaUserdataWrapper sEmpty;
    return sEmpty;
}

LuaUserdataWrapper::LuaUserdataWrapper() : fObject(nullptr) {}

LuaUserdataWrapper::LuaUserdataWrapper(const LuaStateHandle& state, void* object, const char* metatableName)
    : fState(state), fObject(object) {
    lua_State* L = fState.Get();
    if (!L) {
        return;
    }
    PushWrapperTable(L);
    lua_pushlightuserdata(L, this);
    auto** box = static_cast<LuaUserdataWrapper**>(lua_newuserdata(L, sizeof(LuaUserdataWrapper*)));
    *box = this;
    if (metatableName) {
        luaL_getmetatable(L, metatableName);
        lua_setmetatable(L, -2);
    }
    // At this point the stack holds table, address and userdata, so the table is at -3.
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

LuaUserdataWrapper::~LuaUserdataWrapper() {
    if (lua_State* L = fState.Get()) {
        PushWrapperTable(L);
        lua_pushlightuserdata(L, this);
        // Storing nil removes the entry, so a later wrapper allocated at the same address cannot
        // find this one's userdata.
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    fState.fHandle.Release();
}

// True means only that the state is alive: if the userdata was already collected, the value pushed
// is nil.
bool LuaUserdataWrapper::Push() const {
    lua_State* L = fState.Get();
    if (!L) {
        return false;
    }
    PushWrapperTable(L);
    lua_pushlightuserdata(L, const_cast<LuaUserdataWrapper*>(this));
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return true;
}

// A userdata of another kind raises a Lua argument error, while a missing metatable name gives
// null, as nothing could be checked.
LuaUserdataWrapper* LuaUserdataWrapper::ToWrapper(lua_State* L, int index, const char* metatableName) {
    void* p = metatableName ? luaL_checkudata(L, index, metatableName) : nullptr;
    return p ? *static_cast<LuaUserdataWrapper**>(p) : nullptr;
}

} // namespace Vun
