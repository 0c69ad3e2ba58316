/*
 * Runs a Box2D world and a particle world side by side and carries the results over to display
 * objects. Start builds both worlds, the contact listener they share, the ground body and a debug
 * drawer; StopWorld takes them down so that owners drop their pointers before the memory goes.
 * StepWorld picks the step length, has Step advance both worlds, then writes bodies back and
 * destroys what could only be marked while the worlds were locked. A body's user pointer holds its
 * state: zero when released, the marker's address for the ground, otherwise its display object.
 */
#include "Vun_PhysicsWorld.h"

#include "Vun_DisplayObject.h"
#include "Vun_LuaUserdataWrapper.h"
#include "Vun_ParticleSystem.h"
#include "Vun_ParticleSystemObject.h"
#include "Vun_PhysicsDebugDraw.h"
#include "Vun_PhysicsDestructionListener.h"
#include "Vun_Runtime.h"
#include "Vun_WorldContactListener.h"

#include <box2d/box2d.h>

#include <cmath>
#include <vector>

namespace Vun {

namespace {

// The ground body's user pointer: an address no display object can have.
const char kGroundMarker = 0;

uintptr_t GroundMarker() {
    return reinterpret_cast<uintptr_t>(&kGroundMarker);
}

} // namespace

PhysicsWorld::PhysicsWorld(Vun_Allocator* allocator) {}

PhysicsWorld::~PhysicsWorld() {
    StopWorld();
}

// The marker is filtered out here so that no caller casts its address to a display object. Callers
// that must tell ground from a released body use IsGround.
DisplayObject* PhysicsWorld::GetOwner(const b2Body& body) {
    const uintptr_t pointer = const_cast<b2Body&>(body).GetUserData().pointer;
    if (pointer == 0 || pointer == GroundMarker()) {
        return nullptr;
    }
    return reinterpret_cast<DisplayObject*>(pointer);
}

void PhysicsWorld::SetOwner(b2Body& body, DisplayObject* owner) {
    body.GetUserData().pointer = reinterpret_cast<uintptr_t>(owner);
}

bool PhysicsWorld::IsGround(const b2Body& body) {
    return const_cast<b2Body&>(body).GetUserData().pointer == GroundMarker();
}

// The particle world is tested separately because StopWorld deletes it first, and owners releasing
// their bodies may still ask while only fWorld exists.
bool PhysicsWorld::IsLocked() const {
    return fWorld && (fWorld->IsLocked() || (fParticleWorld && fParticleWorld->IsSolving()));
}

// The frame interval has to be set beforehand: while it is still -1, neither branch of StepWorld
// simulates anything. Time scale and pixels per metre keep their values across a restart.
void PhysicsWorld::Start(Runtime& runtime, bool noSleep) {
    if (fWorld) {
        SetProperty(kIsRunning, true);
        return;
    }
    fVelocityIterations = kDefaultVelocityIterations;
    fPositionIterations = kDefaultPositionIterations;
    fTimeStep = fFrameInterval;
    fLastStepTime = -1.0f;
    fAccumulator = 0.0f;

    fWorld = new b2World(b2Vec2(0.0f, kDefaultGravityY));
    fDestructionListener = new PhysicsDestructionListener(*this);
    fWorld->SetDestructionListener(fDestructionListener);
    fWorld->SetAllowSleeping(!noSleep);
    fContactListener = new WorldContactListener(runtime);
    fWorld->SetContactListener(fContactListener);
    // Made after fWorld, which it holds by reference.
    fParticleWorld = new Particles::ParticleWorld(*fWorld);
    fParticleWorld->SetContactListener(fContactListener);

    b2BodyDef ground;
    ground.type = b2_staticBody;
    ground.userData.pointer = GroundMarker();
    fGroundBody = fWorld->CreateBody(&ground);

    fOwnDebugDraw = new PhysicsDebugDraw(*this, runtime.GetDisplay());
    fDebugDraw = fOwnDebugDraw;

    SetProperty(kIsRunning, true);
}

void PhysicsWorld::Pause() {
    if (fWorld) {
        SetProperty(kIsRunning, false);
    }
}

void PhysicsWorld::ClearContactListener() {
    if (fWorld) {
        fWorld->SetContactListener(nullptr);
    }
    if (fParticleWorld) {
        fParticleWorld->SetContactListener(nullptr);
    }
}

void PhysicsWorld::StopWorld() {
    // The drawer belongs to the world being destroyed.
    fDebugDraw = nullptr;
    ReleaseDebugDraw();
    SetProperty(kIsRunning, false);
    if (!fWorld) {
        return;
    }
    // Destroying a touching body makes Box2D report the end of its contacts, so the listener is
    // unhooked before any owner releases one.
    fWorld->SetContactListener(nullptr);
    // No particle-system object may keep a system of the world about to go;
    // the systems go with their world.
    for (Particles::ParticleSystem* system : fParticleWorld->GetSystems()) {
        if (auto* owner = static_cast<ParticleSystemObject*>(system->GetOwner())) {
            owner->DetachParticleSystem();
        }
    }
    // The systems hold raw fixture pointers and a reference to fWorld, so they go before both.
    delete fParticleWorld;
    fParticleWorld = nullptr;
    // Releasing an extension clears its body's owner; the successor is read
    // first all the same, as nothing here may rely on the list staying put.
    for (b2Body* body = fWorld->GetBodyList(); body;) {
        b2Body* next = body->GetNext();
        if (DisplayObject* owner = GetOwner(*body)) {
            owner->ReleaseExtensions();
            SetOwner(*body, nullptr);
        }
        body = next;
    }
    // No Lua object may keep a joint of the world about to go.
    for (b2Joint* joint = fWorld->GetJointList(); joint; joint = joint->GetNext()) {
        // Deleting a b2World does not report its joints to the destruction listener, so each one
        // is detached by hand.
        PhysicsDestructionListener::DetachLuaObject(*joint);
    }
    delete fWorld;
    fWorld = nullptr;
    // Records are keyed by joint address, which a later world could use again.
    fJointRecords.clear();
    fGroundBody = nullptr;
    // The world keeps raw pointers to its listeners, so they are deleted after it.
    delete fDestructionListener;
    fDestructionListener = nullptr;
    delete fContactListener;
    fContactListener = nullptr;
}

void PhysicsWorld::SetTimeStep(float seconds) {
    if (seconds > 0.0f) {
        fTimeStep = seconds;
    } else if (seconds < 0.0f) {
        fTimeStep = fFrameInterval;
    } else {
        fTimeStep = 0.0f;
        // Forgets the old clock reading, so the time spent in another mode is not caught up in one
        // burst.
        fLastStepTime = -1.0f;
    }
}

void PhysicsWorld::SetProperty(uint32_t mask, bool on) {
    fProperties = on ? (fProperties | mask) : (fProperties & ~mask);
}

void PhysicsWorld::Step(float dt) {
    // The particles go first: the kit's own step moves no body before its
    // contacts are found, so the order gives the same contacts either way.
    fParticleWorld->Solve(dt);
    fWorld->Step(dt, fVelocityIterations, fPositionIterations);
}

void PhysicsWorld::StepWorld(double elapsedMS) {
    if (!fWorld || !IsRunning()) {
        return;
    }
    if (fTimeStep > 0.0f) {
        Step(fTimeStep * fTimeScale);
    } else if (fFrameInterval > 0.0f) {
        // Without a positive interval the catch-up loop below would never end.
        const float now = static_cast<float>(elapsedMS * 0.001);
        // With no earlier reading the first frame counts as one interval, which gives one step.
        const float elapsed = fLastStepTime > 0.0f ? now - fLastStepTime : fFrameInterval;
        fAccumulator += elapsed;
        // At an interval of 0.02, a frame of 0.05 runs two steps and leaves 0.01 for the next. The
        // time scale stretches each step, not the number of steps.
        while (fAccumulator >= fFrameInterval) {
            Step(fFrameInterval * fTimeScale);
            fAccumulator -= fFrameInterval;
        }
        fLastStepTime = now;
    }
    // Both worlds are unlocked again here, so bodies and joints can be destroyed.
    WriteBodiesBack();
    DestroyRemovedJoints();
    // Systems whose objects went during a collision event.
    fParticleWorld->DestroyPendingSystems();
}

void PhysicsWorld::WriteBodiesBack() {
    const float scale = fPixelsPerMeter;
    for (b2Body* body = fWorld->GetBodyList(); body;) {
        b2Body* next = body->GetNext();
        const uintptr_t pointer = body->GetUserData().pointer;
        if (pointer == 0) {
            // DestroyBody takes the body's joints with it, but a gear elsewhere may still use one
            // of them. They are collected so that such gears can go first.
            std::vector<b2Joint*> joints;
            for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next) {
                joints.push_back(edge->joint);
            }
            DestroyGearsUsing(joints.data(), joints.size());
            fWorld->DestroyBody(body);
        } else if (pointer != GroundMarker()) {
            auto* object = reinterpret_cast<DisplayObject*>(pointer);
            // A body whose object is off every stage keeps simulating
            // without moving it.
            if (object->GetStage()) {
                const b2Vec2& position = body->GetPosition();
                const float degrees = static_cast<float>(static_cast<float>(body->GetAngle() * 180.0f) / M_PI);
                object->SetPhysicsUpdating(true);
                // At 30 pixels per metre, a body at 2 metres puts its object at 60.
                object->SetOrigin(true, scale * position.x);
                object->SetOrigin(false, scale * position.y);
                object->SetGeometricProperty(DisplayObject::kRotation, degrees);
                object->SetPhysicsUpdating(false);
            }
        }
        body = next;
    }
}

