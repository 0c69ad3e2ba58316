// Joints: creation of every kind, their properties in pixels and degrees,
// removal and the inputs on which the kit would abort. Bodies a and b are
// 40-pixel boxes at (100, 100) and (200, 100); g is a static box at
// (150, 300); the default 30 pixels per metre.
#include "physics_fixture.h"

#include <gtest/gtest.h>

namespace {

// The tests share Lua globals: the set-up makes the bodies and the helpers fresh and r, a script
// leaves its joints in globals such as j, and later Run calls read them back. Frames steps the
// world between the two, so a check sees what the solver made of the joint and not just what was
// stored.
class PhysicsJoint : public PhysicsTest::Fixture {
protected:
    // The base set-up has to come first, as it creates the runtime and the global `physics` these
    // lines use. physics.start precedes addBody, which is refused without a world. Gravity is
    // zero, so bodies move only by the velocities a test gives them. r rounds to two decimals to
    // hide float noise: 99.99999 becomes floor(10000.499) / 100 = 100.
    void SetUp() override {
        PhysicsTest::Fixture::SetUp();
        Run("physics.start(); physics.setGravity(0, 0); "
            "function fresh() display.remove(a); display.remove(b); "
            "a = display.newRect(100, 100, 40, 40); physics.addBody(a); "
            "b = display.newRect(200, 100, 40, 40); physics.addBody(b) end; fresh(); "
            "g = display.newRect(150, 300, 40, 40); physics.addBody(g, 'static'); "
            "function r(v) return math.floor(v * 100 + 0.5) / 100 end");
        // Tests compare the whole log with an empty text, so whatever the set-up reported must not
        // count.
        fLog.lines.clear();
    }

