// Fonts as Lua sees them: "native.Font" user data that own a PlatformFont,
// and the light user data constants of the system fonts (native.systemFont,
// native.systemFontBold). The text objects, graphics and native read fonts
// through these helpers.
//
//   std::unique_ptr<Vun::PlatformFont> font(Vun::LuaFont::CreateFont(L, platform, 1, 0.0f));
#pragma once

struct lua_State;

namespace Vun {

class MPlatform;
class PlatformFont;

class LuaFont {
public:
    // Registers the metatable of "native.Font" user data.
    static void Initialize(lua_State* L);

    // The font described by the value at index, sized size (below 1: the
    // standard font size x the content scale): a "native.Font" userdata is
    // cloned; a string names a font; a system-font constant, or a name no
    // font has, or any other value gives the system font. The caller owns
    // the result; null when the platform makes none.
    static PlatformFont* CreateFont(lua_State* L, const MPlatform& platform, int index, float size);
    // The font of the "native.Font" userdata at index (argument error
    // otherwise).
    static PlatformFont* ToFont(lua_State* L, int index);
    // Pushes a new "native.Font" userdata that owns font; nothing for null.
    static int PushFont(lua_State* L, PlatformFont* font);
    // Pushes the constant of the system font, plain or bold.
    static void PushSystemFont(lua_State* L, bool bold);
};

} // namespace Vun
