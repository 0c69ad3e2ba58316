// The physics library's functions from Lua: results, reports and raised
// errors, with and without a world, and the world's parameters they set.
#include "physics_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// No world is started here, so each test decides when physics.start() runs and can check the
// behaviour before it.
class PhysicsLibrary : public PhysicsTest::Fixture {};

// One row of the table below; the loop runs the rows in order within one runtime and stops the
// world between them.
struct LibraryCase {
    const char* code;     // run after the set-up of the case
    bool world;           // physics.start() first
    // An empty text means that nothing was returned, which differs from "false": without a world
    // pause returns nothing, while stop and addBody return false.
    const char* results;  // what the code returns, through tostring
    const char* log;      // a text the log must hold ("" for an empty log)
};

// Some rows fix less obvious rules. setGravity takes the numeric string '1', but setTimeStep
// refuses '0.1'. The tuning record can be read without a world but not set. An unknown unit type
// hands the value back unchanged, 5 for 5. Single precision shows in the results: 9.8 reads back
// as 9.8000001907349 and 0.02 as 0.019999999552965. At 30 pixels per metre a length of 60 pixels
// is 2 metres; with the scale set to 60 it is 1.
TEST_F(PhysicsLibrary, FunctionsAnswerAndReportAsATable) {
    const LibraryCase cases[] = {
        // Functions that need a world report without one.
        {"return physics.pause()", false, "", "ERROR: [string \"return physics.pause()\"]:1: physics.start() must be called before physics.pause()"},
        {"return physics.stop()", false, "false", "physics.start() must be called before physics.stop()"},
        {"return physics.setGravity(0, 1)", false, "", "physics.start() must be called before physics.setGravity()"},
        {"return physics.getGravity()", false, "", "physics.start() must be called before physics.getGravity()"},
        {"return physics.setContinuous(true)", false, "", "physics.start() must be called before physics.setContinuous()"},
        {"return physics.setMKS('timeToSleep', 1)", false, "false", "physics.start() must be called before physics.setMKS()"},
        {"return physics.addBody(display.newRect(0, 0, 10, 10))", false, "false", "physics.start() must be called before physics.addBody()"},
        {"return physics.removeBody(display.newRect(0, 0, 10, 10))", false, "false", "physics.start() must be called before physics.removeBody()"},
        // Argument checks.
        {"return physics.setGravity(1)", true, "", "physics.setGravity() requires 2 parameters (number, number)"},
        {"physics.setGravity('1', 2.5); return physics.getGravity()", true, "1 2.5", ""},
        {"return physics.getGravity()", true, "0 9.8000001907349", ""},
        {"return physics.setScale('x')", false, "", "physics.setScale() requires 1 parameter (number)"},
        {"return physics.setTimeStep('0.1')", false, "", "physics.setTimeStep() requires 1 parameter (number)"},
        {"return physics.setTimeScale(nil)", false, "", "physics.setTimeScale() requires 1 parameter (number)"},
        {"physics.setTimeScale(0.5); return physics.getTimeScale()", false, "0.5", ""},
        {"return physics.setVelocityIterations({})", false, "", "physics.setVelocityIterations() requires 1 parameter (number)"},
        {"return physics.setPositionIterations()", false, "", "physics.setPositionIterations() requires 1 parameter (number)"},
        {"return physics.setReportCollisionsInContentCoordinates(1)", false, "", "physics.setReportCollisionsInContentCoordinates() requires 1 parameter (boolean)"},
        {"physics.setReportCollisionsInContentCoordinates(true); return physics.getReportCollisionsInContentCoordinates()", false, "true", ""},
        {"return physics.setAverageCollisionPositions('yes')", false, "", "physics.setAverageCollisionPositions() requires 1 parameter (boolean)"},
        {"physics.setAverageCollisionPositions(true); return physics.getAverageCollisionPositions()", false, "true", ""},
        {"physics.setDebugErrorsEnabled(1); return physics.getDebugErrorsEnabled()", false, "true", ""},
        {"return pcall(physics.setContinuous)", true, "false bad argument #1 to '?' (boolean expected, got no value)", ""},
        {"return physics.setContinuous(false)", true, "", ""},
        {"return physics.setDrawMode('wireframe')", false, "", "physics.setDrawMode() parameter must be one of 'normal', 'hybrid' or 'debug'"},
        // The tuning record.
        {"return physics.getMKS('timeToSleep')", false, "0.5", ""},
        {"return physics.getMKS('maxSubSteps')", false, "8", ""},
        {"return physics.getMKS('gravity')", false, "0", "WARNING: [string \"return physics.getMKS('gravity')\"]:1: physics.getMKS() does not support the gravity property"},
        {"return physics.setMKS('gravity', 1)", true, "false", "physics.setMKS() does not support the gravity property"},
        {"return physics.setMKS('linearSleepTolerance', 0.02), physics.getMKS('linearSleepTolerance')", true, "true 0.019999999552965", ""},
        {"return pcall(physics.getMKS)", false, "false bad argument #1 to '?' (string expected, got no value)", ""},
        // Unit conversions at the default 30 pixels per metre.
        {"return physics.toMKS('length', 60), physics.fromMKS('velocity', 2)", false, "2 60", ""},
        {"return physics.toMKS('ANGULARVELOCITY', 180)", false, "3.1415927410126", ""},
        {"return physics.fromMKS('angularvelocity', math.pi)", false, "180", ""},
        {"return physics.toMKS('speed', 5)", false, "5", "physics.toMKS() unit type 'speed' not recognized"},
        {"return physics.fromMKS(nil, 5)", false, "5", "physics.fromMKS() unit type 'nil' not recognized"},
        {"physics.setScale(60); return physics.toMKS('length', 60)", false, "1", ""},
    };
    for (const LibraryCase& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.world) {
            // A failed start ends the whole test, as the row would otherwise report a missing
            // world instead of its own result.
            ASSERT_EQ(Run("physics.start()"), "");
        }
        // Whatever the start reported is dropped, so the log holds only the output of the row's
        // code.
        fLog.lines.clear();
        EXPECT_EQ(Run(c.code), c.results);
        const std::string log = TakeLog();
        // A text is searched for within the log, because a report also carries its level and the
        // place in the chunk. Rows without a text demand complete silence, so an unexpected
        // warning fails them.
        if (*c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        // Every case starts from a stopped world and the defaults.
        Run("physics.stop(); physics.setScale(30); physics.setTimeScale(1)");
        // For rows without a world the physics.stop() above reports an error itself, which must
        // not reach the next row.
        fLog.lines.clear();
    }
}

