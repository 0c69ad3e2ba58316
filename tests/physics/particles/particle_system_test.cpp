// The particle layer on its own, over a bare rigid-body world: the grid, the
// fluid settling in a box, flags, lifetimes, destruction, queries, contact
// reports and destruction while locked.
#include "Vun_ParticleSystem.h"

#include <box2d/box2d.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vun::Particles;

constexpr float kStep = 1.0f / 60.0f;

// A world with gravity 9.8 down (+y) and an open box of static walls:
// inside x from 0 to 4 m, floor at y = 6 m.
class ParticleWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        fWorld = std::make_unique<b2World>(b2Vec2(0.0f, 9.8f));
        fParticles = std::make_unique<ParticleWorld>(*fWorld);
        b2BodyDef def;
        fGround = fWorld->CreateBody(&def);
        AddBox(fGround, 2.0f, 6.5f, 2.5f, 0.5f);  // floor
        AddBox(fGround, -0.5f, 3.0f, 0.5f, 4.0f); // left wall
        AddBox(fGround, 4.5f, 3.0f, 0.5f, 4.0f);  // right wall
    }

    void TearDown() override {
        fParticles.reset();
        fWorld.reset();
    }

    b2Fixture* AddBox(b2Body* body, float x, float y, float hx, float hy) {
        b2PolygonShape box;
        box.SetAsBox(hx, hy, b2Vec2(x, y), 0.0f);
        return body->CreateFixture(&box, 1.0f);
    }

    ParticleSystem* NewSystem(float radius = 0.05f) {
        ParticleSystemDef def;
        def.radius = radius;
        return fParticles->CreateParticleSystem(def);
    }

    void Steps(int count) {
        for (int i = 0; i < count; ++i) {
            fParticles->Solve(kStep);
            fWorld->Step(kStep, 8, 3);
            fParticles->DestroyPendingSystems();
        }
    }

    // Fills a rectangle with a water group.
    void Fill(ParticleSystem& system, float x, float y, float hx, float hy, uint32_t flags = 0) {
        b2PolygonShape shape;
        shape.SetAsBox(hx, hy);
        const b2Shape* shapes[] = {&shape};
        ParticleGroupDef def;
        def.flags = flags;
        def.position.Set(x, y);
        def.shapes = shapes;
        def.shapeCount = 1;
        system.CreateParticleGroup(def);
    }

    std::unique_ptr<b2World> fWorld;
    std::unique_ptr<ParticleWorld> fParticles;
    b2Body* fGround = nullptr;
};

TEST(ParticleGridTest, FindsTheSamePairsAsComparingAll) {
    const struct {
        const char* name;
        int count;
        float spread;
    } cases[] = {{"sparse", 200, 50.0f}, {"dense", 2000, 5.0f}, {"one cell", 30, 0.5f}, {"none", 0, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::srand(7);
        std::vector<b2Vec2> points;
        for (int i = 0; i < c.count; ++i) {
            points.emplace_back(c.spread * (std::rand() / float(RAND_MAX) - 0.5f),
                                c.spread * (std::rand() / float(RAND_MAX) - 0.5f));
        }
        size_t brute = 0;
        for (int i = 0; i < c.count; ++i) {
            for (int j = i + 1; j < c.count; ++j) {
                brute += (points[j] - points[i]).LengthSquared() < 1.0f ? 1 : 0;
            }
        }
        ParticleGrid grid;
        grid.Build(points.data(), c.count, 1.0f);
        size_t found = 0;
        bool right = true;
        grid.ForEachPair(1.0f, [&](int32_t i, int32_t j, const b2Vec2& d, float distance) {
            ++found;
            const b2Vec2 expected = points[j] - points[i];
            right = right && i != j && d.x == expected.x && d.y == expected.y &&
                    std::fabs(distance - expected.Length()) < 1e-5f;
        });
        EXPECT_EQ(found, brute);
        EXPECT_TRUE(right);
    }
}

TEST_F(ParticleWorldTest, WaterSettlesAtTheBottomOfTheBox) {
    ParticleSystem* system = NewSystem();
    Fill(*system, 2.0f, 2.0f, 1.0f, 1.0f);
    const int32_t count = system->GetParticleCount();
    ASSERT_GT(count, 500);
    Steps(360);
    ASSERT_EQ(system->GetParticleCount(), count);
    const b2Vec2* p = system->GetPositionBuffer();
    const b2Vec2* v = system->GetVelocityBuffer();
    float top = 100.0f;
    float fastest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(std::isfinite(p[i].x) && std::isfinite(p[i].y));
        // Inside the walls and above the floor, within a radius and a bit.
        EXPECT_GT(p[i].x, -0.01f);
        EXPECT_LT(p[i].x, 4.01f);
        EXPECT_LT(p[i].y, 6.01f);
        top = std::min(top, p[i].y);
        fastest = std::max(fastest, v[i].Length());
    }
    // 4 m^2 of water spread over a 4 m floor stands about 1 m deep (the
    // fluid packs a little tighter or looser than the lattice it started on).
    EXPECT_GT(top, 4.5f);
    EXPECT_LT(top, 5.5f);
    EXPECT_LT(fastest, 1.0f);
}

