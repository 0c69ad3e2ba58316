// The property table of shapes (rectangles, rounded rectangles, circles,
// polygons and images): their path, fill and stroke paints, blend mode,
// stroke widths and per-vertex colours. Other keys go to the display-object
// table.
#pragma once

#include "Vun_LuaKindProxyVTable.h"

namespace Vun {

class ShapeObject;

class LuaShapeObjectProxyVTable : public LuaKindProxyVTable<LuaShapeObjectProxyVTable, ShapeObject> {
public:
    const LuaProxyVTable& Parent() const override { return LuaDisplayObjectProxyVTable::Constant(); }
    bool PassesPosition() const override { return true; }

    int PushValue(lua_State* L, MLuaProxyable& object, ShapeObject& shape, int index) const;
    bool SetValue(lua_State* L, ShapeObject& shape, int index, int valueIndex) const;
    bool ListsInBraces(const ShapeObject& shape) const;

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

} // namespace Vun
