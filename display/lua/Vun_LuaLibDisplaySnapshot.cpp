// display.newSnapshot( [parent,] width, height ): a snapshot of that size in
// content units, placed at (0, 0) of its parent.
#include "Vun_LuaSnapshotObjectProxyVTable.h"
#include "KestroLuaLog.h"

#include "Vun_Display.h"
#include "Vun_DisplayDefaults.h"
#include "Vun_Log.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_SnapshotObject.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <string>

// Reads the optional parent and the two sizes, then builds the snapshot, attaches and pushes it,
// and initializes it last. Both number checks come before the allocation, so a bad size raises its
// Lua error with no object made. V1 compatibility only brings a warning.
int Vun_LuaDisplayNewSnapshot(lua_State* L) {
    using namespace Vun;
    Display& display = *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
    int a = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    const float width = static_cast<float>(luaL_checknumber(L, a));
    const float height = static_cast<float>(luaL_checknumber(L, a + 1));

    if (display.GetDefaults().IsV1Compatibility()) {
        KestroLuaWarning(L, "display.newSnapshot() is only supported in graphics 2.0. Your mileage may vary in graphicsCompatibility 1.0 mode");
    }

    auto* snapshot = new SnapshotObject(display.GetAllocator(), display, width, height);
    const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, snapshot, parent);
    // Lua returns the topmost values, so this must leave the pushed object on top.
    snapshot->Initialize(L, display, width, height);
    return result;
}
