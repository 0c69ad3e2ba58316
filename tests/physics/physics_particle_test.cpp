// Particle-system objects from Lua: parameters, flags, properties, methods,
// their refusals, the object's drawing and its life with the world.
#include "physics_fixture.h"

#include "Vun_Geometry.h"
#include "image_files.h"
#include "Vun_ParticleSystem.h"
#include "Vun_ParticleSystemObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives particle systems through Lua snippets and checks the outcome from both sides: the values
// Lua returns and the simulation's own buffers in C++. SetUp starts physics and defines the Lua
// helper newSystem, which the tests use to make systems kept in Lua globals. System() turns such a
// global into its C++ object, whose particle system exposes positions, velocities, colours and
// flags. Several tests read these buffers before any frame has run, so the values are still those
// the Lua call stored.
class PhysicsParticles : public PhysicsTest::Fixture {
protected:
    void SetUp() override {
        PhysicsTest::Fixture::SetUp();
        WriteFile("p.png", ImageFiles::PngBytes(ImageFiles::Picture(4, 4, 0xFFFFFFFFu)));
        Run("physics.start(); "
            "function newSystem(params) params = params or {} params.filename = 'p.png' "
            "return physics.newParticleSystem(params) end");
        // Drops whatever the start-up logged, so that the empty-log checks judge the test's own
        // calls alone.
        fLog.lines.clear();
    }

    // The cast gives null when the global holds another kind of object, and callers dereference
    // the result unchecked, so the global must still name a live system.
    Vun::ParticleSystemObject* System(const char* global) {
        return dynamic_cast<Vun::ParticleSystemObject*>(Object(global));
    }
};

