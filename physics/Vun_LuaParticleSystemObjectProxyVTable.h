// The property table of particle-system objects: the system's parameters,
// its particle count and mass, and the methods that make, push, destroy and
// find particles; other keys go to the display-object table. Also
// physics.newParticleSystem.
#pragma once

#include "Vun_LuaProxyVTable.h"

namespace Vun {

class LuaParticleSystemObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaParticleSystemObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override { return LuaDisplayObjectProxyVTable::Constant(); }

    static const char* const kKeys[];
    static const int kKeyCount;

    // physics.newParticleSystem(params)
    static int NewParticleSystem(lua_State* L);
    // The flag bits of a name or a list of names (other entries skipped);
    // unknown names give 0.
    static uint32_t ParticleFlags(lua_State* L, int index);
    static uint32_t GroupFlags(lua_State* L, int index);
};

} // namespace Vun
