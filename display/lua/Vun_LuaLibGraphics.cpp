/*
 * Backs the script-side `graphics` table: each entry is a C function that checks its Lua
 * arguments, fetches the display and hands the work to its texture factory, shader factory,
 * defaults or platform. Descriptions such as gradients are plain Lua tables, while textures and
 * image sheets come back as objects. Bad input either raises a Lua error or returns nothing,
 * sometimes with a log line, depending on the function. Initialize has to run first, since it
 * binds the display to every function and registers the metatables.
 */
#include "Vun_LuaLibGraphics.h"

#include "KestroLuaLog.h"
#include "Vun_BitmapOutline.h"
#include "Vun_Display.h"
#include "Vun_ImageSheet.h"
#include "Vun_Log.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_LuaFont.h"
#include "Vun_MPlatform.h"
#include "Vun_Paint.h"
#include "Vun_PlatformFont.h"
#include "Vun_Runtime.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_ShaderFactory.h"
#include "Vun_ShaderTypes.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"
#include "Vun_TextureResourceAdapter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

// The cast is unchecked, so this works only in a closure whose first upvalue is the display
// pointer, as Initialize sets it up. The pointer is not owned: the display must stay alive for as
// long as scripts can call these functions.
Display& ToDisplay(lua_State* L) {
    return *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// graphics.newGradient(color1, color2, direction)
int newGradient(lua_State* L) {
    // luaL_typerror raises a Lua error and does not come back, so the code below the three checks
    // can rely on its arguments. Only the outer types are checked: the contents of the colour
    // tables are not looked at, and a number passes lua_isstring as a direction.
    if (!lua_istable(L, 1)) {
        luaL_typerror(L, 1, "table");
    }
    if (!lua_istable(L, 2)) {
        luaL_typerror(L, 2, "table");
    }
    if (!lua_isstring(L, 3)) {
        luaL_typerror(L, 3, "string");
    }
    // Room for four fixed fields and the optional compatibility mark, so filling the table needs
    // no regrowth.
    lua_createtable(L, 0, 5);
    // The caller's own colour table is stored, not a copy: changing it later changes the gradient
    // description too.
    lua_pushvalue(L, 1);
    lua_setfield(L, -2, "color1");
    lua_pushvalue(L, 2);
    lua_setfield(L, -2, "color2");
    lua_pushvalue(L, 3);
    lua_setfield(L, -2, "direction");
    lua_pushliteral(L, "gradient");
    lua_setfield(L, -2, "type");
    // Outside version 1 compatibility the field stays absent, so a reader sees nil rather than
    // another number.
    if (ToDisplay(L).GetDefaults().IsV1Compatibility()) {
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "graphicsCompatibility");
    }
    return 1;
}

// graphics.newImageSheet(filename [, baseDir], options)
int newImageSheet(lua_State* L) {
    Display& display = ToDisplay(L);
    return ImageSheet::CreateAndPush(L, display.GetAllocator(), display.GetTextureFactory(), display.GetDefaults());
}

// graphics.defineEffect(effect): true when the effect was defined.
int defineEffect(lua_State* L) {
    ShaderFactory* factory = ToDisplay(L).GetShaderFactory();
    // Without a shader factory the && stops early and the script gets false instead of a call
    // through null.
    lua_pushboolean(L, factory && factory->DefineEffect(L, 1));
    return 1;
}

// graphics.undefineEffect("category.name"): true when it was undefined.
int undefineEffect(lua_State* L) {
    ShaderFactory* factory = ToDisplay(L).GetShaderFactory();
    lua_pushboolean(L, factory && factory->UndefineEffect(L, 1));
    return 1;
}

// graphics.listEffects(category): an array of effect names.
int listEffects(lua_State* L) {
    const int32_t category = ShaderTypes::CategoryForString(lua_tostring(L, 1));
    if (ShaderFactory* factory = ToDisplay(L).GetShaderFactory()) {
        factory->ListEffects(L, category);
    } else {
        lua_newtable(L); // no renderer yet: nothing is defined
    }
    return 1;
}

