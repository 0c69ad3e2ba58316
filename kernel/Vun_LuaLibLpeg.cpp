#include "Vun_LuaLibLpeg.h"

extern "C" {
#include "lauxlib.h"
}

#include <cmath>
#include <cstring>

extern "C" int luaopen_lpeg(lua_State* L);

namespace Vun {

namespace {

// Which arguments of a wrapped function LPeg turns into patterns.
enum PatternArgs {
    kFirst = 1,      // f(p, ...)
    kFirstTwo = 2,   // p + q, p * q, p - q
    kPower = 3,      // p ^ n: p repeated n times
};

// An upper bound of the tree nodes LPeg makes for the value at index; tables
// are grammars, whose rules are patterns in turn (one level: rules that are
// tables are not grammars).
double NodesOf(lua_State* L, int index, bool inGrammar = false) {
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
        const double n = std::fabs(lua_tonumber(L, index));
        return std::isfinite(n) ? 2.0 * n + 2.0 : HUGE_VAL;
    }
    case LUA_TSTRING:
        return 2.0 * static_cast<double>(lua_objlen(L, index)) + 2.0;
    case LUA_TUSERDATA:
        // A pattern's block holds its tree of 8-byte nodes.
        return static_cast<double>(lua_objlen(L, index)) / 8.0 + 2.0;
    case LUA_TTABLE: {
        if (inGrammar) {
            return 2.0;
        }
        double total = 2.0;
        const int table = index < 0 ? lua_gettop(L) + index + 1 : index;
        lua_pushnil(L);
        while (lua_next(L, table)) {
            total += NodesOf(L, -1, true) + 2.0;
            lua_pop(L, 1);
        }
        return total;
    }
    default:
        return 2.0;
    }
}

double ResultNodes(lua_State* L, int mode) {
    switch (mode) {
    case kFirst:
        return NodesOf(L, 1);
    case kFirstTwo:
        return NodesOf(L, 1) + NodesOf(L, 2) + 1.0;
    case kPower: {
        const double n = lua_isnumber(L, 2) ? std::fabs(lua_tonumber(L, 2)) : 0.0;
        return std::isfinite(n) ? (n + 1.0) * (NodesOf(L, 1) + 1.0) : HUGE_VAL;
    }
    }
    return 0.0;
}

// Upvalues: the original function, its name, its PatternArgs.
int CheckedCall(lua_State* L) {
    const int mode = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    if (!(ResultNodes(L, mode) <= LuaLibLpeg::kMaxNodes)) {
        return luaL_error(L, "bad argument #1 to '%s' (pattern too large)", lua_tostring(L, lua_upvalueindex(2)));
    }
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, count, LUA_MULTRET);
    return lua_gettop(L);
}

// Replaces table[field] (a function) with the checked call around it.
void Wrap(lua_State* L, int table, const char* field, const char* name, int mode) {
    lua_getfield(L, table, field);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushstring(L, name);
    lua_pushinteger(L, mode);
    lua_pushcclosure(L, CheckedCall, 3);
    lua_setfield(L, table, field);
}

} // namespace

int LuaLibLpeg::Open(lua_State* L) {
    lua_pushcfunction(L, luaopen_lpeg);
    lua_call(L, 0, 1);
    const int module = lua_gettop(L);
    // Every function makes a pattern of its first argument (methods of
    // patterns reach the same table through the patterns' __index), but for
    // these, whose arguments are values, names, strings or limits.
    static const char* const kNoPatterns[] = {"Cc", "Cb", "Carg", "Cp", "V", "R", "S",
                                              "locale", "setmaxstack", "version", "type"};
    lua_pushnil(L);
    while (lua_next(L, module)) {
        lua_pop(L, 1);
        if (lua_type(L, -1) != LUA_TSTRING) {
            continue;
        }
        const char* name = lua_tostring(L, -1);
        bool makesPattern = true;
        for (const char* other : kNoPatterns) {
            makesPattern = makesPattern && std::strcmp(name, other) != 0;
        }
        if (makesPattern) {
            // Replacing the value of a key being traversed is allowed.
            Wrap(L, module, name, name, kFirst);
        }
    }
    // The pattern operators.
    lua_getfield(L, module, "P");
    lua_pushliteral(L, "");
    lua_call(L, 1, 1);
    if (lua_getmetatable(L, -1)) {
        const int meta = lua_gettop(L);
        Wrap(L, meta, "__add", "+", kFirstTwo);
        Wrap(L, meta, "__mul", "*", kFirstTwo);
        Wrap(L, meta, "__sub", "-", kFirstTwo);
        Wrap(L, meta, "__unm", "-", kFirst);
        Wrap(L, meta, "__len", "#", kFirst);
        Wrap(L, meta, "__div", "/", kFirst);
        Wrap(L, meta, "__pow", "^", kPower);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 1;
}

} // namespace Vun
