// "particleCollision": a particle of a particle system touching a body's
// fixture. Offered to the body's display object, then to the particle's,
// then to Runtime.
//
// The records below stand for what the physics kit reports: the raiser fills
// them from the kit's world, particle system and contact.
#pragma once

#include "Vun_Event.h"

#include <cstdint>

namespace Vun {

class DisplayObject;

// The physics world's scale: pixels per meter.
struct ParticleWorldRecord {
    float pixelsPerMeter;
};

// A fixture of a body: the body's display object (its user data, null when
// none) and the fixture's element index (the fixture's user data).
struct ParticleFixtureRecord {
    DisplayObject* object;
    int32_t element;
};

// A particle system's per-particle arrays, count entries each: positions
// (x, y pairs in meters), colours (r, g, b, a bytes) and the display object
// of each particle (its user data, null entries allowed; the array may be null).
struct ParticleSystemRecord {
    int32_t count;
    const float* positions;
    const uint8_t* colors;
    DisplayObject* const* userData;
};

// The kit's particle-body contact.
struct ParticleBodyContactRecord {
    int32_t index;
    ParticleFixtureRecord fixture;
    float weight;
    float normalX;
    float normalY;
    float mass;
};

class ParticleCollisionEvent : public VirtualEventBase {
public:
    static const char kName[];

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;
    void Dispatch(lua_State* L, Runtime& runtime) const override;

protected:
    ParticleCollisionEvent(const ParticleWorldRecord& world, const ParticleFixtureRecord& fixture,
                           const ParticleSystemRecord& system, int32_t index, bool began, float normalX,
                           float normalY);

private:
    // The display object of the particle, or null (also for an index outside
    // the system).
    DisplayObject* ParticleObject() const;

    const ParticleWorldRecord& fWorld;
    ParticleFixtureRecord fFixture;
    const ParticleSystemRecord& fSystem;
    int32_t fIndex;
    bool fBegan;
    float fNormalX;
    float fNormalY;
};

class ParticleCollisionBeganEvent : public ParticleCollisionEvent {
public:
    ParticleCollisionBeganEvent(const ParticleWorldRecord& world, const ParticleSystemRecord& system,
                                const ParticleBodyContactRecord& contact)
        : ParticleCollisionEvent(world, contact.fixture, system, contact.index, true, contact.normalX,
                                 contact.normalY)
    {
    }
};

class ParticleCollisionEndedEvent : public ParticleCollisionEvent {
public:
    ParticleCollisionEndedEvent(const ParticleWorldRecord& world, const ParticleFixtureRecord& fixture,
                                const ParticleSystemRecord& system, int32_t index)
        : ParticleCollisionEvent(world, fixture, system, index, false, 0.0f, 0.0f)
    {
    }
};

} // namespace Vun
