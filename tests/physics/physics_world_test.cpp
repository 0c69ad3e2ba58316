// Stepping the world on the runtime's clock, writing bodies back onto their
// display objects, and moving bodies with their objects.
#include "physics_fixture.h"

#include "Vun_GroupObject.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaUserdataWrapper.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

class PhysicsWorldTest : public PhysicsTest::Fixture {
protected:
    // A body falling freely from rest: its speed tells the simulated time.
    void DropBall() {
        ASSERT_EQ(Run("ball = display.newCircle(100, 100, 10); return physics.addBody(ball, { radius = 10 })"),
                  "true");
    }
    float SimulatedSeconds() { return Body("ball")->GetLinearVelocity().y / 9.8f; }
};

TEST_F(PhysicsWorldTest, FixedAndElapsedTimeStepping) {
    struct Case {
        const char* setUp;          // after physics.start()
        std::vector<double> frames; // milliseconds between frames
        float seconds;              // simulated time afterwards
        float accumulator;
    };
    const Case cases[] = {
        // One step of the frame interval per frame, whatever the frame time.
        {"", {5, 100, 16}, 3.0f / 60.0f, 0.0f},
        {"physics.setTimeScale(0.5)", {16, 16}, 1.0f / 60.0f, 0.0f},
        {"physics.setTimeStep(0.1)", {16}, 0.1f, 0.0f},
        // Elapsed time: the first frame counts as one interval; a later
        // frame 40 ms on makes two steps of 1/60 s and keeps the rest.
        {"physics.setTimeStep(0)", {1000, 40}, 3.0f / 60.0f, 0.04f - 2.0f / 60.0f},
        {"physics.setTimeStep(0)", {1000, 10}, 1.0f / 60.0f, 0.01f},
        // A paused world does not step.
        {"physics.pause()", {16, 16}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setUp);
        Run("physics.start()");
        DropBall();
        Run(c.setUp);
        for (double ms : c.frames) {
            Frame(ms);
        }
        EXPECT_NEAR(SimulatedSeconds(), c.seconds, 1e-4);
        EXPECT_NEAR(World().GetAccumulator(), c.accumulator, 1e-4);
        Run("physics.stop(); ball:removeSelf(); physics.setTimeScale(1)");
    }
}

