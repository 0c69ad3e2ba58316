// The property table of particle emitters: the emitter parameters, the
// position mode, the particle limit, the play state and the start, stop and
// pause methods; other keys go to the display-object table. Also
// display.newEmitter.
#pragma once

#include "Vun_LuaKindProxyVTable.h"

namespace Vun {

class EmitterObject;

class LuaEmitterObjectProxyVTable : public LuaKindProxyVTable<LuaEmitterObjectProxyVTable, EmitterObject> {
public:
    const LuaProxyVTable& Parent() const override { return LuaDisplayObjectProxyVTable::Constant(); }

    int PushValue(lua_State* L, MLuaProxyable& object, EmitterObject& emitter, int index) const;
    bool SetValue(lua_State* L, EmitterObject& emitter, int index, int valueIndex) const;

    // One list serves reads and writes.
    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static constexpr const char* const* kSetterKeys = kGetterKeys;
    static const int kSetterKeyCount;
};

} // namespace Vun

// display.newEmitter(params [, baseDir]); the display is upvalue 1 (a light
// userdata), as for the other constructors.
int Vun_LuaDisplayNewEmitter(lua_State* L);
