/*
 * Clears what else still points at a joint or fixture the kit is about to free: the joint's Lua
 * wrapper and then the world's record of it, or the particle world's hold on the fixture.
 */
#include "Vun_PhysicsDestructionListener.h"

#include "Vun_LuaUserdataWrapper.h"
#include "Vun_ParticleSystem.h"
#include "Vun_PhysicsWorld.h"

#include <box2d/b2_joint.h>

namespace Vun {

void PhysicsDestructionListener::SayGoodbye(b2Joint* joint) {
    if (joint) {
        DetachLuaObject(*joint);
        fWorld.ForgetJoint(*joint);
    }
}

void PhysicsDestructionListener::SayGoodbye(b2Fixture* fixture) {
    // Particles touching it stop touching without a report.
    if (Particles::ParticleWorld* particles = fWorld.GetParticleWorld()) {
        particles->ForgetFixture(fixture);
    }
}

void PhysicsDestructionListener::DetachLuaObject(b2Joint& joint) {
    auto* wrapper = reinterpret_cast<LuaUserdataWrapper*>(joint.GetUserData().pointer);
    if (wrapper && wrapper != &LuaUserdataWrapper::GetEmpty()) {
        // The wrapper itself is left alive for its Lua userdata, whose finaliser frees it.
        wrapper->SetObject(nullptr);
    }
}

} // namespace Vun
