// The property table of lines: stroke paint, colour, width, blend mode,
// anchor segments, per-vertex colours and the append method. Other keys go
// to the display-object table. Also display.newLine.
#pragma once

#include "Vun_LuaKindProxyVTable.h"

namespace Vun {

class LineObject;

class LuaLineObjectProxyVTable : public LuaKindProxyVTable<LuaLineObjectProxyVTable, LineObject> {
public:
    const LuaProxyVTable& Parent() const override { return LuaDisplayObjectProxyVTable::Constant(); }

    int PushValue(lua_State* L, MLuaProxyable& object, LineObject& line, int index) const;
    bool SetValue(lua_State* L, LineObject& line, int index, int valueIndex) const;

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

} // namespace Vun

// display.newLine([parent,] x1, y1, x2, y2, ...); the display is upvalue 1
// (a light userdata), as for the other constructors.
int Vun_LuaDisplayNewLine(lua_State* L);
