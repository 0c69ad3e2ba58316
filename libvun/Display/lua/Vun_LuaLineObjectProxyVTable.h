// The property table of lines: stroke paint, colour, width, blend mode,
// anchor segments, per-vertex colours and the append method. Other keys go
// to the display-object table. Also display.newLine.
#pragma once

#include "Vun_LuaProxyVTable.h"

namespace Vun {

class LuaLineObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaLineObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override { return LuaDisplayObjectProxyVTable::Constant(); }

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

} // namespace Vun

// display.newLine([parent,] x1, y1, x2, y2, ...); the display is upvalue 1
// (a light userdata), as for the other constructors.
int Vun_LuaDisplayNewLine(lua_State* L);
