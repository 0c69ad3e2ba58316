// Running a piece of Lua from a test and reading what it returned.
#pragma once

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace KestroTest {

struct StateCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};
using StatePtr = std::unique_ptr<lua_State, StateCloser>;

// A new state with the standard libraries open, closed with its holder.
inline StatePtr NewState() {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    return StatePtr(L);
}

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

// The expression's value through tostring, or "error: " and the message.
inline std::string EvalLua(lua_State* L, const std::string& expression) {
    return RunLua(L, "return tostring(" + expression + ")");
}

// Puts each opener into package.preload under its module name, so that
// require finds modules the state was not opened with.
inline void PreloadModules(lua_State* L, std::initializer_list<std::pair<const char*, lua_CFunction>> modules) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    for (const auto& [name, opener] : modules) {
        lua_pushcfunction(L, opener);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 2);
}

} // namespace KestroTest
