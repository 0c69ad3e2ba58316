// The property table of snapshots: the group and canvas, the invalidate
// method, the texture's filter and wraps, the clear colour and the canvas
// mode; other keys go to the shape table. Also display.newSnapshot.
#pragma once

#include "Vun_LuaKindProxyVTable.h"

namespace Vun {

class SnapshotObject;

class LuaSnapshotObjectProxyVTable : public LuaKindProxyVTable<LuaSnapshotObjectProxyVTable, SnapshotObject> {
public:
    const LuaProxyVTable& Parent() const override;

    int PushValue(lua_State* L, MLuaProxyable& object, SnapshotObject& snapshot, int index) const;
    bool SetValue(lua_State* L, SnapshotObject& snapshot, int index, int valueIndex) const;

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

} // namespace Vun

// display.newSnapshot([parent,] width, height); the display is upvalue 1 (a
// light userdata), as for the other constructors.
int Vun_LuaDisplayNewSnapshot(lua_State* L);