TEST_F(PhysicsParticles, FlagNames) {
    ASSERT_EQ(Run("ps = newSystem() return ps._type"), "ParticleSystemObject") << TakeLog();
    // Each row pairs a Lua flag value with the bits it must produce. A single name and a list are
    // both accepted, and the entries of a list are combined: 'wall' and 'spring' give 0xC, with
    // the number 5 between them skipped. An unknown name adds no bits, so 'bogus' ends as 0.
    const struct {
        const char* flags;
        uint32_t bits;
    } cases[] = {
        {"'water'", 0},
        {"{ 'water', 'viscous' }", 0x20},
        {"{ 'wall', 5, 'spring' }", 0xC},
        {"'bogus'", 0},
        {"{ 'fixtureContactListener', 'particleContactFilter', 'barrier' }", 0x24400},
        {"{ 'zombie', 'elastic', 'powder', 'tensile', 'colorMixing', 'destructionListener' }", 0x3D2},
        {"{ 'staticPressure', 'reactive', 'repulsive', 'particleContactListener', 'fixtureContactFilter' }",
         0x1B800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Run(std::string("ps:createParticle({ flags = ") + c.flags + " })");
        Vun::Particles::ParticleSystem* system = System("ps")->GetParticleSystem();
        // A new particle goes to the end of the buffers, so the highest index is the one just
        // made. No frame runs in the loop, which also keeps the 'zombie' particle there to be
        // read.
        const int32_t last = system->GetParticleCount() - 1;
        ASSERT_GE(last, 0);
        EXPECT_EQ(system->GetFlagsBuffer()[last], c.bits);
    }
    // None of these groups has a shape, yet each one counts and keeps its flags. The third value
    // is the 'internalMask' bits plus the one for 'solid': 0x18 | 0x1 = 0x19.
    Run("ps:createGroup({ groupFlags = { 'rigid', 'canBeEmpty' } }); ps:createGroup({ groupFlags = 'internalMask' }); "
        "ps:createGroup({ groupFlags = { 'solid', 'willBeDestroyed', 'needsUpdateDepth' } })");
    Vun::Particles::ParticleSystem* system = System("ps")->GetParticleSystem();
    ASSERT_EQ(system->GetGroupCount(), 3);
    EXPECT_EQ(system->GetGroupFlags(0), 0x6u);
    EXPECT_EQ(system->GetGroupFlags(1), 0x18u);
    EXPECT_EQ(system->GetGroupFlags(2), 0x19u);
}

TEST_F(PhysicsParticles, ParametersAndProperties) {
    // maxCount 7.9 is cut to 7, and the string given for pressureStrength is not taken as a
    // number, which leaves 0.05 in the definition.
    Run("ps = newSystem({ radius = 9, density = 2, maxCount = 7.9, gravityScale = 0.5, dampingStrength = 0.3, "
        "strictContactCheck = true, destroyByAge = false, pressureStrength = 'strong' })");
    // imageRadius follows radius when it is not given. The damping is held as a float, so 0.3
    // prints with the float's rounding error.
    EXPECT_EQ(Run("return ps.particleRadius, ps.imageRadius, ps.particleDensity, ps.particleMaxCount, "
                  "ps.particleGravityScale, ps.particleDamping, ps.particleStrictContactCheck, "
                  "ps.particleDestructionByAge, ps.particlePaused, ps.particleCount"),
              "9 9 2 7 0.5 0.30000001192093 true false false 0");
    // (0.75 x 0.6 m)^2 x 2
    EXPECT_EQ(Run("return string.format('%.4f', ps.particleMass)"), "0.4050");
    EXPECT_DOUBLE_EQ(System("ps")->GetParticleSystem()->GetDef().pressureStrength, 0.05f);
    // Writes that cannot take effect are mixed with valid ones: particleCount stays 0, and the
    // final radius of 0 leaves 15 in place. The empty log checked further down shows that they are
    // ignored without a message.
    Run("ps.particleRadius = 15; ps.imageRadius = 4; ps.particleDensity = 1; ps.particleMaxCount = 3; "
        "ps.particlePaused = true; ps.particleDestructionByAge = true; ps.particleCount = 99; ps.particleMass = 1; "
        "ps.particleRadius = 0");
    EXPECT_EQ(Run("return ps.particleRadius, ps.imageRadius, ps.particleMaxCount, ps.particlePaused, "
                  "ps.particleDestructionByAge, ps.particleCount"),
              "15 4 3 true true 0");
    // The object keeps the scale it was made with.
    Run("physics.setScale(60); ps:createParticle({ x = 30, y = 60, velocityX = 30 })");
    // At 30 pixels per metre, y = 60 is 2 m and a velocity of 30 is 1 m/s. Using the new scale of
    // 60 would halve both.
    const Vun::Particles::ParticleSystem* system = System("ps")->GetParticleSystem();
    EXPECT_FLOAT_EQ(system->GetPositionBuffer()[0].y, 2.0f);
    EXPECT_FLOAT_EQ(system->GetVelocityBuffer()[0].x, 1.0f);
    EXPECT_EQ(Run("return ps.particleRadius"), "15");
    const std::string properties = Run("return ps._properties");
    EXPECT_NE(properties.find("particleCount"), std::string::npos);
    EXPECT_NE(properties.find("\"x\""), std::string::npos);
    EXPECT_EQ(TakeLog(), "");

    Run("ps2 = newSystem({ lifetimeGranularity = 0 })");
    EXPECT_NE(TakeLog().find("Invalid lifetimeGranularity (this value MUST be non-zero). We'll set this to 0.01 for now."),
              std::string::npos);
    EXPECT_FLOAT_EQ(System("ps2")->GetParticleSystem()->GetDef().lifetimeGranularity, 0.01f);
}

TEST_F(PhysicsParticles, RefusalsAndErrors) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"physics.newParticleSystem({})", "\"filename\" is missing."},
        {"physics.newParticleSystem({ filename = 3 })", "\"filename\" is missing."},
        {"physics.newParticleSystem({ filename = 'none.png' })", "CAN'T find texture name: none.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_NE(Run(std::string("local ok, message = pcall(function() return ") + c.call +
                      " end); return message").find(c.message),
                  std::string::npos);
    }
    Run("ps = newSystem()");
    EXPECT_EQ(Run("return ps:rayCast(0, 0, 10)"), "");
    EXPECT_EQ(Run("return ps:queryRegion(0, 0, 10)"), "");
    EXPECT_EQ(Run("return ps:destroyParticles({ x = 0 })"), "0");
    EXPECT_EQ(Run("return ps:rayCast(0, 0, 0, 0)"), ""); // no length, no hits
    const std::string log = TakeLog();
    EXPECT_NE(log.find("physics.rayCast() requires at least 4 parameters (number, number, number, number)"),
              std::string::npos);
    EXPECT_NE(log.find("physics.queryRegion() requires 4 parameters (number, number, number, number)"),
              std::string::npos);

    // Stopped: the object answers nothing and does nothing, and goes quietly.
    Run("physics.stop()");
    // The Lua object outlives the simulation behind it: its methods stay callable, the particle
    // properties read as nil, and destroyParticles still returns a number.
    EXPECT_EQ(Run("ps:createParticle({}); ps:applyForce(1, 1); return ps.particleCount, ps.particleRadius, "
                  "ps:destroyParticles({ radius = 10 })"),
              "nil nil 0");
    EXPECT_NE(Run("local ok, message = pcall(physics.newParticleSystem, { filename = 'p.png' }); return message"),
              "");
    EXPECT_NE(TakeLog().find("physics.start() must be called before physics.newParticleSystem()"), std::string::npos);
    Run("ps:removeSelf(); ps = nil; collectgarbage()");
    Frames(40);
}

