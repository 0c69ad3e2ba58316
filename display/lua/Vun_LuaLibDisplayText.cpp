// display.newText and display.newEmbossedText:
//   ([parent,] text, x, y, [width, height,] font [, fontSize])
//   ({ parent =, text =, x =, y =, width =, height =, font =, fontSize =, align = })
#include "Vun_LuaTextObjectProxyVTable.h"
#include "KestroLuaLog.h"

#include "Vun_Display.h"
#include "Vun_GroupObject.h"
#include "Vun_Log.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaFont.h"
#include "Vun_Paint.h"
#include "Vun_Rect.h"
#include "Vun_Runtime.h"
#include "Vun_TextObject.h"
#include "Vun_TextureFactory.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Vun {

namespace {

// Carries the arguments of one call from either reader to NewText, which builds the text object,
// parents it, places it and fills it. ReadPositional takes them from the Lua stack and raises an
// error for a bad text, x, y or height. ReadOptions takes them from a table and raises only for
// the text itself, warning about other fields of the wrong type and going on. The defaults hold
// for what a reader leaves unset.
struct TextArguments {
    GroupObject* parent = nullptr;
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // Only the options table can change this; positional calls keep "left".
    std::string alignment = "left";
    PlatformFont* font = nullptr;
};

// [parent,] text, x, y, [width, height,] font [, fontSize]
void ReadPositional(lua_State* L, const MPlatform& platform, TextArguments& out) {
    int a = 1;
    out.parent = LuaLibDisplay::GetParent(L, a);
    size_t length = 0;
    const char* text = luaL_checklstring(L, a, &length);
    out.text.assign(text, length);
    out.x = static_cast<float>(luaL_checknumber(L, a + 1));
    out.y = static_cast<float>(luaL_checknumber(L, a + 2));
    int next = a + 3;
    // The strict type test tells a width from a font name, even one made of digits. For ("hi", 10,
    // 20, 100, 50, "Arial", 16) next starts at 4, so width is 100, height 50, the font is at 6 and
    // its size at 7. A width without a height raises an error.
    if (lua_type(L, next) == LUA_TNUMBER) {
        out.width = static_cast<float>(lua_tonumber(L, next));
        if (lua_type(L, next + 1) != LUA_TNUMBER) {
            luaL_error(L, "ERROR: display.newText() bad argument #%d (expected height to be number but got %s instead)",
                       next + 1, luaL_typename(L, next + 1));
        }
        out.height = static_cast<float>(lua_tonumber(L, next + 1));
        next += 2;
    }
    // A missing or non-numeric size becomes 0 without a warning.
    const float size = lua_isnumber(L, next + 1) ? static_cast<float>(lua_tonumber(L, next + 1)) : 0.0f;
    out.font = LuaFont::CreateFont(L, platform, next, size);
}

// A number field of the options; another non-nil value is ignored with a
// warning.
float NumberOption(lua_State* L, int options, const char* field) {
    lua_getfield(L, options, field);
    float value = 0.0f;
    // Unlike fontSize, a numeric string such as "12" fails this test and yields 0 with a warning.
    if (lua_type(L, -1) == LUA_TNUMBER) {
        value = static_cast<float>(lua_tonumber(L, -1));
    } else if (!lua_isnil(L, -1)) {
        KestroLuaWarning(L, "display.newText() ignoring invalid '%s' parameter (expected number but got %s)",
                        field, luaL_typename(L, -1));
    }
    lua_pop(L, 1);
    return value;
}

void ReadOptions(lua_State* L, const MPlatform& platform, int options, TextArguments& out) {
    lua_getfield(L, options, "parent");
    if (!lua_isnil(L, -1)) {
        DisplayObject* object = LuaDisplayObjectProxyVTable::ToDisplayObject(L, -1);
        out.parent = object ? object->AsGroupObject() : nullptr;
        // A value that is no group costs only a warning, and the text is made as if no parent had
        // been given.
        if (!out.parent) {
            KestroLuaWarning(L,
                            "display.newText() ignoring invalid 'parent' parameter (expected table but got %s)",
                            luaL_typename(L, -1));
        }
    }
    lua_pop(L, 1);

    lua_getfield(L, options, "text");
    // Numbers pass this test too, so text = 42 shows as "42".
    if (!lua_isstring(L, -1)) {
        luaL_error(L, "ERROR: display.newText() %s 'text' parameter (expected string but got %s)",
                   lua_isnil(L, -1) ? "missing" : "invalid", luaL_typename(L, -1));
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // Copied before the pop, as Lua guarantees the pointer only while the string is still
    // referenced.
    out.text.assign(text, length);
    lua_pop(L, 1);

    out.x = NumberOption(L, options, "x");
    out.y = NumberOption(L, options, "y");
    out.width = NumberOption(L, options, "width");
    out.height = NumberOption(L, options, "height");

    lua_getfield(L, options, "align");
    if (lua_type(L, -1) == LUA_TSTRING) {
        out.alignment = lua_tostring(L, -1);
    } else if (!lua_isnil(L, -1)) {
        KestroLuaWarning(L, "display.newText() ignoring invalid 'align' parameter (expected string but got %s)",
                        luaL_typename(L, -1));
    }
    lua_pop(L, 1);

    float size = 0.0f;
    lua_getfield(L, options, "fontSize");
    if (lua_isnumber(L, -1)) {
        size = static_cast<float>(lua_tonumber(L, -1));
    } else if (!lua_isnil(L, -1)) {
        KestroLuaWarning(L,
                        "display.newText() ignoring invalid 'fontSize' parameter (expected number but got %s)",
                        luaL_typename(L, -1));
    }
    lua_pop(L, 1);

    lua_getfield(L, options, "font");
    // The font comes last because it needs the size. lua_gettop gives its absolute index, which
    // stays right if more values are pushed; a missing font arrives as nil.
    out.font = LuaFont::CreateFont(L, platform, lua_gettop(L), size);
    lua_pop(L, 1);
}

int NewText(lua_State* L, bool embossed) {
    // The function must be registered as a closure with the Display as its first upvalue, or this
    // dereferences null.
    Display& display = *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
    const MPlatform& platform = display.GetRuntime().Platform();

    TextArguments args;
    // Every argument is read (and may raise) before a font is made, so that
    // a raised error leaks nothing.
    if (lua_istable(L, 1) && !LuaDisplayObjectProxyVTable::ToDisplayObject(L, 1)) {
        // Display objects are Lua tables as well, so without the second test a leading parent
        // would be read as options.
        ReadOptions(L, platform, 1, args);
    } else {
        ReadPositional(L, platform, args);
    }

    TextObject* object =
        embossed ? new EmbossedTextObject(display, args.text.c_str(), args.font, args.alignment.c_str(), args.width,
                                          args.height)
                 : new TextObject(display, args.text.c_str(), args.font, args.alignment.c_str(), args.width,
                                  args.height);
    const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, object, args.parent);

    const bool compatibility = display.GetDefaults().IsV1Compatibility();
    float x = args.x;
    float y = args.y;
    // Adding half the size turns a top-left position into a centre for bounds centred on the
    // origin: x = 10, y = 20 with bounds of 100 by 40 gives 60, 40. Empty bounds leave the
    // position as given.
    if (compatibility) {
        Rect bounds;
        object->GetSelfBounds(bounds);
        if (bounds.NotEmpty()) {
            x += 0.5f * (bounds.xMax - bounds.xMin);
            y += 0.5f * (bounds.yMax - bounds.yMin);
        }
    }
    object->Translate(x, y);

    TextureFactory& factory = display.GetTextureFactory();
    // The fixed colour needs both embossing and V1 compatibility; other text takes the default
    // fill as it stands at this call.
    const uint32_t color = (embossed && compatibility) ? 0xFF000000u : display.GetDefaults().GetFillColor();
    object->SetFill(Paint::NewColor(color, factory.GetDefault()));
    return result;
}

} // namespace

} // namespace Vun

int Vun_LuaDisplayNewText(lua_State* L) {
    return Vun::NewText(L, false);
}

int Vun_LuaDisplayNewEmbossedText(lua_State* L) {
    return Vun::NewText(L, true);
}
