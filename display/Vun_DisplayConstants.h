// The enumeration constants of the display library as Lua sees them: light
// userdata at a fixed base address per enumeration plus the member's index.
#pragma once

struct lua_State;

namespace Vun {

class DisplayConstants {
public:
    enum {
        kStatusBarCount = 6,      // display.HiddenStatusBar .. DarkTransparentStatusBar
        kReferencePointCount = 9, // display.CenterReferencePoint .. CenterLeftReferencePoint
    };

    static void PushStatusBar(lua_State* L, int index);
    static void PushReferencePoint(lua_State* L, int index);

    // The member index of the constant at stack index; defaultIndex when
    // the value is not one of that enumeration's constants.
    static int ToStatusBar(lua_State* L, int index, int defaultIndex);
    static int ToReferencePoint(lua_State* L, int index, int defaultIndex);
};

} // namespace Vun