TEST_F(ParticleWorldTest, FlagsChangeHowParticlesMove) {
    ParticleSystem* system = NewSystem();
    ParticleDef def;
    def.position.Set(1.0f, 1.0f);
    def.flags = kWallParticle;
    const int32_t wall = system->CreateParticle(def);
    def.flags = kZombieParticle;
    def.position.Set(2.0f, 1.0f);
    system->CreateParticle(def);
    def.flags = kWaterParticle;
    def.position.Set(3.0f, 1.0f);
    def.lifetime = 0.5f;
    system->CreateParticle(def);
    ASSERT_EQ(system->GetParticleCount(), 3);
    Steps(1);
    // The zombie went at the step; the wall stays where it was put.
    ASSERT_EQ(system->GetParticleCount(), 2);
    Steps(20);
    EXPECT_EQ(system->GetPositionBuffer()[wall].y, 1.0f);
    EXPECT_GT(system->GetPositionBuffer()[1].y, 1.2f);
    Steps(20);
    // The half-second particle ran out of time.
    EXPECT_EQ(system->GetParticleCount(), 1);

    system->SetPaused(true);
    const b2Vec2 before = system->GetPositionBuffer()[0];
    system->SetParticleFlags(0, kWaterParticle);
    Steps(10);
    EXPECT_EQ(system->GetPositionBuffer()[0].y, before.y);
}

TEST_F(ParticleWorldTest, MaxCountMakesRoomOrRefuses) {
    ParticleSystemDef def;
    def.radius = 0.05f;
    def.maxCount = 2;
    ParticleSystem* system = fParticles->CreateParticleSystem(def);
    ParticleDef particle;
    for (int i = 0; i < 3; ++i) {
        particle.position.Set(static_cast<float>(i), 0.0f);
        EXPECT_GE(system->CreateParticle(particle), 0);
    }
    // The oldest (x = 0) made room.
    ASSERT_EQ(system->GetParticleCount(), 2);
    EXPECT_EQ(system->GetPositionBuffer()[0].x, 1.0f);
    system->SetDestructionByAge(false);
    EXPECT_EQ(system->CreateParticle(particle), kInvalidParticleIndex);
    particle.position.Set(NAN, 0.0f);
    system->SetMaxParticleCount(0);
    EXPECT_EQ(system->CreateParticle(particle), kInvalidParticleIndex);
}

