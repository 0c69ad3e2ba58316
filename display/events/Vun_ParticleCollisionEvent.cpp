/*
 * Turns a particle touching or leaving a body's fixture into a Lua event table and offers it to
 * the objects involved. The particle's index leads both to its own display object and to the
 * position and colour entries copied into the table. An event that neither object handles goes on
 * to the base dispatch.
 */
#include "Vun_ParticleCollisionEvent.h"

#include "Vun_EventFields.h"
#include "Vun_ObjectEvent.h"

namespace Vun {

using namespace EventFields;

const char ParticleCollisionEvent::kName[] = "particleCollision";

// The fixture record is copied, but world and system are kept by reference, so both must outlive
// the event.
ParticleCollisionEvent::ParticleCollisionEvent(const ParticleWorldRecord& world, const ParticleFixtureRecord& fixture,
                                               const ParticleSystemRecord& system, int32_t index, bool began,
                                               float normalX, float normalY)
    : fWorld(world),
      fFixture(fixture),
      fSystem(system),
      fIndex(index),
      fBegan(began),
      fNormalX(normalX),
      fNormalY(normalY)
{
}

DisplayObject* ParticleCollisionEvent::ParticleObject() const
{
    // Covers a system without user data as well as a stale or negative index.
    if (fIndex < 0 || fIndex >= fSystem.count || !fSystem.userData)
    {
        return nullptr;
    }
    return fSystem.userData[fIndex];
}

int ParticleCollisionEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetString(L, "phase", fBegan ? "began" : "ended");
    Vun_PushDisplayObjectProxy(L, fFixture.object);
    lua_setfield(L, -2, "object");
    SetInteger(L, "element", fFixture.element);
    Vun_PushDisplayObjectProxy(L, ParticleObject());
    lua_setfield(L, -2, "particleSystem");

    // A particle index outside the system has no position or colour.
    if (fIndex >= 0 && fIndex < fSystem.count)
    {
        if (fSystem.positions)
        {
            // Coordinates lie in pairs, so particle 3 reads entries 6 and 7; at 30 pixels per
            // meter, 2.0 becomes 60.
            SetNumber(L, "x", fSystem.positions[2 * fIndex] * fWorld.pixelsPerMeter);
            SetNumber(L, "y", fSystem.positions[2 * fIndex + 1] * fWorld.pixelsPerMeter);
        }
        if (fSystem.colors)
        {
            const uint8_t* rgba = fSystem.colors + 4 * fIndex;
            // Bytes become fractions from 0 to 1: 255 gives 1.0 and 51 gives 0.2.
            SetNumber(L, "r", rgba[0] / 255.0);
            SetNumber(L, "g", rgba[1] / 255.0);
            SetNumber(L, "b", rgba[2] / 255.0);
            SetNumber(L, "a", rgba[3] / 255.0);
        }
    }
    // An ended contact is built with a zero normal, so the fields are left out.
    if (fBegan)
    {
        SetNumber(L, "normalX", fNormalX);
        SetNumber(L, "normalY", fNormalY);
    }
    return 1;
}

void ParticleCollisionEvent::Dispatch(lua_State* L, Runtime& runtime) const
{
    if (fFixture.object && Vun_DisplayObjectDispatchEvent(L, *fFixture.object, *this))
    {
        return;
    }
    DisplayObject* particle = ParticleObject();
    if (particle && Vun_DisplayObjectDispatchEvent(L, *particle, *this))
    {
        return;
    }
    VirtualEventBase::Dispatch(L, runtime);
}

} // namespace Vun