TEST_F(PhysicsWorldTest, TimeStepMinusOneCopiesTheIntervalOfItsMoment) {
    Run("physics.start()");
    World().SetFrameInterval(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(World().GetTimeStep(), 1.0f / 60.0f); // copied at the start
    Run("physics.setTimeStep(-1)");
    EXPECT_FLOAT_EQ(World().GetTimeStep(), 1.0f / 30.0f);
    World().SetFrameInterval(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(World().GetTimeStep(), 1.0f / 30.0f);
}

TEST_F(PhysicsWorldTest, ElapsedSteppingWithoutAnIntervalDoesNothing) {
    Run("physics.start(); physics.setTimeStep(0)");
    DropBall();
    World().SetFrameInterval(0.0f);
    Frame(100);
    EXPECT_FLOAT_EQ(SimulatedSeconds(), 0.0f);
}

TEST_F(PhysicsWorldTest, BodiesMoveTheirObjectsAndObjectsMoveTheirBodies) {
    Run("physics.start(); physics.setGravity(0, 0)");
    ASSERT_EQ(Run("box = display.newRect(60, 90, 20, 20); box.rotation = 30; return physics.addBody(box)"), "true");
    b2Body* body = Body("box");
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 3.0f);
    EXPECT_NEAR(body->GetAngle(), M_PI / 6, 1e-6);

    // The step writes the body's motion onto the object.
    Run("box:setLinearVelocity(30, 0); box.angularVelocity = 90");
    Frames(60);
    EXPECT_EQ(Run("return math.floor(box.x + 0.5), math.floor(box.y + 0.5), math.floor(box.rotation + 0.5)"),
              "90 90 120");

    // Setting x, y or rotation moves the body at once, and wakes it.
    body->SetAwake(false);
    Run("box.x = 150; box:translate(0, 30); box.rotation = 45");
    EXPECT_TRUE(body->IsAwake());
    EXPECT_FLOAT_EQ(body->GetPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 4.0f);
    EXPECT_NEAR(body->GetAngle(), M_PI / 4, 1e-6);
}

TEST_F(PhysicsWorldTest, BodiesOffTheStageKeepSimulatingWithoutMovingTheirObjects) {
    Run("physics.start()");
    ASSERT_EQ(Run("box = display.newRect(0, 0, 10, 10); return physics.addBody(box)"), "true");
    // Taken out of the tree without going to the orphanage: on no stage.
    Vun::DisplayObject* box = Object("box");
    Vun::GroupObject* parent = box->GetParent();
    ASSERT_EQ(parent->Remove(parent->Find(box)), box);
    box->SetParent(nullptr);
    ASSERT_EQ(box->GetStage(), nullptr);
    Frames(10);
    EXPECT_EQ(Run("return box.y"), "0");
    EXPECT_GT(Body("box")->GetPosition().y, 0.0f);
    EXPECT_EQ(BodyCount(), 2); // the ground body and the box
    delete box;
    Frame();
    EXPECT_EQ(BodyCount(), 1);
}

TEST_F(PhysicsWorldTest, ReleasedBodiesLeaveTheWorldAtTheNextStep) {
    Run("physics.start()");
    Run("a = display.newRect(0, 0, 10, 10); b = display.newRect(50, 0, 10, 10); c = display.newRect(90, 0, 10, 10)");
    ASSERT_EQ(Run("return physics.addBody(a), physics.addBody(b), physics.addBody(c)"), "true true true");
    EXPECT_EQ(BodyCount(), 4);
    EXPECT_EQ(Run("b:removeSelf(); return physics.removeBody(a), a.isAwake, b.isAwake"), "true nil nil");
    EXPECT_EQ(BodyCount(), 4); // until the step
    Frame();
    EXPECT_EQ(BodyCount(), 2);
    EXPECT_EQ(Run("return physics.removeBody(a)"), "false");
    EXPECT_NE(TakeLog().find("physics.removeBody() given a display object that is not a physics object"),
              std::string::npos);
    EXPECT_EQ(Run("return physics.removeBody(42), physics.removeBody({})"), "false false");
    EXPECT_EQ(TakeLog(), "");

    // Stopping releases every object's body; a new world starts empty.
    Run("physics.stop()");
    EXPECT_EQ(Run("return c.isAwake, c.bodyType"), "nil nil");
    Run("physics.start()");
    EXPECT_EQ(BodyCount(), 1);
    EXPECT_EQ(Run("return physics.addBody(c)"), "true");
}

// Joints' Lua objects (wrappers in the joints' user pointers) let go of
// joints that the kit destroys, that Lua removed, or whose world stops.
TEST_F(PhysicsWorldTest, JointsLuaObjectsLetGoOfJointsThatGo) {
    Run("physics.start(); a = display.newRect(0, 0, 10, 10); b = display.newRect(50, 0, 10, 10); "
        "c = display.newRect(90, 0, 10, 10); physics.addBody(a); physics.addBody(b); physics.addBody(c)");
    b2World& kit = *World().GetWorld();
    auto join = [&](b2Body* one, b2Body* two, Vun::LuaUserdataWrapper* wrapper) {
        b2RevoluteJointDef def;
        def.Initialize(one, two, one->GetPosition());
        b2Joint* joint = kit.CreateJoint(&def);
        // The shared empty wrapper marks a joint Lua removed: it holds no
        // joint, for the later tests of this process too.
        if (wrapper && wrapper != &Vun::LuaUserdataWrapper::GetEmpty()) {
            wrapper->SetObject(joint);
        }
        joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(wrapper);
        return joint;
    };
    const Vun::LuaStateHandle& handle = fRuntime->VMContext()->GetStateHandle();
    // No metatable: the joint object's collection would delete the wrappers
    // this test owns.
    auto withBody = std::make_unique<Vun::LuaUserdataWrapper>(handle, nullptr, nullptr);
    auto stopped = std::make_unique<Vun::LuaUserdataWrapper>(handle, nullptr, nullptr);
    join(Body("a"), Body("b"), withBody.get());
    join(Body("b"), Body("c"), &Vun::LuaUserdataWrapper::GetEmpty()); // removed from Lua
    join(Body("b"), Body("c"), stopped.get());
    EXPECT_EQ(kit.GetJointCount(), 3);

    Frame();
    EXPECT_EQ(kit.GetJointCount(), 2); // the removed one, after the step
    Run("physics.removeBody(a)");
    EXPECT_NE(withBody->GetObject(), nullptr);
    Frame();
    EXPECT_EQ(withBody->GetObject(), nullptr); // gone with a's body
    EXPECT_EQ(kit.GetJointCount(), 1);

    Run("physics.stop()");
    EXPECT_EQ(stopped->GetObject(), nullptr);
}

} // namespace
