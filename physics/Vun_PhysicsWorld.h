// The runtime's physics world: the rigid-body world in metres, radians and
// seconds behind the scripts' content pixels and degrees, stepped once per
// frame by the runtime's frame hook. After each step it writes the bodies'
// positions and angles onto their display objects and destroys the bodies
// whose display objects let go of them and the joints Lua removed.
#pragma once

#include "Vun_Allocator.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class b2Body;
class b2Joint;
class b2World;

namespace Vun {

namespace Particles {
class ParticleWorld;
}

class DisplayObject;
class PhysicsDebugDraw;
class PhysicsDestructionListener;
class Renderer;
class Runtime;
class WorldContactListener;

// Draws the physics debug view (shapes, joints, centres of mass) through the
// renderer; the physics kit's world provides one.
class MPhysicsDebugDraw {
public:
    virtual void Draw(Renderer& renderer) = 0;

protected:
    ~MPhysicsDebugDraw() = default;
};

class PhysicsWorld {
public:
    enum Property : uint32_t {
        kIsRunning = 0x1,
        kCollisionListenerExists = 0x2,
        kPreCollisionListenerExists = 0x4,
        kPostCollisionListenerExists = 0x8,
        kParticleCollisionListenerExists = 0x10,
    };

    static constexpr float kDefaultPixelsPerMeter = 30.0f;
    static constexpr float kDefaultGravityY = 9.8f;
    static constexpr int32_t kDefaultVelocityIterations = 8;
    static constexpr int32_t kDefaultPositionIterations = 3;

    explicit PhysicsWorld(Vun_Allocator* allocator);
    ~PhysicsWorld();

    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Creates the world (gravity, iterations and stepping back at their
    // defaults) and runs it; a paused world only resumes.
    void Start(Runtime& runtime, bool noSleep);
    void Pause();
    // Tears the world down: every display object lets go of its body first.
    // The world must not be locked.
    void StopWorld();
    void ClearContactListener();

    // 1 / frame rate: the step of a started world and of elapsed-time stepping.
    void SetFrameInterval(float seconds) { fFrameInterval = seconds; }
    float GetFrameInterval() const { return fFrameInterval; }
    // > 0 a fixed step per frame; < 0 the frame interval (copied now);
    // 0 steps by the runtime's elapsed time.
    void SetTimeStep(float seconds);
    float GetTimeStep() const { return fTimeStep; }

    // Advances the world to the runtime's elapsed time (suspended time
    // excluded); nothing happens while the world is not running.
    void StepWorld(double elapsedMS);
    // Seconds of runtime time of the last elapsed-time step; -1 before one.
    float GetLastStepTime() const { return fLastStepTime; }
    float GetAccumulator() const { return fAccumulator; }

    void SetProperty(uint32_t mask, bool on);
    bool IsProperty(uint32_t mask) const { return (fProperties & mask) != 0; }
    bool IsRunning() const { return IsProperty(kIsRunning); }

    // The kit world, null while not started.
    b2World* GetWorld() const { return fWorld; }
    b2Body* GetGroundBody() const { return fGroundBody; }
    // True inside the kit's step (its contact callbacks) and while the
    // particles are solved (their collision events), when bodies must not
    // be made, destroyed, moved or retyped.
    bool IsLocked() const;
    // The particle systems of the world, null while not started.
    Particles::ParticleWorld* GetParticleWorld() const { return fParticleWorld; }

    float GetPixelsPerMeter() const { return fPixelsPerMeter; }
    void SetPixelsPerMeter(float value) { fPixelsPerMeter = value; }
    float GetTimeScale() const { return fTimeScale; }
    void SetTimeScale(float value) { fTimeScale = value; }
    int32_t GetVelocityIterations() const { return fVelocityIterations; }
    void SetVelocityIterations(int32_t value) { fVelocityIterations = value; }
    int32_t GetPositionIterations() const { return fPositionIterations; }
    void SetPositionIterations(int32_t value) { fPositionIterations = value; }
    bool GetReportCollisionsInContentCoordinates() const { return fReportCollisionsInContentCoordinates; }
    void SetReportCollisionsInContentCoordinates(bool on) { fReportCollisionsInContentCoordinates = on; }
    bool GetDebugErrorsEnabled() const { return fDebugErrorsEnabled; }
    void SetDebugErrorsEnabled(bool on) { fDebugErrorsEnabled = on; }
    bool GetAverageCollisionPositions() const { return fAverageCollisionPositions; }
    void SetAverageCollisionPositions(bool on) { fAverageCollisionPositions = on; }

    // The display object that owns body; null for the ground body and for a
    // body whose object let go of it.
    static DisplayObject* GetOwner(const b2Body& body);
    static void SetOwner(b2Body& body, DisplayObject* owner);
    static bool IsGround(const b2Body& body);

    // What the script asked of a joint that the kit does not keep: the
    // joint's kind as the script named it (a rope is a distance joint to the
    // kit) and the spring's frequency and damping ratio, from which the kit's
    // stiffness and damping are worked out whenever either is set.
    struct JointRecord {
        int kind = 0;
        float frequency = 0.0f;
        float dampingRatio = 0.0f;
    };
    void SetJointRecord(b2Joint& joint, const JointRecord& record) { fJointRecords[&joint] = record; }
    JointRecord* FindJointRecord(const b2Joint& joint);
    // The kit destroyed the joint with one of its bodies.
    void ForgetJoint(const b2Joint& joint) { fJointRecords.erase(&joint); }

    // The debug view of the world; the scene asks for it in the hybrid and
    // debug draw modes. Start installs the world's own drawer, StopWorld
    // deletes it; nothing is drawn while no drawer is set.
    void SetDebugDraw(MPhysicsDebugDraw* drawer) { fDebugDraw = drawer; }
    MPhysicsDebugDraw* GetDebugDraw() const { return fDebugDraw; }
    void DebugDraw(Renderer& renderer);
    // Deletes the world's own drawer before the display goes.
    void ReleaseDebugDraw();

private:
    void Step(float dt);
    void WriteBodiesBack();
    void DestroyRemovedJoints();
    // A gear joint keeps pointers to the joints it uses, so it must go
    // before any of them does; its Lua object then sees a removed joint.
    void DestroyGearsUsing(b2Joint* const* joints, size_t count);
    void DestroyJoint(b2Joint& joint);

    MPhysicsDebugDraw* fDebugDraw = nullptr;
    PhysicsDebugDraw* fOwnDebugDraw = nullptr;
    PhysicsDestructionListener* fDestructionListener = nullptr;
    WorldContactListener* fContactListener = nullptr;
    Particles::ParticleWorld* fParticleWorld = nullptr;
    std::unordered_map<const b2Joint*, JointRecord> fJointRecords;
    uint32_t fProperties = 0;
    b2World* fWorld = nullptr;
    float fPixelsPerMeter = kDefaultPixelsPerMeter;
    b2Body* fGroundBody = nullptr;
    int32_t fVelocityIterations = kDefaultVelocityIterations;
    int32_t fPositionIterations = kDefaultPositionIterations;
    float fFrameInterval = -1.0f;
    float fTimeStep = -1.0f;
    float fTimeScale = 1.0f;
    float fLastStepTime = -1.0f;
    float fAccumulator = 0.0f;
    bool fReportCollisionsInContentCoordinates = false;
    bool fDebugErrorsEnabled = false;
    bool fAverageCollisionPositions = false;
};

} // namespace Vun
