// Hears the kit destroy joints and fixtures that go with a destroyed body.
// A joint's Lua object then sees a removed joint.
#pragma once

#include <box2d/b2_world_callbacks.h>

namespace Vun {

class PhysicsWorld;

class PhysicsDestructionListener : public b2DestructionListener {
public:
    explicit PhysicsDestructionListener(PhysicsWorld& world) : fWorld(world) {}
    ~PhysicsDestructionListener() override = default;

    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture* fixture) override;

    // Lets the joint's Lua object (its user pointer) go of the joint; the
    // empty marker of a joint Lua removed, and no object, are left alone.
    static void DetachLuaObject(b2Joint& joint);

private:
    PhysicsWorld& fWorld;
};

} // namespace Vun
