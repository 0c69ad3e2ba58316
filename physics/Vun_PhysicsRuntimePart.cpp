/*
 * Ties one physics world to each runtime's life: creation makes it, the run loop's start sets its
 * frame interval, steps advance it by elapsed time, and teardown dismantles it in stages.
 */
#include "Vun_PhysicsRuntimePart.h"

#include "Vun_DisplayObject.h"
#include "Vun_DisplayObjectExtensions.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_Runtime.h"

namespace Vun {

const RuntimePart PhysicsRuntimePart::kPart = {"physics", &PhysicsRuntimePart::OnStage,
                                               &PhysicsRuntimePart::DrawDebug};

void PhysicsRuntimePart::DrawDebug(Runtime& runtime, Renderer& renderer) {
    runtime.GetPhysicsWorld().DebugDraw(renderer);
}

void PhysicsRuntimePart::OnStage(Runtime& runtime, RuntimeStage stage) {
    if (stage == RuntimeStage::kCreated) {
        // The display objects make their bodies' records through it.
        DisplayObject::SetExtensionsFactory(&DisplayObjectExtensions::Create);
        runtime.SetPhysicsWorld(new PhysicsWorld(&runtime.Allocator()));
        return;
    }
    // Creation returned above because no world exists to fetch until that stage has stored one.
    PhysicsWorld& world = runtime.GetPhysicsWorld();
    switch (stage) {
    case RuntimeStage::kBeginRunLoop:
        // Seconds per frame: 60 FPS gives about 0.0167.
        world.SetFrameInterval(1.0f / static_cast<float>(runtime.GetFPS()));
        break;
    case RuntimeStage::kStep:
        world.StepWorld(runtime.GetElapsedMS());
        break;
    case RuntimeStage::kDisplayTeardown:
        // The debug view draws with the display's shaders.
        world.ReleaseDebugDraw();
        break;
    case RuntimeStage::kLuaClosed:
        world.ClearContactListener();
        break;
    case RuntimeStage::kDestroyed:
        // The world is stopped while the runtime still holds it, then detached before deletion so
        // the runtime keeps no dangling pointer; the reference taken above still reaches it.
        world.StopWorld();
        runtime.SetPhysicsWorld(nullptr);
        delete &world;
        break;
    default:
        break;
    }
}

} // namespace Vun
