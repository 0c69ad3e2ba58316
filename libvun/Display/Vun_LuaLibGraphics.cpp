/*
 * Provides the Lua graphics table: gradients, image sheets, masks and textures. Initialize binds
 * each function to the Display as upvalue 1, through which the functions here reach the texture
 * factory, allocator or defaults. newTexture checks its parameter table and passes image requests
 * to NewImageTexture, which finds or creates the texture and has the factory retain it;
 * releaseTextures later goes to the same factory by type. Wrong arguments raise a Lua error in
 * newGradient, whereas newTexture logs a message and returns nothing.
 */
#include "Vun_LuaLibGraphics.h"

#include "Vun_Display.h"
#include "Vun_ImageSheet.h"
#include "Vun_Log.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"
#include "Vun_TextureResourceAdapter.h"

#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

// Works only inside closures made by Initialize, whose upvalue 1 holds the Display.
Display& ToDisplay(lua_State* L) {
    return *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// graphics.newGradient(color1, color2, direction)
int newGradient(lua_State* L) {
    // luaL_typerror raises and doesn't return, so the code below can rely on the arguments.
    // lua_isstring also accepts numbers, so a numeric direction passes.
    if (!lua_istable(L, 1)) {
        luaL_typerror(L, 1, "table");
    }
    if (!lua_istable(L, 2)) {
        luaL_typerror(L, 2, "table");
    }
    if (!lua_isstring(L, 3)) {
        luaL_typerror(L, 3, "string");
    }
    // Five slots cover the four fixed keys plus graphicsCompatibility, which is set just for V1
    // content. The colour tables are stored by reference, so a later change to them by the script
    // shows in the gradient too.
    lua_createtable(L, 0, 5);
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, "color1");
    lua_pushvalue(L, 2);
    lua_setfield(L, -2, "color2");
    lua_pushvalue(L, 3);
    lua_setfield(L, -2, "direction");
    lua_pushliteral(L, "gradient");
    lua_setfield(L, -2, "type");
    if (ToDisplay(L).GetDefaults().IsV1Compatibility()) {
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "graphicsCompatibility");
    }
    return 1;
}

// graphics.newImageSheet(filename [, baseDir], options)
int newImageSheet(lua_State* L) {
    return ImageSheet::CreateAndPush(L, ToDisplay(L).GetAllocator());
}

// An "image" texture of graphics.newTexture: retained until released.
TextureResource* NewImageTexture(lua_State* L, Display& display, int params,
                                 TextureFactory::ResourcePtr& out) {
    lua_getfield(L, params, "baseDir");
    const int baseDir = LuaLibSystem::ToDirectoryOrResource(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, params, "isMask");
    // Just a real boolean true makes a mask; other truthy values, such as 1, count as false.
    const bool isMask = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, params, "filename");
    if (!lua_isstring(L, -1)) {
        lua_pop(L, 1);
        Vun_LogPrintf("ERROR: display.newTexture() requires a valid filename\n");
        return nullptr;
    }
    const char* filename = lua_tostring(L, -1);
    TextureFactory& factory = display.GetTextureFactory();
    // filename points into the string on the stack, so the pop waits until FindOrCreate has
    // returned. A numeric filename was converted in that stack slot, and nothing else need hold
    // its text.
    out = factory.FindOrCreate(filename, baseDir,
                               PlatformBitmap::kIsFullResolution | PlatformBitmap::kIsImageSuffixLookup, isMask);
    lua_pop(L, 1);
    if (!out.NotNull()) {
        return nullptr;
    }
    factory.Retain(out);
    return out.Get();
}

// graphics.newTexture(params)
int newTexture(lua_State* L) {
    if (!lua_istable(L, 1)) {
        Vun_LogPrintf("ERROR: display.newTexture() requires a table\n");
        return 0;
    }
    lua_getfield(L, 1, "type");
    const char* type = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1); // the table still holds a string; a number's text is not needed past here
    if (!type) {
        Vun_LogPrintf("ERROR: display.newTexture() requires type field in parameters table\n");
        return 0;
    }
    Display& display = ToDisplay(L);
    // Stays null when NewImageTexture fails; the test further down then returns no value, which
    // the script sees as nil.
    TextureFactory::ResourcePtr resource;
    if (0 == std::strcmp(type, "image")) {
        NewImageTexture(L, display, 1, resource);
    } else if (0 == std::strcmp(type, "canvas") || 0 == std::strcmp(type, "maskCanvas")) {
        lua_getfield(L, 1, "width");
        const double width = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
        lua_getfield(L, 1, "height");
        const double height = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
        lua_pop(L, 2);
        // Missing or non-numeric sizes became -1.0 and fail here. The negated form also rejects
        // NaN, for which both comparisons are false.
        if (!(width > 0.0 && height > 0.0)) {
            Vun_LogPrintf("ERROR: display.newTexture() requires valid width and height\n");
            return 0;
        }
        // Canvas textures are not part of this engine yet.
        Vun_LogPrintf("ERROR: display.newTexture() type '%s' is not supported\n", type);
        return 0;
    } else {
        Vun_LogPrintf("ERROR: display.newTexture() unrecognized type\n");
        return 0;
    }
    if (!resource.NotNull()) {
        return 0;
    }
    resource->PushProxy(L);
    return 1;
}

// graphics.releaseTextures([type]) or graphics.releaseTextures({type = ...})
int releaseTextures(lua_State* L) {
    const char* name = nullptr;
    // lua_type, unlike lua_isstring, doesn't take a number for a name. Anything that supplies no
    // string leaves name null, and TypeForString decides what that selects.
    if (lua_type(L, 1) == LUA_TSTRING) {
        name = lua_tostring(L, 1);
    } else if (lua_istable(L, 1)) {
        lua_getfield(L, 1, "type");
        name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        lua_pop(L, 1); // the table keeps the string alive
    }
    ToDisplay(L).GetTextureFactory().ReleaseByType(TextureResourceAdapter::TypeForString(name));
    return 0;
}

const luaL_Reg kFunctions[] = {
    {"newMask", &FilePath::LuaNewMask},
    {"newGradient", newGradient},
    {"newImageSheet", newImageSheet},
    {"newTexture", newTexture},
    {"releaseTextures", releaseTextures},
    {nullptr, nullptr},
};

} // namespace

void LuaLibGraphics::Initialize(lua_State* L, Display& display) {
    FilePath::Initialize(L);
    ImageSheet::Initialize(L);
    LuaUserdataProxy::Initialize(L);

    lua_newtable(L);
    for (const luaL_Reg* entry = kFunctions; entry->name; ++entry) {
        lua_pushlightuserdata(L, &display);
        lua_pushcclosure(L, entry->func, 1);
        lua_setfield(L, -2, entry->name);
    }
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaded");
        if (lua_istable(L, -1)) {
            // From the bottom up the stack holds the library, package and loaded, so -3 is the
            // library. Storing it in package.loaded lets require("graphics") return this same
            // table.
            lua_pushvalue(L, -3);
            lua_setfield(L, -2, "graphics");
        }
        lua_pop(L, 1);
    }
    // Pops package, or whatever non-table value was there, so that the library is on top for
    // lua_setglobal.
    lua_pop(L, 1);
    lua_setglobal(L, "graphics");
}

} // namespace Vun
