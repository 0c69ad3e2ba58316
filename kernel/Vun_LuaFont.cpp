/*
 * Carries platform fonts across the Lua boundary. A full userdata holds one pointer to a font it
 * owns and deletes when collected, while the system fonts are light userdata recognised by address
 * alone. Initialize must run on a state before fonts are pushed, since the metatable supplies both
 * the type check and the cleanup.
 */
#include "Vun_LuaFont.h"

#include "Vun_MRuntimeDisplay.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_MRuntimeDisplay.h"
#include "Vun_PlatformFont.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

const char kFontMetatable[] = "native.Font";

// native.systemFont and native.systemFontBold point at these two bytes.
const char kSystemFontKinds[] = "\0\1";

// The system font kind (0 plain, 1 bold) of a constant at index; -1 when
// the value is no font constant.
int SystemFontKind(lua_State* L, int index) {
    if (!lua_islightuserdata(L, index)) {
        return -1;
    }
    const void* p = lua_touserdata(L, index);
    if (p == &kSystemFontKinds[0]) {
        return 0;
    }
    if (p == &kSystemFontKinds[1]) {
        return 1;
    }
    return -1;
}

// A standard size of 17 at a content scale of 2 gives 34; a state without a runtime uses a scale
// of 1.
float StandardSize(lua_State* L, const MPlatform& platform) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    const float scale = runtime ? runtime->GetRuntimeDisplay().GetContentScaleX() : 1.0f;
    return platform.GetStandardFontSize() * scale;
}

int FontGC(lua_State* L) {
    PlatformFont** slot = static_cast<PlatformFont**>(luaL_checkudata(L, 1, kFontMetatable));
    // Clearing the slot afterwards makes a second __gc call harmless, as deleting null does
    // nothing.
    delete *slot;
    *slot = nullptr;
    return 0;
}

} // namespace

void LuaFont::Initialize(lua_State* L) {
    luaL_newmetatable(L, kFontMetatable);
    lua_pushcfunction(L, FontGC);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
}

PlatformFont* LuaFont::CreateFont(lua_State* L, const MPlatform& platform, int index, float size)
{
    const int kind = SystemFontKind(L, index);
    // LUA_TUSERDATA means full userdata only. One of another type raises an argument error in
    // ToFont instead of falling back to the system font.
    if (kind < 0 && lua_type(L, index) == LUA_TUSERDATA) {
        PlatformFont* font = ToFont(L, index);
        if (!font) {
            return nullptr;
        }
        PlatformFont* clone = font->CloneUsing(platform.GetAllocator());
        // A size below 1 leaves the clone's size alone; the standard size is not applied to it.
        if (clone && size >= 1.0f) {
            clone->SetSize(size);
        }
        return clone;
    }
    // Written as a negation so that NaN also gets the standard size.
    if (!(size >= 1.0f)) {
        size = StandardSize(L, platform);
    }
    // Testing the exact type keeps a number from being taken as a font name.
    if (lua_type(L, index) == LUA_TSTRING) {
        if (PlatformFont* font = platform.CreateFont(lua_tostring(L, index), size)) {
            return font;
        }
    }
    return platform.CreateSystemFont(kind > 0 ? 1 : 0, size);
}

PlatformFont* LuaFont::ToFont(lua_State* L, int index)
{
    return *static_cast<PlatformFont**>(luaL_checkudata(L, index, kFontMetatable));
}

int LuaFont::PushFont(lua_State* L, PlatformFont* font)
{
    if (!font) {
        return 0;
    }
    // The slot is filled before the metatable is attached, so FontGC never sees an unset pointer.
    // From here on Lua owns the font and the caller must not delete it.
    PlatformFont** slot = static_cast<PlatformFont**>(lua_newuserdata(L, sizeof(PlatformFont*)));
    *slot = font;
    luaL_getmetatable(L, kFontMetatable);
    lua_setmetatable(L, -2);
    return 1;
}

void LuaFont::PushSystemFont(lua_State* L, bool bold) {
    lua_pushlightuserdata(L, const_cast<char*>(&kSystemFontKinds[bold ? 1 : 0]));
}

} // namespace Vun
