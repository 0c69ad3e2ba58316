/*
 * Turns one Lua value into a "key": value fragment, picking the form by Lua type; an empty string
 * means the value is not described and callers leave it out. A table calls the function again for
 * its members, with nested set so the descent ends after one level. A proxy userdata is described
 * by reading its "_properties" field, which runs the proxy's __index and leads back here for its
 * own properties.
 */
#include "Vun_LuaPropertyText.h"

#include "Vun_Lua.h"
#include "Vun_LuaUserdataProxy.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdio>
#include <cstring>

namespace Vun {

namespace {

constexpr size_t kMaxStringLength = 10239;

std::string Quoted(const char* key) {
    std::string out = "\"";
    out += key;
    out += "\": ";
    return out;
}

// Six significant digits are kept, so 1234567 becomes 1.23457e+06 and 0.5 stays 0.5.
std::string NumberText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%g", value);
    return buffer;
}

} // namespace

std::string LuaPropertyToJSON(lua_State* L, int index, const char* key, bool nested) {
    index = Lua::Normalize(L, index);
    if (!key) {
        key = "";
    }
    switch (lua_type(L, index)) {
    case LUA_TNUMBER:
        return Quoted(key) + NumberText(lua_tonumber(L, index));
    case LUA_TBOOLEAN:
        return Quoted(key) + (lua_toboolean(L, index) ? "\"true\"" : "\"false\"");
    case LUA_TSTRING: {
        // lua_isnumber also accepts strings that convert to a number, so the string "10" is
        // written as a bare 10, without quotes.
        if (lua_isnumber(L, index)) {
            return Quoted(key) + NumberText(lua_tonumber(L, index));
        }
        size_t length = 0;
        const char* s = lua_tolstring(L, index, &length);
        // The limit counts source bytes before escaping, so the text written can be longer than
        // the limit.
        if (length > kMaxStringLength) {
            length = kMaxStringLength;
        }
        std::string out = Quoted(key) + "\"";
        for (size_t i = 0; i < length; ++i) {
            if (s[i] == '"' || s[i] == '\\') {
                out += '\\';
            }
            out += s[i];
        }
        out += "\"";
        return out;
    }
    case LUA_TNIL:
        return Quoted(key) + "\"nil\"";
    case LUA_TTABLE: {
        // Stopping at a nested table also makes a table that contains itself end here.
        if (nested || !lua_checkstack(L, 4)) {
            return std::string();
        }
        std::string members;
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            // A copy of the key is turned into text, leaving the traversal's
            // own key untouched.
            lua_pushvalue(L, -2);
            const char* name = lua_tostring(L, -1);
            // With the key copy on top, the value is at -2. The name points into that copy, so
            // both are popped only after the member is built, leaving the key that lua_next needs.
            std::string member = name ? LuaPropertyToJSON(L, -2, name, true) : std::string();
            lua_pop(L, 2);
            if (!member.empty()) {
                if (!members.empty()) {
                    members += ", ";
                }
                members += member;
            }
        }
        if (members.empty()) {
            return std::string();
        }
        return Quoted(key) + "{ " + members + " }";
    }
    case LUA_TUSERDATA: {
        if (std::strcmp(key, "path") != 0 && std::strcmp(key, "fill") != 0 && std::strcmp(key, "stroke") != 0) {
            return std::string();
        }
        void** box = static_cast<void**>(Lua::TestUserdata(L, index, LuaUserdataProxy::kMetatableName));
        auto* proxy = box ? static_cast<LuaUserdataProxy*>(*box) : nullptr;
        // A detached proxy has no object and is left out like any undescribed value.
        if (!proxy || !proxy->GetObject() || !lua_checkstack(L, 3)) {
            return std::string();
        }
        const int top = lua_gettop(L);
        lua_getfield(L, index, "_properties");
        std::string out;
        // The text belongs to the Lua string on the stack, so it is copied into out before the
        // stack is reset.
        if (const char* text = lua_tostring(L, -1)) {
            out = Quoted(key) + "{ " + text + " }";
        }
        lua_settop(L, top);
        return out;
    }
    default:
        return std::string();
    }
}

} // namespace Vun