TEST_F(ParticleWorldTest, GroupsDestructionAndQueries) {
    ParticleSystem* system = NewSystem(0.1f);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    const b2Shape* shapes[] = {&circle};
    ParticleGroupDef def;
    def.position.Set(2.0f, 2.0f);
    def.linearVelocity.Set(1.0f, 0.0f);
    def.groupFlags = kRigidParticleGroup;
    def.shapes = shapes;
    def.shapeCount = 1;
    def.color = ParticleColor{10, 20, 30, 255};
    const int32_t group = system->CreateParticleGroup(def);
    EXPECT_EQ(system->GetGroupFlags(group), kRigidParticleGroup);
    const int32_t count = system->GetParticleCount();
    // A 0.5 m circle on a 0.15 m lattice: about pi 0.25 / 0.0225 = 35.
    EXPECT_GT(count, 25);
    EXPECT_LT(count, 45);
    EXPECT_EQ(system->GetColorBuffer()[0].g, 20);
    EXPECT_EQ(system->GetVelocityBuffer()[0].x, 1.0f);

    // An empty group: no shape.
    ParticleGroupDef empty;
    system->CreateParticleGroup(empty);
    EXPECT_EQ(system->GetParticleCount(), count);

    struct Counter : ParticleQueryCallback {
        bool ReportParticle(const ParticleSystem&, int32_t) override { return ++found < limit; }
        int found = 0;
        int limit = 1000;
    } counter;
    b2AABB box;
    box.lowerBound.Set(2.0f, 0.0f);
    box.upperBound.Set(5.0f, 5.0f);
    system->QueryAABB(counter, box);
    const int right = counter.found;
    EXPECT_GT(right, count / 3);
    EXPECT_LT(right, count);

    struct Rays : ParticleRayCastCallback {
        float ReportParticle(const ParticleSystem&, int32_t, const b2Vec2& point, const b2Vec2& normal,
                             float fraction) override {
            hits.push_back(fraction);
            nearest = fraction < nearest ? fraction : nearest;
            lastNormalX = normal.x;
            lastX = point.x;
            return 1.0f;
        }
        std::vector<float> hits;
        float nearest = 2.0f;
        float lastNormalX = 0.0f;
        float lastX = 0.0f;
    } rays;
    system->RayCast(rays, b2Vec2(0.0f, 2.0f), b2Vec2(4.0f, 2.0f));
    ASSERT_FALSE(rays.hits.empty());
    // The leftmost particle of the row y = 2 sits at 2 - 0.45 = 1.55 m,
    // entered at 1.45 m.
    EXPECT_NEAR(rays.nearest * 4.0f, 1.45f, 0.08f);
    system->RayCast(rays, b2Vec2(1.0f, 1.0f), b2Vec2(1.0f, 1.0f)); // no length: nothing

    b2PolygonShape half;
    half.SetAsBox(2.0f, 4.0f, b2Vec2(4.0f, 2.0f), 0.0f);
    b2Transform xf;
    xf.SetIdentity();
    EXPECT_EQ(system->DestroyParticlesInShape(half, xf), right);
    EXPECT_EQ(system->GetParticleCount(), count - right);
    EXPECT_EQ(system->DestroyParticlesInShape(half, xf), 0);

    // A rigid group keeps its shape while it falls and lands.
    Steps(120);
    const b2Vec2* p = system->GetPositionBuffer();
    float spanX = 0.0f;
    for (int32_t i = 0; i < system->GetParticleCount(); ++i) {
        spanX = std::max(spanX, std::fabs(p[i].x - p[0].x));
    }
    EXPECT_LT(spanX, 0.55f);
}

class Recorder : public ParticleContactListener {
public:
    void BeginContact(ParticleSystem& system, const ParticleBodyContact& contact) override {
        ASSERT_TRUE(system.GetWorld().IsLocked());
        ASSERT_LT(contact.index, system.GetParticleCount());
        log += "began " + std::to_string(contact.index) + (contact.normal.y < -0.9f ? " up" : " ?") + "; ";
        if (destroyInListener) {
            system.GetWorld().DestroyParticleSystem(&system);
        }
    }
    void EndContact(b2Fixture& fixture, ParticleSystem& system, int32_t index) override {
        ASSERT_LT(index, system.GetParticleCount());
        log += "ended " + std::to_string(index) + (fixture.GetBody() ? "" : "?") + "; ";
    }
    std::string log;
    bool destroyInListener = false;
};

