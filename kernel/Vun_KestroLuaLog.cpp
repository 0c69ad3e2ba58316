/*
 * Formats printf-style messages for a Lua state and writes each one as a line to the engine log,
 * preceded by an optional severity prefix and the script position that luaL_where reports. The
 * variadic functions only package their arguments; KestroLuaLogPrefixV does the formatting.
 */
#include "KestroLuaLog.h"

#include "Vun_Log.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdio>
#include <string>

void KestroLuaLogPrefixV(lua_State* L, const char* prefix, const char* format, va_list arguments) {
    char message[1024];
    // Text past 1023 characters is cut off, and a null format counts as an empty message.
    std::vsnprintf(message, sizeof(message), format ? format : "", arguments);
    std::string where;
    if (L) {
        luaL_where(L, 1);
        // The position is copied before the pop, because Lua may collect the string once it leaves
        // the stack.
        if (const char* text = lua_tostring(L, -1)) {
            where = text;
        }
        lua_pop(L, 1);
    }
    Vun_LogPrintf("%s%s%s\n", prefix ? prefix : "", where.c_str(), message);
}

void KestroLuaLogPrefix(lua_State* L, const char* prefix, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    KestroLuaLogPrefixV(L, prefix, format, arguments);
    va_end(arguments);
}

void KestroLuaLogV(lua_State* L, const char* format, va_list arguments) {
    KestroLuaLogPrefixV(L, nullptr, format, arguments);
}

void KestroLuaLog(lua_State* L, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    KestroLuaLogPrefixV(L, nullptr, format, arguments);
    va_end(arguments);
}

void KestroLuaWarning(lua_State* L, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    KestroLuaLogPrefixV(L, "WARNING: ", format, arguments);
    va_end(arguments);
}

void KestroLuaError(lua_State* L, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    KestroLuaLogPrefixV(L, "ERROR: ", format, arguments);
    va_end(arguments);
}
