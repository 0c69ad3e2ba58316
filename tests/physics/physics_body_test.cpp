// physics.addBody's shapes and parameter rules, the body properties and
// methods, the lifetime of bodies, and the inputs and locked-world calls the
// kit would abort on.
#include "physics_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Turns a float into the short text the expected strings are written in. Four significant digits
// absorb the rounding of the pixel-to-metre division: 200 / 30 prints as 6.667 and 25 / 30 as
// 0.8333.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.4g", value);
    // An exact negative zero prints as "-0", which mirrored or rotated coordinates can produce, so
    // it is folded into "0". A tiny nonzero negative still prints as itself, for example "-1e-09".
    return std::string(text) == "-0" ? "0" : text;
}

std::string Point(const b2Vec2& p) {
    return "(" + Number(p.x) + "," + Number(p.y) + ")";
}

// Describes a shape in the coordinates it is stored in, relative to the body's origin, so the text
// stays the same wherever the body stands. The type tag picks the cast, and the static_casts are
// valid only under the matching case.
std::string DescribeShape(const b2Shape& shape) {
    switch (shape.GetType()) {
        case b2Shape::e_circle: {
            const auto& circle = static_cast<const b2CircleShape&>(shape);
            return "circle r=" + Number(circle.m_radius) + " at " + Point(circle.m_p);
        }
        // The prefix tells apart the two kinds of Box2D edge, since a one-sided edge collides from
        // one side only. The expected strings in the table carry no prefix, so a change to
        // one-sided edges would show up as a mismatch.
        case b2Shape::e_edge: {
            const auto& edge = static_cast<const b2EdgeShape&>(shape);
            return std::string(edge.m_oneSided ? "one-sided " : "") + "edge " + Point(edge.m_vertex1) + "-" +
                   Point(edge.m_vertex2);
        }
        // Prints the vertex count and the bounds instead of the vertices, so the expected text
        // does not depend on which vertex the hull starts from. The count is what separates a
        // triangle from a box with equal bounds, as in "polygon 3 (-1,-1)-(1,1)". Reading vertex 0
        // first needs a polygon that has been set.
        case b2Shape::e_polygon: {
            const auto& polygon = static_cast<const b2PolygonShape&>(shape);
            b2Vec2 lo = polygon.m_vertices[0];
            b2Vec2 hi = lo;
            for (int i = 1; i < polygon.m_count; ++i) {
                lo = b2Min(lo, polygon.m_vertices[i]);
                hi = b2Max(hi, polygon.m_vertices[i]);
            }
            return "polygon " + std::to_string(polygon.m_count) + " " + Point(lo) + "-" + Point(hi);
        }
        // A b2ChainShape would end up here. Chains are expected as separate edge fixtures, so
        // "other" in a result means a shape was built in a way the table does not describe.
        default:
            return "other";
    }
}

// "type (x,y): fixture; fixture" in creation order.
std::string Describe(b2Body* body) {
    // A missing body is a legal answer: the row that passes a plain table instead of a display
    // object expects exactly this text.
    if (!body) {
        return "no body";
    }
    // Indexed by b2BodyType, whose values are 0 static, 1 kinematic and 2 dynamic, so the order of
    // the names must not change.
    static const char* const kTypes[] = {"static", "kinematic", "dynamic"};
    std::string text = std::string(kTypes[body->GetType()]) + " " + Point(body->GetPosition());
    std::vector<b2Fixture*> fixtures;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        fixtures.push_back(f);
    }
    // Box2D puts a new fixture at the head of the body's list, so walking it yields the newest
    // first. Reversing restores the order in which the elements were passed to addBody.
    std::reverse(fixtures.begin(), fixtures.end());
    for (size_t i = 0; i < fixtures.size(); ++i) {
        b2Fixture& f = *fixtures[i];
        text += i == 0 ? ": " : "; ";
        // The number after # is the fixture's user data, which holds the element it came from and
        // not its place in the list. Several fixtures may share it: a closed chain of three points
        // gives three edges, all marked #1.
        text += "#" + std::to_string(f.GetUserData().pointer) + " " + DescribeShape(*f.GetShape());
        text += " d=" + Number(f.GetDensity()) + " f=" + Number(f.GetFriction()) + " b=" + Number(f.GetRestitution());
        if (f.IsSensor()) {
            text += " sensor";
        }
        const b2Filter& filter = f.GetFilterData();
        // These are Box2D's default filter values, and the filter is printed only when one of them
        // differs, which keeps the common rows short. Bits come out in hexadecimal and the group
        // in decimal, as in "filter 2/5/-3".
        if (filter.categoryBits != 1 || filter.maskBits != 0xFFFF || filter.groupIndex != 0) {
            char bits[48];
            // The filter fields are 16 bits wide, so the longest text is 8 characters of label,
            // two times 4 hex digits, two slashes and 6 characters for -32768. That is 24 plus the
            // terminator, well inside the buffer.
            std::snprintf(bits, sizeof(bits), " filter %x/%x/%d", filter.categoryBits, filter.maskBits,
                          filter.groupIndex);
            text += bits;
        }
    }
    return text;
}