TEST_F(ParticleWorldTest, ContactReportsFollowTheirParticles) {
    Recorder recorder;
    fParticles->SetContactListener(&recorder);
    ParticleSystem* system = NewSystem();
    ParticleDef def;
    // Only flagged particles are reported.
    def.position.Set(1.0f, 5.9f);
    system->CreateParticle(def);
    def.flags = kFixtureContactListenerParticle;
    def.position.Set(2.0f, 5.9f);
    system->CreateParticle(def);
    def.position.Set(3.0f, 5.9f);
    system->CreateParticle(def);
    Steps(30);
    EXPECT_EQ(recorder.log, "began 1 up; began 2 up; ");
    recorder.log.clear();

    // Destroying particle 1 moves particle 2 to index 1: neither a report
    // for the destroyed one nor an end for the moved one.
    b2CircleShape dot;
    dot.m_radius = 0.2f;
    b2Transform xf(b2Vec2(2.0f, 5.95f), b2Rot(0.0f));
    EXPECT_EQ(system->DestroyParticlesInShape(dot, xf), 1);
    Steps(5);
    EXPECT_EQ(recorder.log, "");

    // Lifted away, the moved particle ends under its new index.
    system->GetPositionBuffer()[1].Set(3.0f, 2.0f);
    Steps(1);
    EXPECT_EQ(recorder.log, "ended 1; ");
    fParticles->SetContactListener(nullptr);
}

TEST_F(ParticleWorldTest, ASystemDestroyedInsideItsReportGoesAfterTheStep) {
    Recorder recorder;
    recorder.destroyInListener = true;
    fParticles->SetContactListener(&recorder);
    ParticleSystem* system = NewSystem();
    ParticleDef def;
    def.flags = kFixtureContactListenerParticle;
    for (int i = 0; i < 3; ++i) {
        def.position.Set(1.0f + i, 5.9f);
        system->CreateParticle(def);
    }
    bool pendingSeen = false;
    for (int i = 0; i < 30 && !fParticles->GetSystems().empty(); ++i) {
        fParticles->Solve(kStep);
        if (!fParticles->GetSystems().empty() && fParticles->GetSystems()[0]->IsDestroyPending()) {
            pendingSeen = true;
            // Nothing new while it waits.
            EXPECT_EQ(fParticles->GetSystems()[0]->CreateParticle(def), kInvalidParticleIndex);
        }
        fWorld->Step(kStep, 8, 3);
        fParticles->DestroyPendingSystems();
    }
    EXPECT_TRUE(pendingSeen);
    EXPECT_TRUE(fParticles->GetSystems().empty());
    // One report went out; the others were dropped with the system.
    EXPECT_EQ(recorder.log.find("began"), 0u);
    EXPECT_EQ(recorder.log.find(';'), recorder.log.size() - 2);
    fParticles->SetContactListener(nullptr);
}

TEST_F(ParticleWorldTest, ParticlesPushDynamicBodies) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(2.0f, 5.0f);
    def.gravityScale = 0.0f;
    b2Body* body = fWorld->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    body->CreateFixture(&box, 1.0f);
    body->SetAwake(true);
    ParticleSystem* system = NewSystem();
    ParticleDef particle;
    particle.velocity.Set(0.0f, 6.0f);
    // A heavy rain from above onto the box's top.
    system->SetDensity(50.0f);
    for (int i = 0; i < 20; ++i) {
        particle.position.Set(1.6f + 0.04f * i, 4.3f);
        system->CreateParticle(particle);
    }
    // The box, pushed down, soon lands on the floor: its fastest speed counts.
    float fastest = 0.0f;
    for (int i = 0; i < 3; ++i) {
        Steps(1);
        fastest = std::max(fastest, body->GetLinearVelocity().y);
    }
    EXPECT_GT(fastest, 1.0f);
    // The rain bounced off no faster than it came.
    EXPECT_LT(system->GetVelocityBuffer()[0].y, 6.0f);
    EXPECT_LT(system->GetPositionBuffer()[0].y, 4.5f);
}

