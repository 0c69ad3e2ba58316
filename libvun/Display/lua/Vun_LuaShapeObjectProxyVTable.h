// The property table of shapes (rectangles, rounded rectangles, circles,
// polygons and images): their path, fill and stroke paints, blend mode,
// stroke widths and per-vertex colours. Other keys go to the display-object
// table.
#pragma once

#include "Vun_LuaProxyVTable.h"

namespace Vun {

class LuaShapeObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaShapeObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override { return LuaDisplayObjectProxyVTable::Constant(); }
    bool PassesPosition() const override { return true; }

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

} // namespace Vun