// The pointer leads into the map and stays good until that joint's record is erased; it is null
// for a joint without one.
PhysicsWorld::JointRecord* PhysicsWorld::FindJointRecord(const b2Joint& joint) {
    auto found = fJointRecords.find(&joint);
    return found == fJointRecords.end() ? nullptr : &found->second;
}

// Box2D does not call the destruction listener for a joint destroyed directly, so the Lua object
// and the record are cleared here, while the joint still exists.
void PhysicsWorld::DestroyJoint(b2Joint& joint) {
    PhysicsDestructionListener::DetachLuaObject(joint);
    ForgetJoint(joint);
    fWorld->DestroyJoint(&joint);
}

void PhysicsWorld::DestroyGearsUsing(b2Joint* const* joints, size_t count) {
    if (count == 0) {
        return;
    }
    std::vector<b2Joint*> gears;
    for (b2Joint* joint = fWorld->GetJointList(); joint; joint = joint->GetNext()) {
        if (joint->GetType() != e_gearJoint) {
            continue;
        }
        auto* gear = static_cast<b2GearJoint*>(joint);
        for (size_t i = 0; i < count; ++i) {
            if (gear->GetJoint1() == joints[i] || gear->GetJoint2() == joints[i]) {
                // Gears are gathered first because destroying one unlinks it from the list being
                // walked. The break keeps a gear that uses two of the joints from being destroyed
                // twice.
                gears.push_back(gear);
                break;
            }
        }
    }
    for (b2Joint* gear : gears) {
        DestroyJoint(*gear);
    }
}