    // Asks Box2D itself, so a joint counts even when no Lua object refers to it any more. It needs
    // a started world: after physics.stop GetWorld() is null.
    int JointCount() { return World().GetWorld()->GetJointCount(); }
};

TEST_F(PhysicsJoint, PropertiesByKind) {
    const struct {
        // j has to stay a global, since the clean-up after each case removes it by that name.
        const char* script; // makes j, then returns what is checked
        // The returned values joined by spaces. In the pivot case the anchor is at x 150 and b at
        // 200, so b's local anchor is 150 - 200 = -50, and the limits given as 30, -30 come back
        // in order as -30 30. The rope gets no offsets, so its length is the distance between the
        // centres, 100. Each pulley side runs from a ground anchor at y 0 to a body at y 100,
        // hence 100.
        const char* result;
    } cases[] = {
        {"j = physics.newJoint('distance', a, b, 100, 100, 200, 100); return r(j.length), j.frequency, j.dampingRatio, "
         "j.isCollideConnected, j:getLocalAnchorA()",
         "100 0 0 false 0 0"},
        {"j = physics.newJoint('distance', a, b, 100, 100, 200, 100); j.frequency = 4; j.dampingRatio = 0.5; "
         "j.length = 60; return j.frequency, j.dampingRatio, r(j.length)",
         "4 0.5 60"},
        {"j = physics.newJoint('pivot', a, b, 150, 100); j.motorSpeed = 90; j.isMotorEnabled = true; "
         "j.maxMotorTorque = 5; j:setRotationLimits(30, -30); local l, u = j:getRotationLimits(); "
         "return r(j.motorSpeed), j.isMotorEnabled, j.maxMotorTorque, r(l), r(u), r(select(1, j:getLocalAnchorB()))",
         "90 true 5 -30 30 -50"},
        {"j = physics.newJoint('piston', a, b, 150, 100, 0, 5); j:setLimits(50, -20); local l, u = j:getLimits(); "
         "local x, y = j:getLocalAxisA(); j.motorSpeed = 30; return r(l), r(u), r(x), r(y), r(j.motorSpeed)",
         "-20 50 0 30 30"},
        {"j = physics.newJoint('wheel', a, b, 200, 100, 0, 30); local x, y = j:getLocalAxisA(); "
         "return r(x), r(y), j.springFrequency, r(j.springDampingRatio), j.isMotorEnabled",
         "0 30 2 0.7 false"},
        {"j = physics.newJoint('touch', a, 100, 100); j:setTarget(130, 160); local x, y = j:getTarget(); "
         "return r(j.maxForce / a.mass), x, y, j.frequency, r(j.dampingRatio), j.getLocalAnchorA",
         "1000 130 160 5 0.7 nil"},
        {"j = physics.newJoint('weld', a, b, 150, 100); j.frequency = 3; return r(j.referenceAngle), j.frequency, "
         "j.dampingRatio",
         "0 3 0"},
        {"j = physics.newJoint('friction', a, b, 150, 100); j.maxForce = 7; j.maxTorque = -1; "
         "return j.maxForce, j.maxTorque",
         "7 0"},
        {"j = physics.newJoint('pulley', a, b, 100, 0, 200, 0, 100, 100, 200, 100, 2); "
         "local x, y = j:getGroundAnchorB(); return r(j.length1), r(j.length2), j.ratio, r(x), r(y), "
         "j.isCollideConnected",
         "100 100 2 200 0 true"},
        {"j = physics.newJoint('rope', a, b, 0, 0, 0, 0); j2 = j; local m = j.maxLength; j.maxLength = 150; "
         "return r(m), r(j.maxLength), j.limitState, j.getLocalAnchorA ~= nil",
         "100 150 inactive true"},
        {"p1 = physics.newJoint('pivot', g, a, 100, 100); p2 = physics.newJoint('pivot', g, b, 200, 100); "
         "j = physics.newJoint('gear', a, b, p1, p2, 2); j.ratio = 3; "
         "return j.ratio, j.joint1 == p1, j.joint2 == p2",
         "3 true true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // New bodies at the starting places, so that movement or joints from the case before do
        // not change the expected lengths and anchors.
        Run("fresh()");
        // The script holds several statements, so it is wrapped in a function called at once; its
        // locals end there.
        EXPECT_EQ(Run(std::string("return (function() ") + c.script + " end)()"), c.result);
        EXPECT_EQ(TakeLog(), "");
        Frames(2); // the solvers take the joint as it stands
        // Only the gear case sets p1 and p2. They go before the gear here, which is the hard
        // order, as the gear still refers to them. Setting them to nil keeps the next case from
        // calling removeSelf on a removed joint, where it is nil.
        Run("if p1 then p1:removeSelf(); p2:removeSelf() end; j:removeSelf(); p1 = nil; p2 = nil");
        // The count is read after a frame, because a removal may be completed there and not in the
        // Lua call.
        Frame();
        EXPECT_EQ(JointCount(), 0);
    }
}

TEST_F(PhysicsJoint, DistanceStaysRigidAndRopeGoesTaut) {
    // The distance joint keeps b 100 pixels from a while a is pushed away.
    Run("j = physics.newJoint('distance', a, b, 100, 100, 200, 100); a:setLinearVelocity(-60, 0)");
    // Half a second: alone, a would move 30 pixels left and the gap would be 130. A gap of 100
    // means that b was drawn along.
    Frames(30);
    EXPECT_EQ(Run("return r(j.length), math.floor(b.x - a.x + 0.5)"), "100 100");
    // The rigid joint must go first, or it would hold the gap at 100 and hide what the rope does.
    Run("j:removeSelf()");
    // A rope lets the bodies come closer, not go further apart.
    Run("a.x, b.x = 100, 200; a:setLinearVelocity(0, 0); b:setLinearVelocity(30, 0); "
        "rope = physics.newJoint('rope', a, b, 0, 0, 0, 0)");
    // Unchecked, b would drift 15 pixels and open the gap to 115; the rope took its maximum of 100
    // from the starting distance.
    Frames(30);
    // Rounding first lets the solver overshoot by less than half a pixel.
    EXPECT_EQ(Run("return rope.limitState, math.floor(b.x - a.x + 0.5) <= 100"), "upper true");
    Run("a:setLinearVelocity(0, 0); b:setLinearVelocity(-60, 0)");
    // Ten frames at 60 pixels per second close the gap by about 10 pixels, to 90. The limit of 95
    // leaves a margin, and the slack rope reports inactive.
    Frames(10);
    EXPECT_EQ(Run("return rope.limitState, b.x - a.x < 95"), "inactive true");
}

TEST_F(PhysicsJoint, RefusedWithoutAbort) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"physics.newJoint('spring', a, b)", "physics.newJoint() unknown joint type 'spring'"},
        {"physics.newJoint('pivot', a, display.newRect(0, 0, 5, 5), 0, 0)",
         "physics.newJoint() requires argument 3 to have a physics body attached to the display object"},
        {"physics.newJoint('pivot', {}, b, 0, 0)",
         "physics.newJoint() requires argument 2 to have a physics body attached to the display object"},
        {"physics.newJoint('pivot', a, a, 0, 0)", "physics.newJoint() object1 and object2 cannot be the same object"},
        {"physics.newJoint('pulley', a, b, 100, 0, 200, 0, 100, 100, 200, 100, 0)",
         "physics.newJoint() pulley ratio must be a number greater than 0"},
        {"physics.newJoint('gear', a, b, physics.newJoint('distance', a, g, 100, 100, 150, 300), "
         "physics.newJoint('distance', b, g, 200, 100, 150, 300), 1)",
         "physics.newJoint() gear joints require two pivot or piston joints"},
        {"physics.newJoint('pivot', a, b, 0/0, 0)", "physics.newJoint() argument 4 must be a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // An empty result means no value at all, as a returned nil would read "nil".
        EXPECT_EQ(Run(std::string("return ") + c.call), "");
        EXPECT_NE(TakeLog().find(c.message), std::string::npos);
    }
    // The two distance joints made for the gear case were held only by that call. Collecting them
    // and then stepping checks that the refused calls left nothing behind that upsets the solver.
    Run("collectgarbage()");
    Frames(2);
    // Values the kit asserts on are ignored or put in order.
    Run("f = physics.newJoint('friction', a, b, 150, 100); f.maxForce = -5; f.maxTorque = 0/0; "
        "p = physics.newJoint('pivot', a, b, 150, 100); p:setRotationLimits(45, -45); p.isLimitEnabled = true; "
        "p.motorSpeed = 1/0");
    Frames(2);
    // Box2D asserts that a friction maximum is finite and not negative and that a lower limit is
    // not above the upper. So -5 and 0/0 leave 0, the limits 45, -45 are swapped to start at -45,
    // and the infinite speed leaves the motor at 0.
    EXPECT_EQ(Run("return f.maxForce, f.maxTorque, r(select(1, p:getRotationLimits())), r(p.motorSpeed)"), "0 0 -45 0");
}

