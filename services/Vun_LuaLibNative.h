// The `native` library: alerts, the activity indicator, fonts (the font
// constants, the "native.Font" userdata with native.newFont, and the font
// reader the display library's text constructors share), keyboard focus,
// application properties, named popups, file sync attributes and the request
// to exit. Native views join it with their objects.
#pragma once

struct lua_State;

namespace Vun {

class LuaResource;
class MPlatform;
class PlatformFont;

class LuaLibNative {
public:
    // Registers the global table `native` and leaves it on the stack.
    static int Open(lua_State* L);

    // The kernel's fonts (LuaFont), for the libraries above it.
    static PlatformFont* CreateFont(lua_State* L, const MPlatform& platform, int index, float size);
    static PlatformFont* ToFont(lua_State* L, int index);
    static int PushFont(lua_State* L, PlatformFont* font);

    // An alert of native.showAlert ended: its listener hears "completion"
    // with the button's index from 1 and the action "clicked", or
    // "cancelled" when native.cancelAlert closed it. Main thread; nothing
    // when the listener's state has gone.
    static void OnAlertComplete(LuaResource& listener, int buttonIndex, bool cancelled);
};

} // namespace Vun
