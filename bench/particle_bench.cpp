// N = 1,000, 5,000 and 20,000 water particles (radius 5 cm) in an open box
// of static walls, stepped at 1/60 s: milliseconds per step of the particle
// solve alone and of the whole step (particles, then the rigid-body world).
// The water is first let fall and land for two seconds, so the steps timed
// are those of a resting pool, where every particle has its full set of
// neighbours.
#include "Vun_ParticleSystem.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <chrono>
#include <memory>

namespace {

using namespace Vun::Particles;

constexpr float kStep = 1.0f / 60.0f;

double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void WaterInABox(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    b2World world(b2Vec2(0.0f, 9.8f));
    ParticleWorld particles(world);
    b2BodyDef def;
    b2Body* ground = world.CreateBody(&def);
    const float width = 12.0f;
    b2PolygonShape wall;
    wall.SetAsBox(width * 0.5f + 1.0f, 0.5f, b2Vec2(width * 0.5f, 0.5f), 0.0f);
    ground->CreateFixture(&wall, 0.0f);
    wall.SetAsBox(0.5f, 20.0f, b2Vec2(-0.5f, -19.0f), 0.0f);
    ground->CreateFixture(&wall, 0.0f);
    wall.SetAsBox(0.5f, 20.0f, b2Vec2(width + 0.5f, -19.0f), 0.0f);
    ground->CreateFixture(&wall, 0.0f);

    ParticleSystemDef systemDef;
    systemDef.radius = 0.05f;
    ParticleSystem* system = particles.CreateParticleSystem(systemDef);
    // A block 10 m wide on the particles' own lattice (0.75 diameters),
    // as many rows as count needs, above the floor.
    const float stride = 0.75f * 2.0f * systemDef.radius;
    const auto perRow = static_cast<int32_t>(10.0f / stride);
    ParticleDef particle;
    for (int32_t i = 0; i < count; ++i) {
        particle.position.Set(1.0f + stride * static_cast<float>(i % perRow),
                              -0.2f - stride * static_cast<float>(i / perRow));
        system->CreateParticle(particle);
    }

    for (int i = 0; i < 120; ++i) {
        particles.Solve(kStep);
        world.Step(kStep, 8, 3);
    }

    double solve = 0.0;
    double total = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        particles.Solve(kStep);
        const auto solved = std::chrono::steady_clock::now();
        world.Step(kStep, 8, 3);
        const auto done = std::chrono::steady_clock::now();
        solve += Milliseconds(start, solved);
        total += Milliseconds(start, done);
        ++steps;
    }
    state.counters["particles"] = static_cast<double>(system->GetParticleCount());
    state.counters["solve_ms"] = steps ? solve / static_cast<double>(steps) : 0.0;
    state.counters["step_ms"] = steps ? total / static_cast<double>(steps) : 0.0;
}

BENCHMARK(WaterInABox)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