TEST_F(PhysicsJoint, RemovalAndLifetime) {
    // A gear goes before the joints it uses.
    Run("p1 = physics.newJoint('pivot', g, a, 100, 100); p2 = physics.newJoint('pivot', g, b, 200, 100); "
        "gear = physics.newJoint('gear', a, b, p1, p2, 1)");
    EXPECT_EQ(JointCount(), 3);
    // A Box2D gear joint keeps pointers to the two joints it couples, so destroying this pivot
    // alone would leave the gear with a dangling pointer.
    Run("p1:removeSelf()");
    // The pivot's Lua object lets go at once, while the gear still answers until frames have run.
    EXPECT_EQ(Run("return p1.isActive, p1.removeSelf, gear.ratio"), "nil nil 1");
    Frames(2);
    // Of three joints only p2 is left: the gear went along with p1.
    EXPECT_EQ(JointCount(), 1);
    EXPECT_EQ(Run("return gear.ratio, p2.isActive"), "nil true");

    // A body's removal takes its joints, and a gear using one of them.
    Run("p1 = physics.newJoint('pivot', g, a, 100, 100); gear = physics.newJoint('gear', a, b, p1, p2, 1)");
    // Box2D destroys the joints attached to a body together with it. Here these are p1 and the
    // gear; p2 links g and b and must survive.
    Run("display.remove(a); a = nil");
    Frames(2);
    EXPECT_EQ(JointCount(), 1);
    EXPECT_EQ(Run("return p1.isActive, gear.ratio, p2.isActive"), "nil nil true");

    // A collected Lua object leaves its joint working in the world.
    Run("p2 = nil; collectgarbage()");
    Frames(1);
    // The remaining joint is p2's: its life is tied to the world and its bodies, not to the Lua
    // object.
    EXPECT_EQ(JointCount(), 1);

    // physics.stop lets every Lua object go of its joint.
    Run("w = physics.newJoint('weld', b, g, 150, 200)");
    Run("physics.stop()");
    EXPECT_EQ(Run("return w.frequency, w.removeSelf"), "nil nil");
    Run("w.frequency = 3; w:removeSelf(); w = nil; collectgarbage()");
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(PhysicsJoint, InsideACollision) {
    // The world keeps only a pointer to this local object, so it has to be taken out again before
    // the test returns.
    PhysicsTest::LuaContactListener listener(L);
    World().GetWorld()->SetContactListener(&listener);
    // c lies 10 pixels from a and both are 40 wide, so they overlap and their contact begins in
    // the next step. The weld is made now, while the world is unlocked.
    Run("c = display.newRect(110, 100, 40, 40); physics.addBody(c); "
        "j = physics.newJoint('weld', b, g, 150, 200)");
    // The function clears itself, so later contacts find no function and the results of the first
    // call stay.
    Run("onContact = function() made = physics.newJoint('pivot', a, c, 100, 100); j:removeSelf(); "
        "after = j.frequency; onContact = nil end");
    Frame();
    EXPECT_EQ(listener.fError, "");
    EXPECT_EQ(Run("return made, after"), "nil nil");
    // This text also proves that the callback ran, since the two nils above would read the same if
    // it had not.
    EXPECT_NE(TakeLog().find("physics.newJoint() cannot be called when the world is locked"), std::string::npos);
    // The pivot was never added, and the weld's removal, asked for while Box2D forbids destroying
    // joints, is complete once the frame is over.
    EXPECT_EQ(JointCount(), 0);
    World().GetWorld()->SetContactListener(nullptr);
}

} // namespace
