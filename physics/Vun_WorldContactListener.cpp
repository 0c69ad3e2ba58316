/*
 * Builds Lua collision events from Box2D and particle contact callbacks and dispatches them before
 * the callback returns. Body contacts go through four thin overrides into Raise, which filters
 * them, works out a position and lends the script a userdata for the contact. Particle contacts go
 * through RaiseParticle, which describes a single particle by pointers into its system's buffers.
 * The events live on the stack and refer to data of the running step, so nothing they point at may
 * be kept after the dispatch.
 */
#include "Vun_WorldContactListener.h"

#include "Vun_CollisionEvent.h"
#include "Vun_DisplayObject.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaUserdataWrapper.h"
#include "Vun_ParticleCollisionEvent.h"
#include "Vun_ParticleSystemObject.h"
#include "Vun_PhysicsContact.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_Runtime.h"

#include <box2d/box2d.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

enum EventKind { kBegan, kEnded, kPreSolve, kPostSolve };

// A fixture's user pointer carries a number, the element index, while a body's carries its display
// object.
int32_t ElementOf(b2Fixture& fixture) {
    return static_cast<int32_t>(fixture.GetUserData().pointer);
}

} // namespace

// Shares its gate with EndContact, so one "collision" listener receives both phases.
void WorldContactListener::BeginContact(b2Contact* contact) {
    Raise(*contact, PhysicsWorld::kCollisionListenerExists, kBegan, nullptr);
}

void WorldContactListener::EndContact(b2Contact* contact) {
    Raise(*contact, PhysicsWorld::kCollisionListenerExists, kEnded, nullptr);
}

void WorldContactListener::PreSolve(b2Contact* contact, const b2Manifold*) {
    Raise(*contact, PhysicsWorld::kPreCollisionListenerExists, kPreSolve, nullptr);
}

void WorldContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) {
    Raise(*contact, PhysicsWorld::kPostCollisionListenerExists, kPostSolve, impulse);
}

void WorldContactListener::BeginContact(Particles::ParticleSystem& system,
                                        const Particles::ParticleBodyContact& contact) {
    if (contact.fixture) {
        RaiseParticle(*contact.fixture, system, contact.index, &contact);
    }
}

// The null contact is what makes RaiseParticle build the ended event.
void WorldContactListener::EndContact(b2Fixture& fixture, Particles::ParticleSystem& system, int32_t index) {
    RaiseParticle(fixture, system, index, nullptr);
}

void WorldContactListener::RaiseParticle(b2Fixture& fixture, Particles::ParticleSystem& system, int32_t index,
                                         const Particles::ParticleBodyContact* contact) {
    const PhysicsWorld& world = fRuntime.GetPhysicsWorld();
    if (!world.IsProperty(PhysicsWorld::kParticleCollisionListenerExists) || !fRuntime.VMState()) {
        return;
    }
    // An index the system no longer has reads nothing.
    if (index < 0 || index >= system.GetParticleCount()) {
        return;
    }
    // The particle's user data is its system's display object; the event
    // sees the one particle alone, so it cannot read past the arrays.
    auto* owner = static_cast<ParticleSystemObject*>(system.GetUserDataBuffer()[index]);
    // The record needs the address of a DisplayObject pointer, so the owner is copied into a local
    // of that type. It is null once the system's user data was cleared.
    DisplayObject* particleObject = owner;
    const ParticleWorldRecord scale{owner ? owner->GetPixelsPerMeter() : world.GetPixelsPerMeter()};
    const ParticleFixtureRecord body{PhysicsWorld::GetOwner(*fixture.GetBody()), ElementOf(fixture)};
    // The count of 1 and the pointers to this particle's own slots make it element 0 of the
    // record, which is why 0 is passed as the index below.
    const ParticleSystemRecord particle{1, &system.GetPositionBuffer()[index].x, &system.GetColorBuffer()[index].r,
                                        &particleObject};
    if (contact) {
        const ParticleBodyContactRecord record{0, body, contact->weight, contact->normal.x, contact->normal.y,
                                               contact->mass};
        ParticleCollisionBeganEvent event(scale, particle, record);
        fRuntime.DispatchEvent(event);
    } else {
        ParticleCollisionEndedEvent event(scale, body, particle, 0);
        fRuntime.DispatchEvent(event);
    }
}

