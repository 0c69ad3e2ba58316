// The runtime's physics world.
//
// For now only the part the runtime drives: the frame interval and the
// stepping to the runtime's elapsed time. The simulation joins it later.
#pragma once

#include "Vun_Allocator.h"

namespace Vun {

class Renderer;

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
    explicit PhysicsWorld(Vun_Allocator* allocator);
    ~PhysicsWorld();

    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // 1 / frame rate: the step used when no explicit time step is set.
    void SetFrameInterval(float seconds) { fFrameInterval = seconds; }
    float GetFrameInterval() const { return fFrameInterval; }

    // Advances the world to the runtime's elapsed time (suspended time
    // excluded); nothing happens while the world is not running.
    void StepWorld(double elapsedMS);
    double GetLastStepTime() const { return fLastStepTime; }

    // The debug view of the world; the scene asks for it in the hybrid and
    // debug draw modes. Nothing is drawn while no drawer is set.
    void SetDebugDraw(MPhysicsDebugDraw* drawer) { fDebugDraw = drawer; }
    MPhysicsDebugDraw* GetDebugDraw() const { return fDebugDraw; }
    void DebugDraw(Renderer& renderer);

    void ClearContactListener();
    void StopWorld();
    bool IsRunning() const { return fIsRunning; }

private:
    Vun_Allocator* fAllocator;
    float fFrameInterval;
    double fLastStepTime;
    bool fIsRunning;
    MPhysicsDebugDraw* fDebugDraw = nullptr;
};

} // namespace Vun
