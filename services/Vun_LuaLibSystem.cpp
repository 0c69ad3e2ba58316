#include "Vun_LuaLibSystem.h"

#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_String.h"

#include "lua.h"
#include "lauxlib.h"

#include <cstring>

namespace Vun {

namespace {

// One byte per base directory; a constant is the address of its byte.
const char kDirectories[LuaLibSystem::kNumDirectories + 1] = "rdtXXXXcspva";

int getInfo(lua_State* L)
{
    const char* key = luaL_optstring(L, 1, "");
    if (0 == std::strcmp(key, "environment"))
    {
        lua_pushstring(L, "device");
    }
    else if (0 == std::strcmp(key, "platform"))
    {
        lua_pushstring(L, "linux");
    }
    else if (0 == std::strcmp(key, "model"))
    {
        // No device information yet.
        lua_pushstring(L, "(null)");
    }
    else
    {
        lua_pushnil(L);
    }
    return 1;
}

// No platform event sources or physics callbacks exist yet.
int beginListener(lua_State* L)
{
    return 0;
}

int endListener(lua_State* L)
{
    return 0;
}

int hasEventSource(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int getPreference(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

int pathForFile(lua_State* L)
{
    const char* filename = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    int directory = LuaLibSystem::kResourceDirectory;
    if (!lua_isnoneornil(L, 2))
    {
        directory = LuaLibSystem::ToDirectory(L, 2);
        if (directory < 0)
        {
            return luaL_argerror(L, 2, "system.pathForFile() expects a base directory constant");
        }
    }
    const MPlatform* platform = LuaContext::GetPlatform(L);
    if (!platform)
    {
        lua_pushnil(L);
        return 1;
    }
    String path(platform->GetAllocator());
    platform->PathForFile(filename, directory, 0, path);
    if (path.IsEmpty())
    {
        lua_pushnil(L);
    }
    else
    {
        lua_pushstring(L, path.GetString());
    }
    return 1;
}

// Display-object proxies do not exist yet: their hooks accept and ignore.
int proxyNoop(lua_State* L)
{
    return 0;
}

const luaL_Reg kFunctions[] = {
    {"getInfo", getInfo},
    {"beginListener", beginListener},
    {"endListener", endListener},
    {"hasEventSource", hasEventSource},
    {"getPreference", getPreference},
    {"pathForFile", pathForFile},
    {"__proxyregister", proxyNoop},
    {"__proxyindex", proxyNoop},
    {"__proxynewindex", proxyNoop},
    {nullptr, nullptr},
};

} // namespace

int LuaLibSystem::Open(lua_State* L)
{
    luaL_register(L, "system", kFunctions);
    PushDirectory(L, kResourceDirectory);
    lua_setfield(L, -2, "ResourceDirectory");
    PushDirectory(L, kDocumentsDirectory);
    lua_setfield(L, -2, "DocumentsDirectory");
    return 1;
}

void LuaLibSystem::PushDirectory(lua_State* L, int directory)
{
    lua_pushlightuserdata(L, const_cast<char*>(kDirectories + directory));
}

int LuaLibSystem::ToDirectory(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TLIGHTUSERDATA)
    {
        return -1;
    }
    const char* p = static_cast<const char*>(lua_touserdata(L, index));
    if (p < kDirectories || p >= kDirectories + kNumDirectories)
    {
        return -1;
    }
    return static_cast<int>(p - kDirectories);
}

} // namespace Vun