// A manifold without points, as a sensor has, yields 0, 0. Otherwise the first point is used, or
// the mean of all when averaging is on.
void WorldContactListener::GetPosition(b2Contact& contact, float& x, float& y) const {
    const PhysicsWorld& world = fRuntime.GetPhysicsWorld();
    const b2Manifold& manifold = *contact.GetManifold();
    x = y = 0.0f;
    if (manifold.pointCount <= 0) {
        return;
    }
    const int n = world.GetAverageCollisionPositions() ? manifold.pointCount : 1;
    b2Vec2 sum(0.0f, 0.0f);
    if (world.GetReportCollisionsInContentCoordinates()) {
        b2WorldManifold worldManifold;
        contact.GetWorldManifold(&worldManifold);
        for (int i = 0; i < n; ++i) {
            sum += worldManifold.points[i];
        }
    } else {
        for (int i = 0; i < n; ++i) {
            // These points are relative to one of the two bodies; which one depends on the
            // manifold's type.
            sum += manifold.points[i].localPoint;
        }
    }
    // Dividing here turns the sum into a mean: at 30 pixels per metre, x values of 1 and 3 give 4
    // * 15 = 60.
    const float scale = world.GetPixelsPerMeter() / static_cast<float>(n);
    x = sum.x * scale;
    y = sum.y * scale;
}

void WorldContactListener::Raise(b2Contact& contact, uint32_t gate, int kind, const b2ContactImpulse* impulse) {
    const PhysicsWorld& world = fRuntime.GetPhysicsWorld();
    lua_State* L = fRuntime.VMState();
    // Tested first, so that a step without listeners allocates nothing.
    if (!world.IsProperty(gate) || !L) {
        return;
    }
    b2Fixture& fixtureA = *contact.GetFixtureA();
    b2Fixture& fixtureB = *contact.GetFixtureB();
    DisplayObject* objectA = PhysicsWorld::GetOwner(*fixtureA.GetBody());
    DisplayObject* objectB = PhysicsWorld::GetOwner(*fixtureB.GetBody());
    // The ground and released bodies have no owner, so contacts with them raise no event.
    if (!objectA || !objectB || !objectA->GetStage() || !objectB->GetStage()) {
        return;
    }
    float x, y;
    GetPosition(contact, x, y);
    const int32_t elementA = ElementOf(fixtureA);
    const int32_t elementB = ElementOf(fixtureB);

    // The userdata is held by a reference for the whole dispatch: its
    // collection would delete the wrapper the event pushes for each target.
    auto* wrapper = new LuaUserdataWrapper(fRuntime.VMContext()->GetStateHandle(), &contact,
                                           PhysicsContact::kMetatableName);
    // After a failed push no userdata owns the wrapper, so it is deleted here.
    if (!wrapper->Push()) {
        delete wrapper;
        return;
    }
    // Takes the userdata off the Lua stack, leaving the stack as it was found.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);

    if (kind == kBegan || kind == kEnded) {
        CollisionEvent event(*objectA, *objectB, x, y, elementA, elementB, kind == kBegan ? "began" : "ended");
        event.SetContact(wrapper, &PhysicsContact::Push);
        fRuntime.DispatchEvent(event);
    } else if (kind == kPreSolve) {
        PreCollisionEvent event(*objectA, *objectB, x, y, elementA, elementB);
        event.SetContact(wrapper, &PhysicsContact::Push);
        fRuntime.DispatchEvent(event);
    } else {
        float force = 0.0f;
        float friction = 0.0f;
        // Reports the strongest contact point, not the sum: normal impulses of 2 and 5 give a
        // force of 5. The loop stays within both the manifold's and the impulse's count.
        for (int i = 0; i < contact.GetManifold()->pointCount && impulse && i < impulse->count; ++i) {
            force = b2Max(force, impulse->normalImpulses[i]);
            friction = b2Max(friction, impulse->tangentImpulses[i]);
        }
        PostCollisionEvent event(*objectA, *objectB, x, y, elementA, elementB, force, friction);
        event.SetContact(wrapper, &PhysicsContact::Push);
        fRuntime.DispatchEvent(event);
    }

    // A finaliser called by hand during the dispatch emptied the box and left
    // the wrapper to this function.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    auto** box = static_cast<LuaUserdataWrapper**>(lua_touserdata(L, -1));
    const bool released = !box || *box != wrapper;
    lua_pop(L, 1);
    // The contact belongs to Box2D, so a userdata the script kept must no longer reach it. This
    // comes before the unref, after which a collection may delete the wrapper.
    wrapper->SetObject(nullptr);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    if (released) {
        delete wrapper;
    }
}

} // namespace Vun
