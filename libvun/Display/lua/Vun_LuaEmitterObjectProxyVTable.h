// The property table of particle emitters: the emitter parameters, the
// position mode, the particle limit, the play state and the start, stop and
// pause methods; other keys go to the display-object table. Also
// display.newEmitter.
#pragma once

#include "Vun_LuaProxyVTable.h"

namespace Vun {

class LuaEmitterObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaEmitterObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override { return LuaDisplayObjectProxyVTable::Constant(); }

    // One list serves reads and writes.
    static const char* const kKeys[];
    static const int kKeyCount;
};

} // namespace Vun

// display.newEmitter(params [, baseDir]); the display is upvalue 1 (a light
// userdata), as for the other constructors.
int Vun_LuaDisplayNewEmitter(lua_State* L);
