// The property table of snapshots: the group and canvas, the invalidate
// method, the texture's filter and wraps, the clear colour and the canvas
// mode; other keys go to the shape table. Also display.newSnapshot.
#pragma once

#include "Vun_LuaProxyVTable.h"

namespace Vun {

class LuaSnapshotObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaSnapshotObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override;

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

} // namespace Vun

// display.newSnapshot([parent,] width, height); the display is upvalue 1 (a
// light userdata), as for the other constructors.
int Vun_LuaDisplayNewSnapshot(lua_State* L);