// Shared ground for the tests below: the base fixture supplies the Lua state, the log and the
// frame stepping, and physics is already running when a test body begins. A running world without
// any object's body still counts one body, which is why the tests expect BodyCount() to return to
// 1 and not 0.
class PhysicsBody : public PhysicsTest::Fixture {
protected:
    // The base set-up has to come first, because Run() needs what it prepares.
    void SetUp() override {
        PhysicsTest::Fixture::SetUp();
        Run("physics.start()");
    }
};

// One row of the addBody table. A true result says only that a body was made: a rejected shape
// still returns true and leaves a body without fixtures, so the return value, the description and
// the log are checked separately.
struct ShapeCase {
    const char* name;
    const char* code;     // makes the global `o`; what it returns is checked
    const char* returns;
    const char* body;     // Describe() of o's body
    const char* log;      // a text of the log ("" for none)
};

// Runs each row against the same world and compares the body that came out with its description.
// Friction 0.3 and bounce 0.5 appear where no parameter table is given, or where the table's
// values are negative; a table that merely leaves them out gives 0 for both.
TEST_F(PhysicsBody, ShapesAndParametersAsATable) {
    // Lengths in the Lua code are pixels and those in the expected text are metres, at 30 pixels
    // to the metre. For the rotated box, half sizes 30 and 15 become 1 and 0.5 and swap under 90
    // degrees. Around the centre (1,-1) that gives x from 0.5 to 1.5 and y from -2 to 0. For the
    // outline, pixels 0 to 30 of a 60-pixel image lie at -30 to 0 from its centre, hence
    // (-1,-1)-(0,0).
    const ShapeCase cases[] = {
        {"default box", "o = display.newRect(200, 100, 100, 50); return physics.addBody(o)", "true",
         "dynamic (6.667,3.333): #1 polygon 4 (-1.667,-0.8333)-(1.667,0.8333) d=0.01 f=0.3 b=0.5", ""},
        {"misspelt type", "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, 'statik')", "true",
         "dynamic (0,0): #1 polygon 4 (-0.5,-0.5)-(0.5,0.5) d=0.01 f=0.3 b=0.5", ""},
        {"a number names a type: dynamic",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, 1, { radius = 15 })", "true",
         "dynamic (0,0): #1 circle r=0.5 at (0,0) d=0.01 f=0 b=0", ""},
        {"static and kinematic", "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, 'kinematic')", "true",
         "kinematic (0,0): #1 polygon 4 (-0.5,-0.5)-(0.5,0.5) d=0.01 f=0.3 b=0.5", ""},
        {"density alone zeroes friction and bounce",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, { density = 2 })", "true",
         "dynamic (0,0): #1 polygon 4 (-0.5,-0.5)-(0.5,0.5) d=2 f=0 b=0", ""},
        {"negative values keep the defaults",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, { density = -1, friction = -1, bounce = -1 })",
         "true", "dynamic (0,0): #1 polygon 4 (-0.5,-0.5)-(0.5,0.5) d=0.01 f=0.3 b=0.5", ""},
        {"sensor and filter bits in 16 bits",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, 'static', { isSensor = true, "
         "filter = { categoryBits = 0x10002, maskBits = 5, groupIndex = -3 } })",
         "true", "static (0,0): #1 polygon 4 (-0.5,-0.5)-(0.5,0.5) d=0.01 f=0 b=0 sensor filter 2/5/-3", ""},
        {"box with offset and angle",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, { box = { halfWidth = 30, halfHeight = 15, "
         "x = 30, y = -30, angle = 90 } })",
         "true", "dynamic (0,0): #1 polygon 4 (0.5,-2)-(1.5,0) d=0.01 f=0 b=0", ""},
        {"box with x and no y sits on the anchor offset",
         "o = display.newRect(0, 0, 30, 30); o.anchorX = 0; o.anchorY = 0; return physics.addBody(o, "
         "{ box = { halfWidth = 15, halfHeight = 15, x = 10 } })",
         "true", "dynamic (0,0): #1 polygon 4 (0,0)-(1,1) d=0.01 f=0 b=0", ""},
        {"radius, and a negative one",
         "o = display.newCircle(0, 0, 15); return physics.addBody(o, { radius = 15 }, { radius = -1, bounce = 1 })",
         "true", "dynamic (0,0): #1 circle r=0.5 at (0,0) d=0.01 f=0 b=0; #2 circle r=0.0625 at (0,0) d=0.01 f=0 b=1",
         ""},
        {"shape takes the hull of its points",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, { shape = { 0,-30, 30,30, 0,0, -30,30, 7 } })",
         "true", "dynamic (0,0): #1 polygon 3 (-1,-1)-(1,1) d=0.01 f=0 b=0", ""},
        {"open chain of two points, two-sided",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, 'static', { chain = { 0,0, 30,0 } })", "true",
         "static (0,0): #1 edge (0,0)-(1,0) d=0.01 f=0 b=0", ""},
        {"closed chain",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, 'static', { chain = { 0,0, 30,0, 30,30 }, "
         "connectFirstAndLastChainVertex = true })",
         "true",
         "static (0,0): #1 edge (0,0)-(1,0) d=0.01 f=0 b=0; #1 edge (1,0)-(1,1) d=0.01 f=0 b=0; "
         "#1 edge (1,1)-(0,0) d=0.01 f=0 b=0",
         ""},
        {"closed chain of two points",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, 'static', { chain = { 0,0, 30,0 }, "
         "connectFirstAndLastChainVertex = true })",
         "true", "static (0,0)", "physics.addBody() with a \"chain\" requires at least 3 vertices."},
        {"static polygon object: its outline as a loop",
         "o = display.newPolygon(0, 0, { 0,0, 60,0, 0,60 }); return physics.addBody(o, 'static', {})", "true",
         "static (0,0): #1 edge (-1,-1)-(1,-1) d=0.01 f=0 b=0; #1 edge (1,-1)-(-1,1) d=0.01 f=0 b=0; "
         "#1 edge (-1,1)-(-1,-1) d=0.01 f=0 b=0",
         ""},
        {"line object: a static chain",
         "o = display.newLine(0, 0, 30, 0, 30, 30); return physics.addBody(o, {})", "true",
         "static (0,0): #1 edge (0,0)-(1,0) d=0.01 f=0 b=0; #1 edge (1,0)-(1,1) d=0.01 f=0 b=0", ""},
        {"element indices count made fixtures only",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, { radius = 3 }, { shape = { 0,0, 1,1 } }, "
         "{ radius = 6 })",
         "true", "dynamic (0,0): #1 circle r=0.1 at (0,0) d=0.01 f=0 b=0; #2 circle r=0.2 at (0,0) d=0.01 f=0 b=0",
         "physics.addBody() with a \"shape\" requires at least 3 vertices."},
        {"outline: convex pieces in image pixels, placed on the object",
         "o = display.newRect(0, 0, 60, 60); return physics.addBody(o, { outline = { 0,0, 30,0, 30,30, 0,30 }, "
         "density = 3 })",
         "true", "dynamic (0,0): #1 polygon 3 (-1,-1)-(0,0) d=3 f=0 b=0; #2 polygon 3 (-1,-1)-(0,0) d=3 f=0 b=0", ""},
        {"outline of two points", "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, { outline = { 0,0, 9,9 } })",
         "true", "dynamic (0,0)", "physics.addBody() : invalid \"outline\""},
        {"crossing outline",
         "o = display.newRect(0, 0, 30, 30); return physics.addBody(o, { outline = { 0,0, 30,30, 30,0, 0,30 } })",
         "true", "dynamic (0,0)", "physics.addBody() : invalid \"outline\""},
        {"not a display object", "o = {}; return physics.addBody(o), physics.addBody(42)", "false false", "no body",
         ""},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops whatever the previous row's clean-up logged, so that an expected empty log speaks
        // for this row alone.
        fLog.lines.clear();
        EXPECT_EQ(Run(c.code), c.returns);
        EXPECT_EQ(Describe(Body("o")), c.body);
        const std::string log = TakeLog();
        // A row with a log text needs it only as a part of the log, so surrounding words may
        // change. A row without one demands complete silence.
        if (*c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        // The guard is for the last row, where o is a plain table and calling removeSelf on it
        // would raise an error.
        Run("if o.removeSelf then o:removeSelf() end");
    }
}

// Every kind of display object takes a body, sized by its own bounds, and
// falls with it.
TEST_F(PhysicsBody, EveryKindOfDisplayObjectTakesABody) {
    // Each entry is a single Lua expression, because it is pasted after "o = ". Groups, containers
    // and snapshots need their position set after creation, so they are wrapped in a function that
    // is called on the spot and returns the object.
    const char* const makers[] = {
        "display.newRect(100, 100, 30, 30)",
        "display.newRoundedRect(100, 100, 30, 30, 5)",
        "display.newCircle(100, 100, 15)",
        "display.newPolygon(100, 100, { 0,0, 30,0, 15,30 })",
        ("(function() local g = display.newGroup(); display.newRect(g, 0, 0, 30, 30); g.x, g.y = 100, 100; "
         "return g end)()"),
        "(function() local c = display.newContainer(30, 30); c.x, c.y = 100, 100; return c end)()",
        "(function() local s = display.newSnapshot(30, 30); s.x, s.y = 100, 100; return s end)()",
        "display.newMesh({ x = 100, y = 100, mode = 'triangles', vertices = { 0,0, 30,0, 0,30 } })",
        "display.newLine(100, 100, 130, 100)",
    };
    for (const char* maker : makers) {
        SCOPED_TRACE(maker);
        // The last object's body still takes part in the next step: start
        // from an empty world.
        Run("physics.stop(); physics.start()");
        ASSERT_EQ(Run(std::string("o = ") + maker + "; return physics.addBody(o)"), "true");
        b2Body* body = Body("o");
        ASSERT_NE(body, nullptr);
        // Checked on its own because addBody can return true and still leave a body with no
        // fixture, as rows of the table above show.
        EXPECT_NE(body->GetFixtureList(), nullptr);
        EXPECT_EQ(TakeLog(), "");
        Frames(10);
        // y grows downwards, so a larger y after ten frames shows both that the body fell and that
        // its position was written back to the object. The line falls as well: passed without a
        // parameter table, it is not made static as it is in the table's line row.
        EXPECT_EQ(Run("return o.y > 100"), "true");
        Run("o:removeSelf()");
    }
}

// The scale is set before the body is made and applies to position and size alike: x = 60 pixels
// at 60 pixels to the metre is 1, and half of the 60-pixel width is 0.5.
TEST_F(PhysicsBody, ScaleAndGroupOffsets) {
    Run("physics.setScale(60)");
    ASSERT_EQ(Run("o = display.newRect(60, 0, 60, 60); return physics.addBody(o)"), "true");
    EXPECT_EQ(Describe(Body("o")), "dynamic (1,0): #1 polygon 4 (-0.5,-0.5)-(0.5,0.5) d=0.01 f=0.3 b=0.5");
}

// Properties and methods read and written through the object.
TEST_F(PhysicsBody, PropertiesAndMethods) {
    Run("physics.setGravity(0, 0)");
    // A 30-pixel square is 1 square metre, so density 1 gives a mass of 1 and keeps the expected
    // numbers easy to derive. An impulse of 1 at the centre (30, 60) adds 1 m/s, read back as 30
    // pixels per second, and causes no spin.
    ASSERT_EQ(Run("o = display.newRect(30, 60, 30, 30); return physics.addBody(o, { density = 1 })"), "true");
    // The rows share one object and run in order, so each starts from the state the earlier ones
    // left. The impulse row expects exactly 30 because putting the body to sleep in the row before
    // cleared its velocity. Inserting or moving a row can therefore change the results after it.
    // The inertia follows from 1 * (1 + 1) / 12 = 0.1667, times 30 = 5.
    const struct {
        const char* code;
        const char* result;
    } cases[] = {
        {"return o.bodyType, o.isAwake, o.isBodyActive, o.isBullet, o.isSleepingAllowed, o.isFixedRotation",
         "dynamic true true false true false"},
        {"return o.mass, o.gravityScale, o.linearDamping, o.angularDamping", "1 1 0 0"},
        {"o.isSensor = true; return o.isSensor", "nil"},
        {"o.isBullet = true; o.isFixedRotation = true; o.isSleepingAllowed = false; "
         "return o.isBullet, o.isFixedRotation, o.isSleepingAllowed",
         "true true false"},
        {"o.isFixedRotation = false; o.isSleepingAllowed = true; return o.isFixedRotation", "false"},
        {"o.linearDamping = 0.5; o.angularDamping = 2; o.gravityScale = -1; "
         "return o.linearDamping, o.angularDamping, o.gravityScale",
         "0.5 2 -1"},
        {"o.linearDamping = 0; o.angularDamping = 0; o.gravityScale = 1", ""},
        {"o.angularVelocity = 90; return math.floor(o.angularVelocity + 0.5)", "90"},
        {"o:setLinearVelocity(60, -30); return o:getLinearVelocity()", "60 -30"},
        {"o.isAwake = false; return o.isAwake, o:getLinearVelocity()", "false 0 0"},
        {"o:applyLinearImpulse(1, 0, 30, 60); return o.isAwake, o:getLinearVelocity()", "true 30 0"},
        {"o:setLinearVelocity(0, 0); o.angularVelocity = 0; o:applyTorque(1); o:applyAngularImpulse(1); "
         "o:applyForce(1, 0, 30, 60); return o.isAwake",
         "true"},
        {"return o:getMassWorldCenter()", "30 60"},
        {"return o:getMassLocalCenter()", "0 0"},
        {"o.rotation = 90; local x, y = o:getWorldVector(30, 0); return math.floor(x * 1000 + 0.5) / 1000, "
         "math.floor(y + 0.5)",
         "0 1"},
        {"o.rotation = 0; return string.format('%.4f', o:getInertia())", "5.0000"},
        {"o.angularVelocity = 0; o:setLinearVelocity(30, 0); return o:getLinearVelocityFromWorldPoint(0, 0)", "1 0"},
        {"return o:getLinearVelocityFromLocalPoint(30, 30)", "1 0"},
        {"o:resetMassData(); return o.mass", "1"},
        {"o.bodyType = 'kinematic'; local a = o.bodyType; o.bodyType = 7; return a, o.bodyType", "kinematic kinematic"},
        {"o.bodyType = 'bogus'; return o.bodyType", "dynamic"},
        {"o.isBodyActive = false; local a = o.isBodyActive; o.isBodyActive = true; return a, o.isBodyActive",
         "false true"},
        {"return o._properties:find('\"bodyType\": \"dynamic\"') ~= nil", "true"},
        {"return o[1], o['1']", "nil nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Run() joins several results with spaces. The rows that round inside Lua do so because
        // degrees pass through radians and would not come back as exact integers.
        EXPECT_EQ(Run(c.code), c.result);
    }
    b2Body* body = Body("o");
    // Reading isSensor from Lua gives nil even after it was set, so the flag is checked on the
    // Box2D fixtures. Coming after all rows, this also shows that it survived the changes of body
    // type and activity.
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        EXPECT_TRUE(f->IsSensor());
    }
    // Even the unknown body type names and values in the rows above are handled without a message.
    EXPECT_EQ(TakeLog(), "");
}

// Body properties exist on an object only while it has a body. A field of the same name that the
// script stored earlier is hidden in the meantime and not overwritten, so 'mine' is readable again
// after removeBody.
TEST_F(PhysicsBody, ObjectsWithoutBodiesAnswerNothing) {
    Run("o = display.newRect(0, 0, 10, 10); o.isAwake = 'mine'");
    EXPECT_EQ(Run("return o.isAwake, o.getLinearVelocity"), "mine nil");
    ASSERT_EQ(Run("return physics.addBody(o)"), "true");
    ASSERT_EQ(Run("return physics.removeBody(o)"), "true");
    EXPECT_EQ(Run("return o.isAwake"), "mine");
    // A method kept from before answers nothing once the body is gone.
    Run("physics.addBody(o); f = o.getLinearVelocity; physics.removeBody(o)");
    // The empty text means no results at all; a returned nil would read "nil".
    EXPECT_EQ(Run("return f(o)"), "");
}

// A Lua error half-way through addBody leaves no body and no fixtures.
TEST_F(PhysicsBody, AnErrorInsideAddBodyLeavesNothingBehind) {
    // In both cases the first element is a valid circle and the failure comes from the second:
    // once because it is a number, once because reading any field of it raises an error. Work
    // already done for the first element has to be undone.
    const char* const cases[] = {
        "physics.addBody(o, { radius = 5 }, 42)",
        "physics.addBody(o, { radius = 5 }, setmetatable({}, { __index = function() error('boom') end }))",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        Run("o = display.newRect(0, 0, 10, 10)");
        // Exec() hands back the error message, and an empty text means success, so this asserts
        // that the call did raise.
        EXPECT_NE(Exec(code), "");
        EXPECT_EQ(Body("o"), nullptr);
        // Only the body that every running world has is left. Checking the count as well as the
        // object catches a body that was created but is no longer tied to the object.
        EXPECT_EQ(BodyCount(), 1);
        // The object can still get its body, and go.
        EXPECT_EQ(Run("return physics.addBody(o)"), "true");
        Run("o:removeSelf(); o = nil");
        // A removed object's body stays until the next step, so the count is only right after a
        // frame.
        Frame();
        EXPECT_EQ(BodyCount(), 1);
    }
}

TEST_F(PhysicsBody, ObjectsDeletedWithTheirBodiesNeverLeaveTheBodyBehind) {
    // A group removed with children that have bodies: the children are
    // deleted at collection, and their bodies leave at the next step.
    Run("g = display.newGroup(); a = display.newRect(g, 0, 0, 10, 10); physics.addBody(a); "
        "physics.addBody(g, { radius = 5 })");
    // The world's own body, the child's and the group's.
    EXPECT_EQ(BodyCount(), 3);
    // All Lua references have to go before the collection, or the child would stay alive and its
    // body with it.
    Run("g:removeSelf(); g = nil; a = nil; collectgarbage()");
    Frame(); // collection after the frame
    // The first frame ends with the collection that deletes the children; it takes the step of
    // this second one to release their bodies.
    Frame();
    EXPECT_EQ(BodyCount(), 1);
}

// Inputs the kit asserts on (and would end the process with): each is
// reported or ignored, and the run goes on.
TEST_F(PhysicsBody, InputsTheKitWouldAbortOnAreRefused) {
    // In Lua 0/0 gives NaN and 1/0 infinity, which is how the rows feed in values that are not
    // finite. Points 0.01 pixels apart are about 0.0003 m, far below Box2D's linear slop of 0.005
    // m. The closed chain of three such points is reported as having too few vertices, so
    // near-duplicates are not counted.
    const struct {
        const char* code;
        const char* log; // "" when refused silently
    } cases[] = {
        {"physics.addBody(display.newRect(0, 0, 0, 10))", "physics.addBody() of a box with no area"},
        {"physics.addBody(display.newGroup())", "physics.addBody() of a box with no area"},
        {"physics.addBody(display.newRect(0, 0, 10, 10), { box = { halfWidth = 0, halfHeight = 10 } })",
         "physics.addBody() of a box with no area"},
        {"physics.addBody(display.newRect(0, 0, 10, 10), { shape = { 0,0, 10,0, 20,0 } })",
         "physics.addBody() of a \"shape\" with no area, or nearly no area, has been rejected."},
        {"physics.addBody(display.newRect(0, 0, 10, 10), { shape = { 0,0, 0.3,0, 0.3,0.3, 0,0.3 } })",
         "physics.addBody() of a \"shape\" with no area, or nearly no area, has been rejected."},
        {"physics.addBody(display.newRect(0, 0, 10, 10), { shape = { 0,0, 0/0,0, 10,10 } })",
         "has been rejected."},
        {"physics.addBody(display.newRect(0, 0, 10, 10), 'static', { chain = { 0,0, 0.01,0, 0.02,0 }, "
         "connectFirstAndLastChainVertex = true })",
         "physics.addBody() with a \"chain\" requires at least 3 vertices."},
        {"physics.addBody(display.newRect(0, 0, 10, 10), 'static', { chain = { 5,5 } })",
         "physics.addBody() with a \"chain\" requires at least 3 vertices."},
        {"physics.addBody(display.newRect(0, 0, 10, 10), 'static', { chain = { 5,5, 5,5, 5,5, 9,9 } })", ""},
        {"physics.addBody(display.newLine(0, 0, 0, 0), {})",
         "physics.addBody() with a LineObject requires at least 2 vertices."},
        {"physics.addBody(display.newPolygon(0, 0, { 0,0, 0.01,0, 0,0.01 }), 'static', {})",
         "physics.addBody() with a \"chain\" requires at least 3 vertices."},
        {"physics.addBody(display.newRect(0, 0, 10, 10), { radius = 1/0 })", "has been rejected."},
        {"physics.addBody(display.newRect(0/0, 0, 10, 10))", "is not a finite number"},
        // A small shape far from its body's origin: rounding leaves no
        // rotational inertia, and the body keeps a fixed rotation.
        {"o = display.newRect(0, 0, 10, 10); physics.addBody(o, { box = { halfWidth = 0.5, halfHeight = 0.5, "
         "x = 3000000, y = 0 } }); o.isFixedRotation = false; o:resetMassData(); o.bodyType = 'static'; "
         "o.bodyType = 'dynamic'",
         "cannot compute a rotational inertia"},
        {"o = display.newRect(0, 0, 10, 10); physics.addBody(o); o:setLinearVelocity(0/0, 1); "
         "o:applyForce(1/0, 0, 0, 0); o:applyLinearImpulse(0, 0/0, 0, 0); o:applyTorque(0/0); "
         "o.angularVelocity = 1/0; o.linearDamping = 0/0; o.gravityScale = 1/0; o.x = 0/0; o.rotation = 1/0",
         ""},
        {"physics.setScale(0); physics.addBody(display.newRect(10, 10, 10, 10)); physics.setScale(30)",
         "is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fLog.lines.clear();
        // A refusal must not surface as a Lua error: the script continues, and the log is the only
        // sign.
        EXPECT_EQ(Exec(c.code), "");
        if (*c.log) {
            EXPECT_NE(TakeLog().find(c.log), std::string::npos);
        }
        // Stepping matters as much as the call: a bad value that had been accepted would reach the
        // solver here, and Box2D would assert inside the step.
        Frames(2);
    }
    // Nothing a refusal let through makes the world misbehave.
    for (b2Body* body = World().GetWorld()->GetBodyList(); body; body = body->GetNext()) {
        EXPECT_TRUE(b2IsValid(body->GetPosition().x) && b2IsValid(body->GetPosition().y));
    }
}

// Calls made inside a collision listener, while the kit world is locked.
TEST_F(PhysicsBody, CallsInsideACollisionRespectTheLock) {
    // The listener replaces the one the world had and calls the Lua global onContact from inside
    // the step. Box2D keeps only the raw pointer, and this object lives on the stack, so it has to
    // be unset before the test returns.
    PhysicsTest::LuaContactListener listener(L);
    World().GetWorld()->SetContactListener(&listener);
    // a and b are 40 pixels wide and 10 apart, so they overlap from the start and touch in the
    // very first step. c stands clear of both and has no body yet, so it can be used to try
    // addBody.
    Run("a = display.newRect(100, 100, 40, 40); b = display.newRect(110, 100, 40, 40); physics.addBody(a); "
        "physics.addBody(b); c = display.newRect(200, 200, 10, 10)");
    // Results go into a table because they arise inside the callback and can be read only after
    // the frame. Clearing onContact at the end limits the attempts to one contact.
    Run("results = {}; onContact = function() "
        "results.stop = physics.stop(); "
        "results.add = physics.addBody(c); "
        "a.bodyType = 'static'; results.type = a.bodyType; "
        "a.isBodyActive = false; results.active = a.isBodyActive; "
        "a.x = 150; results.x = a.x; "
        "results.continuous = physics.setContinuous(false); "
        "results.mks = physics.setMKS('timeToSleep', 1); "
        "results.remove = physics.removeBody(b); "
        "onContact = nil end");
    Frame();
    EXPECT_EQ(listener.fCalls, 1);
    // An error raised in the callback is kept in the listener and would otherwise go unnoticed,
    // leaving the later results unset.
    EXPECT_EQ(listener.fError, "");
    // Refused functions return false and refused properties keep their old value, so the type is
    // still dynamic and the body active. Setting x does go through, since it changes the display
    // object.
    EXPECT_EQ(Run("local r = results; return r.stop, r.add, r.type, r.active, r.x, r.mks, r.remove"),
              "false false dynamic true 150 false false");
    const std::string log = TakeLog();
    for (const char* function : {"physics.stop()", "physics.addBody()", "physics.setContinuous()", "physics.setMKS()",
                                 "physics.removeBody()", "display object property isBodyActive cannot be set"}) {
        EXPECT_NE(log.find(std::string(function) +
                           " cannot be called when the world is locked and in the middle of number crunching, such "
                           "as during a collision event"),
                  std::string::npos)
            << function;
    }
    EXPECT_NE(log.find("display object property bodyType cannot be set"), std::string::npos);
    EXPECT_TRUE(World().IsRunning());
    // The object moved but not its body: the step wrote the body back.
    EXPECT_NE(Run("return a.x"), "150");
    // b keeps its body; removed once the step is over, it lets go.
    EXPECT_NE(Body("b"), nullptr);
    // The same call that returned false during the step succeeds now that the world is unlocked.
    EXPECT_EQ(Run("return physics.removeBody(b)"), "true");
    Frame();
    // The world's own body and a's are left; c has none because its addBody was refused.
    EXPECT_EQ(BodyCount(), 2);
    // Must come before the listener goes out of scope, or the world would hold a dangling pointer.
    World().GetWorld()->SetContactListener(nullptr);
}

// Removing an object with a body, and deleting it, inside a collision.
TEST_F(PhysicsBody, ObjectsRemovedInsideACollisionGoAfterTheStep) {
    PhysicsTest::LuaContactListener listener(L);
    World().GetWorld()->SetContactListener(&listener);
    Run("a = display.newRect(100, 100, 40, 40); b = display.newRect(110, 100, 40, 40); physics.addBody(a); "
        "physics.addBody(b)");
    // Both objects are removed, released and collected while the world is locked, when Box2D
    // forbids destroying a body. The bodies therefore have to outlive their display objects until
    // the step is over.
    Run("onContact = function() a:removeSelf(); b:removeSelf(); a = nil; b = nil; collectgarbage(); "
        "onContact = nil end");
    Frame();
    EXPECT_EQ(listener.fError, "");
    // The callback ran inside the first frame's step; a further frame gives the postponed removals
    // time to finish before the count.
    Frame();
    EXPECT_EQ(BodyCount(), 1);
    World().GetWorld()->SetContactListener(nullptr);
}

} // namespace

namespace {

// Where a collision is reported: the first manifold point or the average of
// all, in the kit's manifold frame or in content pixels.
TEST_F(PhysicsBody, CollisionPositionsFollowTheReportingFlags) {
    // The two cases differ only in the averaging flag. The box touches the ground along its whole
    // bottom side, so the manifold has two points, at x = 80 and x = 120. Their average is the
    // middle, 100, while a single point lies 20 pixels to one side; the test accepts either
    // corner.
    const struct {
        const char* flags;
        const char* result; // |x - 100| < 1 (the middle), |x - 100| ~ 20 (a corner), |y - 440| < 1
    } cases[] = {
        {"physics.setReportCollisionsInContentCoordinates(true); physics.setAverageCollisionPositions(true)",
         "true false true"},
        {"physics.setReportCollisionsInContentCoordinates(true); physics.setAverageCollisionPositions(false)",
         "false true true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // A restart gives each case a world without the previous case's bodies.
        Run("physics.stop(); physics.start()");
        Run(c.flags);
        // The ground's top is at 460 - 20 = 440 and the box's bottom at 420.2 + 20 = 440.2, so
        // they overlap by 0.2 pixels and collide at once, without a fall that could tilt or shift
        // the box. The listener keeps only the first event, as later ones may report another
        // position.
        Run("ground = display.newRect(160, 460, 320, 40); physics.addBody(ground, 'static'); "
            "box = display.newRect(100, 420.2, 40, 40); physics.addBody(box); "
            "Runtime:addEventListener('collision', function(e) if not hit then hit = { e.x, e.y } end end)");
        Frames(3);
        EXPECT_EQ(Run("return math.abs(hit[1] - 100) < 1, math.abs(math.abs(hit[1] - 100) - 20) < 1, "
                      "math.abs(hit[2] - 440) < 1"),
                  c.result);
        // Clearing hit lets the next case record its own event; otherwise it would be judged by
        // this one's position.
        Run("hit = nil; ground:removeSelf(); box:removeSelf()");
    }
}

} // namespace
