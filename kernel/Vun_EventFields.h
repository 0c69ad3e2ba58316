// Small setters for the fields of an event table on the top of the stack.
#pragma once

extern "C" {
#include "lua.h"
}

namespace Vun {
namespace EventFields {

inline void SetString(lua_State* L, const char* key, const char* value)
{
    if (value)
    {
        lua_pushstring(L, value);
        lua_setfield(L, -2, key);
    }
}

inline void SetNumber(lua_State* L, const char* key, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

inline void SetInteger(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

inline void SetBoolean(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, -2, key);
}

// The name of index in a table of count names, or null outside it.
inline const char* NameAt(const char* const* names, int count, int index)
{
    return (index >= 0 && index < count) ? names[index] : nullptr;
}

} // namespace EventFields
} // namespace Vun