TEST_F(PhysicsLibrary, ModuleHoldsItsFunctionsAndVersion) {
    // The global must be the very table that require returns, so a function replaced in one is
    // seen through the other.
    EXPECT_EQ(Run("return physics == require('physics'), type(physics.addBody), type(physics.setMKS)"),
              "true function function");
    // The version digits are left open, so another Box2D release still passes: "Box2D 1.2.3 with
    // x" would match, while a version of two numbers would not. The inner parentheses cut the
    // match to a single value.
    EXPECT_EQ(Run("return (physics.engineVersion:match('^Box2D %d+%.%d+%.%d+ with .+$')) ~= nil"), "true");
}

// Two kinds of settings are told apart. Iteration counts belong to a started world and return to
// their defaults when one is created; the scales are kept outside it and survive a start. A pause
// keeps the world, and only a stop destroys it.
TEST_F(PhysicsLibrary, StartResetsWhatTheWorldKeepsAndStopReportsTheSecondTime) {
    Run("physics.setVelocityIterations(20); physics.setPositionIterations(9); physics.setScale(60); "
        "physics.setTimeScale(2)");
    Run("physics.start()");
    // The 20 and 9 set before the start are replaced by the defaults 8 and 3.
    EXPECT_EQ(World().GetVelocityIterations(), 8);
    EXPECT_EQ(World().GetPositionIterations(), 3);
    EXPECT_FLOAT_EQ(World().GetPixelsPerMeter(), 60.0f);
    EXPECT_FLOAT_EQ(World().GetTimeScale(), 2.0f);
    // The time scale of 2 is kept apart from the step, which stays at 1/60 and is not doubled.
    EXPECT_FLOAT_EQ(World().GetTimeStep(), 1.0f / 60.0f);
    // Set after the start, the counts hold.
    Run("physics.setVelocityIterations(20)");
    EXPECT_EQ(World().GetVelocityIterations(), 20);

    // Pausing leaves the b2World in place, which is why its sleeping flag can still be read below.
    Run("physics.pause()");
    EXPECT_FALSE(World().IsRunning());
    Run("physics.start(true)"); // resumes; noSleep is ignored
    EXPECT_TRUE(World().IsRunning());
    // Sleeping is still allowed, as the flag was settled by the first start and resuming creates
    // no new world.
    EXPECT_TRUE(World().GetWorld()->GetAllowSleeping());

    EXPECT_EQ(Run("return physics.stop()"), "true");
    // The pointer is null after a stop, so a b2World must not be kept across it.
    EXPECT_EQ(World().GetWorld(), nullptr);
    // The second stop finds no world: it returns false and reports, but raises no error.
    EXPECT_EQ(Run("return physics.stop()"), "false");
    EXPECT_NE(TakeLog().find("physics.start() must be called before physics.stop()"), std::string::npos);

    // With no world left, the same call now creates one, and this time its argument turns sleeping
    // off.
    Run("physics.start(true)");
    EXPECT_FALSE(World().GetWorld()->GetAllowSleeping());
    // The 20 set in the stopped world is gone with it.
    EXPECT_EQ(World().GetVelocityIterations(), 8);
}