// A removed joint is recognised by a user pointer to the shared empty wrapper. After the dependent
// gears are gone the list is scanned afresh, since pointers in marked may be dead by then.
void PhysicsWorld::DestroyRemovedJoints() {
    const uintptr_t removed = reinterpret_cast<uintptr_t>(&LuaUserdataWrapper::GetEmpty());
    std::vector<b2Joint*> marked;
    for (b2Joint* joint = fWorld->GetJointList(); joint; joint = joint->GetNext()) {
        if (joint->GetUserData().pointer == removed) {
            marked.push_back(joint);
        }
    }
    if (marked.empty()) {
        return;
    }
    DestroyGearsUsing(marked.data(), marked.size());
    // A marked gear may have gone with the joints it used.
    for (b2Joint* joint = fWorld->GetJointList(); joint;) {
        b2Joint* next = joint->GetNext();
        if (joint->GetUserData().pointer == removed) {
            DestroyJoint(*joint);
        }
        joint = next;
    }
}

// A drawer installed from outside through SetDebugDraw is left in place; only the world's own one
// is deleted.
void PhysicsWorld::ReleaseDebugDraw() {
    if (fDebugDraw == fOwnDebugDraw) {
        fDebugDraw = nullptr;
    }
    delete fOwnDebugDraw;
    fOwnDebugDraw = nullptr;
}

void PhysicsWorld::DebugDraw(Renderer& renderer) {
    if (fDebugDraw) {
        fDebugDraw->Draw(renderer);
    }
}

} // namespace Vun
