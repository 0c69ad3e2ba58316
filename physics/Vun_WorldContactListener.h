// Turns the kit's contact reports into the Lua events "collision" (phases
// "began" and "ended"), "preCollision" and "postCollision", dispatched at once,
// inside the step, to the two display objects and then to Runtime. An event
// is built only while some Lua listener for its name exists, and only for
// two bodies whose display objects are both on a stage. The particle layer's
// reports of particles touching fixtures become "particleCollision" events
// (no stage test, no contact object).
#pragma once

#include "Vun_ParticleSystem.h"

#include <box2d/b2_world_callbacks.h>

namespace Vun {

class BaseCollisionEvent;
class Runtime;

class WorldContactListener : public b2ContactListener, public Particles::ParticleContactListener {
public:
    explicit WorldContactListener(Runtime& runtime) : fRuntime(runtime) {}
    ~WorldContactListener() override = default;

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

    void BeginContact(Particles::ParticleSystem& system, const Particles::ParticleBodyContact& contact) override;
    void EndContact(b2Fixture& fixture, Particles::ParticleSystem& system, int32_t index) override;

private:
    // The contact's position in content pixels, as the world's reporting
    // flags ask for it.
    void GetPosition(b2Contact& contact, float& x, float& y) const;
    void Raise(b2Contact& contact, uint32_t gate, int kind, const b2ContactImpulse* impulse);
    void RaiseParticle(b2Fixture& fixture, Particles::ParticleSystem& system, int32_t index,
                       const Particles::ParticleBodyContact* contact);

    Runtime& fRuntime;
};

} // namespace Vun
