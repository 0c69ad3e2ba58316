// Running a piece of Lua from a test and reading what it returned.
#pragma once

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <string>

namespace KestroTest {

// Runs code in L; its results through tostring, joined by separator, or
// "error: " and the message when it raises. The stack is left as it was.
inline std::string RunLua(lua_State* L, const std::string& code, const char* separator = " ") {
    const int top = lua_gettop(L);
    std::string result;
    if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, LUA_MULTRET, 0)) {
        const char* message = lua_tostring(L, -1);
        result = std::string("error: ") + (message ? message : "?");
    } else {
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            if (i > top + 1) {
                result += separator;
            }
            const char* text = lua_tostring(L, -1);
            result += text ? text : "?";
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return result;
}

} // namespace KestroTest