// graphics.newOutline(coarseness, filename [, baseDir]) or
// graphics.newOutline(coarseness, imageSheet, frameIndex): the traced
// outline as x1, y1, x2, y2, ..., or nothing.
int newOutline(lua_State* L) {
    // Values below 1 are raised to 1: 0.25 becomes 1, while 3.5 stays. The argument is checked
    // before any C++ object exists here, because a Lua error may leave the function without
    // running destructors.
    const float coarseness = std::max(static_cast<float>(luaL_checknumber(L, 1)), 1.0f);
    Display& display = ToDisplay(L);
    TextureFactory& textures = display.GetTextureFactory();

    TextureFactory::ResourcePtr resource;
    OutlineRegion region{0, 0, 0, 0};
    if (lua_isstring(L, 2)) {
        const char* filename = luaL_checklstring(L, 2, nullptr);
        const int baseDir = LuaBaseDirectory::ToDirectoryOrResource(L, 3);
        // The paint is deleted at the end of this branch, so its texture resource is copied to the
        // outer variable, through which the bitmap is read further down.
        std::unique_ptr<BitmapPaint> paint(
            BitmapPaint::NewFromFile(textures, filename, baseDir, PlatformBitmap::kIsImageSuffixLookup));
        if (!paint || !paint->GetTextureResource().NotNull()) {
            return 0;
        }
        resource = paint->GetTextureResource();
    } else if (lua_type(L, 2) == LUA_TUSERDATA) {
        ImageSheetRef* ref = ImageSheet::ToUserdata(L, 2);
        ImageSheet* sheet = ref ? ref->GetSheet() : nullptr;
        if (!sheet) {
            return 0;
        }
        const lua_Integer index = lua_tointeger(L, 3);
        // Turns Lua's frame number, counted from 1, into an index from 0: 1 gives 0 and 5 gives 4.
        // Zero, negative numbers and a missing argument (which lua_tointeger reads as 0) all
        // select the first frame, so the index is never negative.
        const ImageFrame* frame = sheet->GetFrame(index < 2 ? 0 : static_cast<int32_t>(index - 1));
        if (!frame) {
            return 0;
        }
        // Frame values are scaled to the bitmap's pixels, then cut towards zero: x = 10.5 at scale
        // 3 is 31.5 and becomes 31.
        region = OutlineRegion{static_cast<int32_t>(frame->GetX() * frame->GetScaleX()),
                               static_cast<int32_t>(frame->GetY() * frame->GetScaleY()),
                               static_cast<int32_t>(frame->GetWidth() * frame->GetScaleX()),
                               static_cast<int32_t>(frame->GetHeight() * frame->GetScaleY())};
        resource = sheet->GetTextureResource();
    } else {
        return 0;
    }
    PlatformBitmap* bitmap = resource.NotNull() ? resource->GetBitmap() : nullptr;
    if (!bitmap) {
        return 0;
    }
    const auto width = static_cast<int32_t>(bitmap->Width());
    const auto height = static_cast<int32_t>(bitmap->Height());
    // The file form leaves the region at zero, which here means the whole bitmap: a 64 by 32 image
    // gives {0, 0, 64, 32}.
    if (region.width == 0 && region.height == 0) {
        region = OutlineRegion{0, 0, width, height};
    }
    // Only the alpha position is used below; the other three are there because the call fills in
    // all four. If alpha is still -1 afterwards, the trace reads byte 0 of each pixel instead.
    int alpha = -1;
    int red = -1;
    int green = -1;
    int blue = -1;
    PlatformBitmap::GetColorByteIndexesFor(bitmap->GetFormat(), alpha, red, green, blue);
    // The bits are read only between Lock and Unlock. No Lua call is made in that stretch, so a
    // Lua error cannot skip the Unlock; the traced points are held in their own vector and outlast
    // it.
    bitmap->Lock();
    const auto* bits = static_cast<const uint8_t*>(bitmap->GetBits(display.GetAllocator()));
    std::vector<Vertex2> points;
    if (bits) {
        // Bitmaps of fewer bytes a pixel are read as they are laid out, not
        // as four-byte pixels, which would run past their rows.
        points = TraceBitmapOutline(bits, region, width, height, alpha >= 0 ? alpha : 0, coarseness,
                                    static_cast<int32_t>(PlatformBitmap::BytesPerPixel(bitmap->GetFormat())),
                                    static_cast<int32_t>(bitmap->BytesPerRow()));
    }
    bitmap->Unlock();
    if (points.empty()) {
        return 0;
    }
    // Each point fills two array slots, so the third point lands at 5 and 6. lua_rawseti pops the
    // value it stores, which keeps the table at -2 on every pass.
    lua_createtable(L, static_cast<int>(2 * points.size()), 0);
    int n = 0;
    for (const Vertex2& point : points) {
        lua_pushnumber(L, point.x);
        lua_rawseti(L, -2, ++n);
        lua_pushnumber(L, point.y);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// graphics.getFontMetrics(font [, size]): ascent, descent, leading and
// height in content units, or nothing.
int getFontMetrics(lua_State* L) {
    const float size = lua_isnumber(L, 2) ? static_cast<float>(lua_tonumber(L, 2)) : 0.0f;
    Display& display = ToDisplay(L);
    const MPlatform& platform = display.GetRuntime().Platform();
    std::unique_ptr<PlatformFont> font(LuaFont::CreateFont(L, platform, 1, size));
    if (!font) {
        font.reset(platform.CreateSystemFont(0, size));
        KestroLuaLog(L, "WARNING: Using default system font for metrics!");
    }
    if (!font) {
        KestroLuaLog(L, "ERROR: Unable to retrieve font for metrics!");
        return 0;
    }
    // Sized in device pixels, as text objects size theirs.
    const float current = font->Size();
    // With a content scale of 0.5, a font of size 20 is measured at 40. The tolerance of 0.1 skips
    // SetSize when the scale is 1 or so near it that the size hardly moves.
    const float wanted = current / display.GetContentScaleX();
    if (wanted >= current + 0.1f || wanted <= current - 0.1f) {
        font->SetSize(wanted);
    }
    const MPlatform::FontMetrics metrics = platform.GetFontMetrics(*font);
    if (metrics.empty()) {
        KestroLuaLog(L, "WARNING: Unable to retrieve font metrics!");
        return 0;
    }
    // Undoes the enlargement above, so an ascent measured as 36 at scale 0.5 is reported as 18.
    // The result has one field per metric, named by the platform's own keys.
    const float scale = display.GetContentScaleY();
    lua_createtable(L, 0, static_cast<int>(metrics.size()));
    for (const auto& entry : metrics) {
        lua_pushnumber(L, entry.second * scale);
        lua_setfield(L, -2, entry.first.c_str());
    }
    return 1;
}

// An "image" texture of graphics.newTexture: retained until released.
TextureResource* NewImageTexture(lua_State* L, Display& display, int params,
                                 TextureFactory::ResourcePtr& out) {
    lua_getfield(L, params, "baseDir");
    const int baseDir = LuaBaseDirectory::ToDirectoryOrResource(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, params, "isMask");
    // Only a real boolean true counts: isMask = 1 or isMask = "true" is read as false.
    const bool isMask = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, params, "filename");
    if (!lua_isstring(L, -1)) {
        lua_pop(L, 1);
        Vun_LogPrintf("ERROR: display.newTexture() requires a valid filename\n");
        return nullptr;
    }
    // The characters belong to the Lua string on the stack, and a numeric filename is converted in
    // that very slot, so the value is popped only after the factory has used it.
    const char* filename = lua_tostring(L, -1);
    TextureFactory& factory = display.GetTextureFactory();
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
    TextureFactory::ResourcePtr resource;
    if (0 == std::strcmp(type, "image")) {
        // The outcome is carried by `resource`, so the returned pointer is not needed. On failure
        // it stays null and the check after this chain returns nothing to the script.
        NewImageTexture(L, display, 1, resource);
    } else if (0 == std::strcmp(type, "canvas") || 0 == std::strcmp(type, "maskCanvas")) {
        lua_getfield(L, 1, "width");
        const double width = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
        lua_getfield(L, 1, "height");
        const double height = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
        lua_pop(L, 2);
        // Missing or non-numeric sizes arrive as -1 and are refused along with 0. Written as a
        // negated test, it also refuses NaN, which fails every comparison.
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
    // Stays null when there is no argument or no string type is found; TypeForString then decides
    // what null selects. Numbers are not taken as names, since the tests compare the exact Lua
    // type.
    const char* name = nullptr;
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

// Initialize walks this list up to the null name, so the last entry must stay last. A function
// added here is bound to the display like the rest.
const luaL_Reg kFunctions[] = {
    {"newMask", &FilePath::LuaNewMask},
    {"newGradient", newGradient},
    {"newImageSheet", newImageSheet},
    {"defineEffect", defineEffect},
    {"listEffects", listEffects},
    {"newOutline", newOutline},
    {"newTexture", newTexture},
    {"releaseTextures", releaseTextures},
    {"undefineEffect", undefineEffect},
    {"getFontMetrics", getFontMetrics},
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
    // Entering the table in package.loaded lets require("graphics") return this same table. At the
    // lua_pushvalue the stack holds graphics, package and loaded, hence -3. If either lookup
    // yields no table, this step is skipped and the global is still set.
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "loaded");
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, -3);
            lua_setfield(L, -2, "graphics");
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_setglobal(L, "graphics");
}

} // namespace Vun