TEST_F(PhysicsParticles, GroupsShapesAndMethods) {
    Run("physics.setGravity(0, 0); ps = newSystem({ radius = 3 })");
    // The lattice spacing is 0.75 x 6 = 4.5 pixels, so a shape holds about its area / 20.25
    // particles. The triangle covers 1800 square pixels, about 89 particles, and the L-shaped
    // outline 2700, about 133. The ranges leave room for how the lattice meets the edges.
    const struct {
        const char* def;
        int minimum;
        int maximum;
    } cases[] = {
        // A 60 x 60 box on a 4.5 px lattice: about 13 x 13.
        {"{ x = 100, y = 100, halfWidth = 30, halfHeight = 30 }", 160, 200},
        // The smallest circle, 0.0625 m: a handful of particles at most.
        {"{ x = 100, y = 100, radius = 1 }", 1, 20},
        {"{ x = 100, y = 100, shape = { -30, -30, 30, -30, 0, 30 } }", 80, 100},
        {"{ x = 100, y = 100, outline = { 0, 0, 60, 0, 60, 60, 30, 60, 30, 30, 0, 30 } }", 110, 150},
        {"{ x = 100, y = 100, shape = { 0, 0, 1, 1, 2, 2 } }", 0, 0}, // no area
        {"{ x = 100, y = 100 }", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        const int count = std::stoi(Run(std::string("local before = ps.particleCount; ps:createGroup(") + c.def +
                                        "); return ps.particleCount - before"));
        EXPECT_GE(count, c.minimum);
        EXPECT_LE(count, c.maximum);
    }
    // The region covers the groups made above, and the count of 2 right afterwards shows that
    // destroyed particles leave at once, without waiting for a step. The two new ones therefore
    // hold indices 0 and 1.
    Run("ps:destroyParticles({ x = 0, y = 0, halfWidth = 1000, halfHeight = 1000 }); "
        "ps:createParticle({ x = 30, y = 30, color = { 0.5 } }); ps:createParticle({ x = 90, y = 30, color = { 1, 0, 0.5, 0.25 } })");
    const Vun::Particles::ParticleSystem* system = System("ps")->GetParticleSystem();
    ASSERT_EQ(system->GetParticleCount(), 2);
    // A missing alpha reads as opaque. The other values are fractions of 255 to the nearest whole
    // number: 127.5 gives 128 and 63.75 gives 64.
    EXPECT_EQ(system->GetColorBuffer()[0].r, 128);
    EXPECT_EQ(system->GetColorBuffer()[0].a, 255);
    EXPECT_EQ(system->GetColorBuffer()[1].b, 128);
    EXPECT_EQ(system->GetColorBuffer()[1].a, 64);

    // One metre to the right at 30 pixels per metre; the new positions come back.
    EXPECT_EQ(Run("local found = ps:queryRegion(0, 0, 60, 60, { deltaX = 30 }); return #found, found[1].x, found[1].y"),
              "1 60 30");
    EXPECT_EQ(Run("local found = ps:queryRegion(0, 0, 200, 200, { velocityX = 30, deltaVelocityY = 60 }); "
                  "return #found"),
              "2");
    EXPECT_FLOAT_EQ(system->GetVelocityBuffer()[1].x, 1.0f);
    EXPECT_FLOAT_EQ(system->GetVelocityBuffer()[1].y, 2.0f);
    EXPECT_EQ(Run("return ps:queryRegion(200, 200, 0, 0)"), "");

    // The first particle was moved to x = 60 above, so with radius 3 the ray enters it at 57,
    // where the normal points back along the ray. The second is entered at 87, which makes the
    // fractions 57 / 200 = 0.285 and 87 / 200 = 0.435.
    EXPECT_EQ(Run("local hits = ps:rayCast(0, 30, 200, 30, 'sorted'); return #hits, math.floor(hits[1].x + 0.5), hits[1].normalX, "
                  "hits[1].fraction < hits[2].fraction"),
              "2 57 -1 true");
    EXPECT_EQ(Run("return #ps:rayCast(200, 30, 0, 30), #ps:rayCast(0, 30, 200, 30, 'any'), "
                  "#ps:rayCast(0, 30, 200, 30, 'unsorted')"),
              "1 1 2");
    EXPECT_EQ(Run("return ps:rayCast(0, 300, 200, 300)"), "");

    Run("ps:applyLinearImpulse(0, 0); ps:applyForce(0, 0)");
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(PhysicsParticles, DrawsSquaresWhereTheObjectIs) {
    Run("physics.setGravity(0, 0); ps = newSystem({ radius = 9 }); "
        "ps:createParticle({ x = 60, y = 90, color = { 1, 0, 0, 0.5 } }); ps.x = 100");
    Frames(1);
    const Vun::Geometry* geometry = System("ps")->GetGeometry();
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->GetVerticesUsed(), 6u);
    ASSERT_GE(geometry->GetVerticesAllocated(), 6u * 256u);
    // Read before the later resize and not used after it, since growing the buffer may move the
    // vertices.
    const Vun::Geometry::Vertex* v = geometry->GetVertexData();
    // 18-pixel squares drawn 100 pixels right of where they are simulated.
    EXPECT_FLOAT_EQ(v[0].x, 160.0f - 9.0f);
    EXPECT_FLOAT_EQ(v[0].y, 90.0f + 9.0f);
    EXPECT_FLOAT_EQ(v[1].x, 160.0f + 9.0f);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[0].v, 1.0f);
    EXPECT_EQ(v[4].u, 1.0f);
    // Half transparent red on a premultiplied texture.
    EXPECT_EQ(v[0].rs, 128);
    EXPECT_EQ(v[0].gs, 0);
    EXPECT_EQ(v[0].as, 128);
    // Moving the object shifts the drawing and not the simulation: the particle stays at 60 / 30 =
    // 2 m.
    EXPECT_FLOAT_EQ(System("ps")->GetParticleSystem()->GetPositionBuffer()[0].x, 2.0f);

    // Growing past the first slots resizes the buffer and draws them all.
    Run("for i = 1, 300 do ps:createParticle({ x = i, y = 10 }) end");
    Frames(1);
    // The first particle and the 300 new ones make 301 squares of six vertices, 1806 in all, past
    // the 256 slots checked above.
    EXPECT_EQ(geometry->GetVerticesUsed(), 6u * 301u);
    EXPECT_GE(geometry->GetVerticesAllocated(), 6u * 301u);
}

