// The property table of sprites: time scale, frame, sequence and the play
// methods; other keys go to the shape table. Also display.newSprite.
#pragma once

#include "Vun_LuaKindProxyVTable.h"

namespace Vun {

class SpriteObject;

class LuaSpriteObjectProxyVTable : public LuaKindProxyVTable<LuaSpriteObjectProxyVTable, SpriteObject> {
public:
    const LuaProxyVTable& Parent() const override;
    bool PassesPosition() const override { return true; }

    int PushValue(lua_State* L, MLuaProxyable& object, SpriteObject& sprite, int index) const;
    bool SetValue(lua_State* L, SpriteObject& sprite, int index, int valueIndex) const;

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

} // namespace Vun

// display.newSprite([parent,] imageSheet, sequenceData); the display is
// upvalue 1 (a light userdata), as for the other constructors.
int Vun_LuaDisplayNewSprite(lua_State* L);