// A single bit per event type covers the listeners on Runtime and on display objects together. It
// may be cleared only when the last of them goes, since clearing it at the first removal would
// lose the object's listener.
TEST_F(PhysicsLibrary, CollisionListenersAreKnownToTheWorldWithOrWithoutIt) {
    const struct {
        const char* event;
        uint32_t bit;
    } cases[] = {{"collision", Vun::PhysicsWorld::kCollisionListenerExists},
                 {"preCollision", Vun::PhysicsWorld::kPreCollisionListenerExists},
                 {"postCollision", Vun::PhysicsWorld::kPostCollisionListenerExists},
                 {"particleCollision", Vun::PhysicsWorld::kParticleCollisionListenerExists}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        const std::string event = std::string("'") + c.event + "'";
        // f is a global because removal needs the same function value in a later chunk.
        Run("f = function() end; Runtime:addEventListener(" + event + ", f)");
        EXPECT_TRUE(World().IsProperty(c.bit));
        // The object's listener is added before Runtime's is removed, so there is one at every
        // moment and the bit must stay set.
        Run("o = display.newRect(0, 0, 1, 1); o:addEventListener(" + event + ", f); Runtime:removeEventListener(" +
            event + ", f)");
        EXPECT_TRUE(World().IsProperty(c.bit));
        Run("o:removeEventListener(" + event + ", f)");
        // With the last listener gone the bit is clear again.
        EXPECT_FALSE(World().IsProperty(c.bit));
        // Adding listeners must not start the simulation; this test never calls physics.start().
        EXPECT_FALSE(World().IsRunning());
    }
}

// The order of the modes matters, as each starts from the one before. The refused name follows
// debug, so an unchanged mode shows as debug, and normal comes last, where it has to undo debug
// and cannot pass merely because it was already set.
TEST_F(PhysicsLibrary, DrawModesReachTheDisplay) {
    const struct {
        const char* name;
        uint8_t mode;
    } cases[] = {{"hybrid", Vun::Display::kHybridDrawMode},
                 {"debug", Vun::Display::kDebugDrawMode},
                 {"wireframe", Vun::Display::kDebugDrawMode}, // refused: unchanged
                 {"normal", Vun::Display::kNormalDrawMode}};
    for (const auto& c : cases) {
        Run(std::string("physics.setDrawMode('") + c.name + "')");
        // The mode is read from the display itself, since the library has to pass it on and not
        // just accept the name.
        EXPECT_EQ(fRuntime->GetDisplay().GetDrawMode(), c.mode) << c.name;
    }
}

} // namespace