// Water falling fast (a diameter a step) onto a floor of each kind of shape,
// far right of the box: a ring of small circles, a slab thinner than a
// step, a two-sided edge, an open chain and a chain loop (one-sided edges
// facing the water) all hold it; a chain facing away lets it through, as
// it lets rigid bodies through.
TEST_F(ParticleWorldTest, EveryKindOfFloorHoldsFallingWater) {
    constexpr float kFloor = 6.0f;
    constexpr float kHalf = 2.0f;
    const struct {
        const char* name;
        std::function<void(b2Body*, float)> build;
        bool holds;
    } cases[] = {
        {"circles",
         [](b2Body* body, float x) {
             for (float at = x - kHalf; at <= x + kHalf; at += 0.15f) {
                 b2CircleShape circle;
                 circle.m_radius = 0.1f;
                 circle.m_p.Set(at, kFloor + 0.1f);
                 body->CreateFixture(&circle, 0.0f);
             }
         },
         true},
        {"thin polygon",
         [](b2Body* body, float x) {
             b2PolygonShape slab;
             slab.SetAsBox(kHalf, 0.02f, b2Vec2(x, kFloor + 0.02f), 0.0f);
             body->CreateFixture(&slab, 0.0f);
         },
         true},
        {"edge",
         [](b2Body* body, float x) {
             b2EdgeShape edge;
             edge.SetTwoSided(b2Vec2(x - kHalf, kFloor), b2Vec2(x + kHalf, kFloor));
             body->CreateFixture(&edge, 0.0f);
         },
         true},
        {"open chain",
         [](b2Body* body, float x) {
             const b2Vec2 points[] = {{x - kHalf, kFloor - 1.0f}, {x - kHalf + 0.5f, kFloor}, {x, kFloor},
                                      {x + kHalf - 0.5f, kFloor}, {x + kHalf, kFloor - 1.0f}};
             b2ChainShape chain;
             chain.CreateChain(points, 5, b2Vec2(x - kHalf - 1.0f, kFloor - 1.0f),
                               b2Vec2(x + kHalf + 1.0f, kFloor - 1.0f));
             body->CreateFixture(&chain, 0.0f);
         },
         true},
        {"chain loop",
         [](b2Body* body, float x) {
             const b2Vec2 points[] = {{x - kHalf, kFloor}, {x, kFloor}, {x + kHalf, kFloor}, {x + kHalf, -2.0f},
                                      {x - kHalf, -2.0f}};
             b2ChainShape chain;
             chain.CreateLoop(points, 5);
             body->CreateFixture(&chain, 0.0f);
         },
         true},
        {"chain facing away",
         [](b2Body* body, float x) {
             const b2Vec2 points[] = {{x + kHalf, kFloor}, {x, kFloor}, {x - kHalf, kFloor}};
             b2ChainShape chain;
             chain.CreateChain(points, 3, b2Vec2(x + kHalf + 1.0f, kFloor), b2Vec2(x - kHalf - 1.0f, kFloor));
             body->CreateFixture(&chain, 0.0f);
         },
         false},
    };
    float x = 10.0f;
    std::vector<ParticleSystem*> systems;
    for (const auto& c : cases) {
        c.build(fGround, x);
        ParticleSystem* system = NewSystem();
        Fill(*system, x, 0.5f, 0.4f, 0.4f);
        systems.push_back(system);
        x += 10.0f;
    }
    Steps(90);
    for (size_t k = 0; k < systems.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const ParticleSystem& system = *systems[k];
        const b2Vec2* p = system.GetPositionBuffer();
        int32_t below = 0;
        for (int32_t i = 0; i < system.GetParticleCount(); ++i) {
            below += p[i].y > kFloor ? 1 : 0;
        }
        ASSERT_GT(system.GetParticleCount(), 50);
        if (cases[k].holds) {
            EXPECT_EQ(below, 0);
        } else {
            EXPECT_EQ(below, system.GetParticleCount());
        }
    }
}

} // namespace
