// The property table of sprites: time scale, frame, sequence and the play
// methods; other keys go to the shape table. Also display.newSprite.
#pragma once

#include "Vun_LuaProxyVTable.h"

namespace Vun {

class LuaSpriteObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaSpriteObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override;
    bool PassesPosition() const override { return true; }

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

} // namespace Vun

// display.newSprite([parent,] imageSheet, sequenceData); the display is
// upvalue 1 (a light userdata), as for the other constructors.
int Vun_LuaDisplayNewSprite(lua_State* L);