TEST_F(PhysicsParticles, CollisionEventsAndRemovalInsideThem) {
    // The ground's top edge is at y = 390, so particles of radius 4 at y = 380 touch it after
    // falling about 6 pixels. Only the first carries the listener flag, so the second lands
    // without an event.
    Run("ground = display.newRect(160, 400, 320, 20); ground.name = 'ground'; physics.addBody(ground, 'static'); "
        "ps = newSystem({ radius = 4 }); "
        "ps:createParticle({ x = 100, y = 380, flags = 'fixtureContactListener', color = { 0, 1, 0 } }); "
        "ps:createParticle({ x = 200, y = 380 }); "
        "log = {} "
        "Runtime:addEventListener('particleCollision', function(e) "
        "  log[#log + 1] = table.concat({ e.phase, e.object.name, e.element, tostring(e.particleSystem == ps), "
        "    tostring(e.normalY), e.r, e.g, e.a, math.floor(e.x) }, ' ') end)");
    Frames(20);
    EXPECT_EQ(Run("return table.concat(log, '; ')"), "began ground 1 true -1 0 1 1 100");
    // Removed inside its own event: gone after the step, without a crash
    // and without further events.
    Run("log = {}; ps:createParticle({ x = 150, y = 380, flags = 'fixtureContactListener' }); "
        "function ps:particleCollision(e) self:removeSelf(); ps = nil; removed = true; return true end "
        "ps:addEventListener('particleCollision')");
    Frames(20);
    // The Runtime listener from above is still registered, so an empty log shows that the handled
    // event never went on to it.
    EXPECT_EQ(Run("return removed, #log"), "true 0");
    EXPECT_TRUE(World().GetParticleWorld()->GetSystems().empty());

    // Removed inside a body's collision, while the kit's world is locked:
    // also gone after the step. Listeners of particle collisions cannot
    // change bodies or systems either.
    Run("other = newSystem(); other:createParticle({ x = 10, y = 10 }); "
        "ball = display.newCircle(100, 300, 10); physics.addBody(ball, { radius = 10 }); "
        "function ball:collision(e) if other then other:removeSelf(); other = nil end end "
        "ball:addEventListener('collision'); "
        "late = newSystem(); late:createParticle({ x = 250, y = 380, flags = 'fixtureContactListener' }); "
        "function late:particleCollision(e) addOk = physics.addBody(display.newRect(0, 0, 5, 5)); "
        "stopOk = physics.stop(); late:createGroup({ radius = 20 }); count = late.particleCount end "
        "late:addEventListener('particleCollision')");
    // The ball's lower edge starts at y = 310 and has 80 pixels, about 2.7 m, to fall. That takes
    // roughly 0.74 s or 44 frames, so 60 frames include its collision; the particle lands much
    // sooner.
    Frames(60);
    // The refused calls return false and createGroup leaves the count at 1, while removing the
    // other system is put off rather than refused.
    EXPECT_EQ(Run("return other, addOk, stopOk, count"), "nil false false 1");
    EXPECT_EQ(World().GetParticleWorld()->GetSystems().size(), 1u);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("physics.addBody() cannot be called when the world is locked"), std::string::npos);
    EXPECT_NE(log.find("physics.stop() cannot be called when the world is locked"), std::string::npos);
    EXPECT_NE(log.find("createGroup() cannot be called when the world is locked"), std::string::npos);
}

} // namespace
