// Ray casts, reflections and region queries on a known scene: three boxes in
// a row along y = 100, at x = 100, 200 and 300 (40 pixels wide).
#include "physics_fixture.h"

#include <gtest/gtest.h>

namespace {

// Casts rays, reflects them and queries regions through Lua on a fixed scene, then compares the
// returned values as text. SetUp builds three static boxes with gravity off, and the tests query
// them without running a frame. The Lua table boxes keeps hold of them, which lets a test remove
// one.
class PhysicsQuery : public PhysicsTest::Fixture {
protected:
    void SetUp() override {
        PhysicsTest::Fixture::SetUp();
        Run("physics.start(); physics.setGravity(0, 0); boxes = {}; "
            "for i = 1, 3 do local b = display.newRect(i * 100, 100, 40, 40); b.name = 'box' .. i; "
            "physics.addBody(b, 'static'); boxes[i] = b end");
        fLog.lines.clear();
    }
};

TEST_F(PhysicsQuery, RayCastsAsATable) {
    // The boxes reach 20 pixels either side of their centres, so a ray from x = 0 enters box1 at
    // 80, with fraction 80 / 400 = 0.2. From the other end it enters box3 at 320, again after 80
    // of 400. A ray ending at 150 gives 80 / 150, rounded to 0.53, and stops short of box2.
    const struct {
        const char* call;
        const char* result; // names of the hit objects, then the first hit's x, normal x and fraction
    } cases[] = {
        {"physics.rayCast(0, 100, 400, 100)", "box1 80 -1 0.2"},
        {"physics.rayCast(0, 100, 400, 100, 'closest')", "box1 80 -1 0.2"},
        {"physics.rayCast(0, 100, 400, 100, 'sorted')", "box1 box2 box3 80 -1 0.2"},
        {"physics.rayCast(400, 100, 0, 100, 'sorted')", "box3 box2 box1 320 1 0.2"},
        {"physics.rayCast(0, 100, 150, 100, 'unsorted')", "box1 80 -1 0.53"},
        {"physics.rayCast(0, 300, 400, 300)", "none"},
        {"physics.rayCast(50, 50, 50, 50)", "none"},  // no length: the kit would abort
        {"physics.rayCast(0/0, 50, 50, 50)", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Run(std::string("local hits = ") + c.call + "; if not hits then return 'none' end; "
                      "local names = {} for i, h in ipairs(hits) do names[i] = h.object.name end; "
                      "local h = hits[1]; return table.concat(names, ' '), math.floor(h.position.x + 0.5), "
                      "h.normal.x, math.floor(h.fraction * 100 + 0.5) / 100"),
                  c.result);
    }
    // Which box 'any' reports is left open, so just the count is checked.
    EXPECT_EQ(Run("local hits = physics.rayCast(0, 100, 400, 100, 'any'); return #hits"), "1");
    EXPECT_EQ(TakeLog(), "");
    // A released body is not hit any more, even before the step destroys it.
    Run("physics.removeBody(boxes[1])");
    EXPECT_EQ(Run("return physics.rayCast(0, 100, 400, 100)[1].object.name"), "box2");
    Run("physics.stop()");
    EXPECT_EQ(Run("return physics.rayCast(0, 100, 400, 100)"), "");
    EXPECT_NE(TakeLog().find("physics.start() must be called before physics.RayCast()"), std::string::npos);
}

TEST_F(PhysicsQuery, ReflectedRays) {
    // The direction (10, 10) is scaled to length 1, and the vertical normal flips its y part:
    // (0.7071, 0.7071) becomes (0.7071, -0.7071).
    EXPECT_EQ(Run("local x, y = physics.reflectRay(0, 0, { position = { x = 10, y = 10 }, normal = { x = 0, y = -1 } }); "
                  "return string.format('%.4f %.4f', x, y)"),
              "0.7071 -0.7071");
    // With the start on the hit point there is no direction to normalise, and the result is a zero
    // vector.
    EXPECT_EQ(Run("return physics.reflectRay(10, 10, { position = { x = 10, y = 10 }, normal = { x = 0, y = 1 } })"),
              "0 0");
    EXPECT_EQ(Run("return physics.reflectRay(0, 0)"), "");
    EXPECT_NE(TakeLog().find("physics.reflectRay() requires 3 parameters (number, number, table)"), std::string::npos);
}

TEST_F(PhysicsQuery, RegionQueries) {
    // The region ends at x = 250, short of box3's left edge at 280. Sorting the names keeps the
    // check independent of the order in which objects are found.
    EXPECT_EQ(Run("local found = physics.queryRegion(50, 50, 250, 150); local names = {} "
                  "for i, o in ipairs(found) do names[i] = o.name end; table.sort(names); "
                  "return table.concat(names, ' ')"),
              "box1 box2");
    EXPECT_EQ(Run("return physics.queryRegion(250, 150, 50, 50)"), ""); // reversed: nothing
    EXPECT_EQ(Run("return physics.queryRegion(0, 300, 10, 310)"), "");
    EXPECT_EQ(Run("return physics.queryRegion(0, 0, 10)"), "");
    EXPECT_NE(TakeLog().find("physics.queryRegion() requires 4 parameters (number, number, number, number)"),
              std::string::npos);
}

} // namespace
