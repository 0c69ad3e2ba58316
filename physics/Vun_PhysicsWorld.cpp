#include "Vun_PhysicsWorld.h"

namespace Vun {

PhysicsWorld::PhysicsWorld(Vun_Allocator* allocator)
    : fAllocator(allocator), fFrameInterval(1.0f / 30.0f), fLastStepTime(0.0), fIsRunning(false) {}

PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::StepWorld(double elapsedMS) {
    fLastStepTime = elapsedMS;
}

void PhysicsWorld::DebugDraw(Renderer& renderer) {
    if (fDebugDraw) {
        fDebugDraw->Draw(renderer);
    }
}

void PhysicsWorld::ClearContactListener() {}

void PhysicsWorld::StopWorld() {
    // The drawer belongs to the world being destroyed.
    fDebugDraw = nullptr;
    fIsRunning = false;
}

} // namespace Vun
