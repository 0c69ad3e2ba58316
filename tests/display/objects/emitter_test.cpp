// Particle emitters from Lua in a runtime drawing into the headless context:
// loading a parameter table (warnings, errors, limits), the mapping and state
// names, the simulation over virtual frame time, the position modes, the
// property table and the drawn particles.
#include "Vun_EmitterObject.h"
#include "Vun_Scene.h"

#include "lua_display_fixture.h"

#include <cmath>
#include <string>

namespace {

using KestroTest::Image;
using KestroTest::Pixel;

class Emitter : public LuaDisplayTest::Fixture<> {
protected:
    void SetUp() override {
        LuaDisplayTest::Fixture<>::SetUp();
        InitializeDisplay();
        WriteFile("particle.png", ImageFiles::PngBytes(ImageFiles::Picture(4, 4, 0xFFFFFFFFu)));
        // The first frame measures no frame time.
        Frame();
    }

    // A Lua table expression of emitter parameters: a still, white, opaque
    // particle of size 10 by default, with extra fields appended.
    static std::string Params(const std::string& extra = "") {
        return "{ textureFileName = 'particle.png', maxParticles = 30, particleLifespan = 1,"
               " startParticleSize = 10, finishParticleSize = 10,"
               " startColorRed = 1, startColorGreen = 1, startColorBlue = 1, startColorAlpha = 1,"
               " finishColorRed = 1, finishColorGreen = 1, finishColorBlue = 1, finishColorAlpha = 1,"
               " blendFuncSource = 1, blendFuncDestination = 771, duration = -1" +
               (extra.empty() ? std::string() : ", " + extra) + " }";
    }

    // Makes the global `e` and returns its native object (null when refused).
    // place runs after, with `e` set.
    Vun::EmitterObject* Make(const std::string& extra = "", const std::string& place = "e.x, e.y = 32, 32") {
        const std::string message = Exec("e = display.newEmitter(" + Params(extra) + "); " + place);
        EXPECT_EQ(message, "");
        return dynamic_cast<Vun::EmitterObject*>(Object("e"));
    }

    // One direct simulation step of dt seconds.
    // For one long-lived particle: born at the first step.
    static constexpr const char* kSoon = "; e.emissionRateInParticlesPerSeconds = 100";

    static void Step(Vun::EmitterObject& emitter, float dt) {
        emitter.QueueUpdate();
        emitter.Simulate(dt);
    }

    // The centre of particle i's quad in content space.
    static Vun::Vertex2 QuadCentre(const Vun::EmitterObject& emitter, int i) {
        const Vun::Geometry::Vertex* v = emitter.GetGeometry()->GetVertexData() + 6 * i;
        // Vertices 0 and 1 are opposite corners.
        return Vun::Vertex2{0.5f * (v[0].x + v[1].x), 0.5f * (v[0].y + v[1].y)};
    }
};

TEST_F(Emitter, LoadingWarnsAboutAndMendsBadCounts) {
    struct Case {
        const char* extra;
        const char* logged;
        const char* maxParticles;
        const char* lifespan;
    };
    const Case cases[] = {
        {"maxParticles = 0",
         "Invalid Particle Designer file - \"maxParticles\" MUST be non-zero. We'll set this to 1 for now. Please adjust this value in "
         "Particle Designer and re-export the effect",
         "1", "1.00"},
        {"particleLifespan = 0",
         "Invalid Particle Designer file - \"particleLifespan\" MUST be non-zero. We'll set this to 0.05 for now. "
         "Please adjust this value in Particle Designer and re-export the effect",
         "30", "0.05"},
        // A negative count must not reach the allocation; a huge one is capped.
        {"maxParticles = -5", "\"maxParticles\" MUST be non-zero", "1", "1.00"},
        {"maxParticles = 1e12", "\"maxParticles\" (2147483647) is too large. Using 65536 instead", "65536", "1.00"},
    };
    for (const Case& c : cases) {
        fLog.lines.clear();
        ASSERT_NE(Make(c.extra), nullptr) << c.extra;
        EXPECT_TRUE(fLog.Contains("WARNING: [string ")) << c.extra << ": " << fLog.All();
        EXPECT_TRUE(fLog.Contains(c.logged)) << c.extra << ": " << fLog.All();
        EXPECT_EQ(Eval("e.maxParticles"), c.maxParticles) << c.extra;
        EXPECT_EQ(Run("return string.format('%.2f', e.particleLifespan)"), c.lifespan) << c.extra;
        Exec("e:removeSelf(); e = nil");
    }
}

TEST_F(Emitter, RefusedTablesRaiseAndLeaveNothingBehind) {
    Vun::Scene& scene = fRuntime->GetDisplay().GetScene();
    struct Case {
        const char* arguments;
        const char* raised;
        const char* logged;
    };
    const Case cases[] = {
        {"{ maxParticles = 4 }", "ERROR: invalid EmitterObject",
         "\"]:1: emitter initialization: textureFileName hasn't been specified"},
        {"{ textureFileName = '' }", "ERROR: invalid EmitterObject", "textureFileName hasn't been specified"},
        {"{ textureFileName = 'missing.png' }", "ERROR: invalid EmitterObject",
         "emitter initialization: can't find texture name: missing.png"},
        {"'particle.png'", "bad argument #1 to 'newEmitter' (table expected, got string)", nullptr},
    };
    for (const Case& c : cases) {
        fLog.lines.clear();
        const std::string result = Run(std::string("return display.newEmitter(") + c.arguments + ")");
        EXPECT_NE(result.find(c.raised), std::string::npos) << c.arguments << ": " << result;
        if (c.logged) {
            EXPECT_TRUE(fLog.Contains("ERROR: [string ")) << c.arguments << ": " << fLog.All();
            EXPECT_TRUE(fLog.Contains(c.logged)) << c.arguments << ": " << fLog.All();
        }
        EXPECT_EQ(scene.GetUpdatableCount(), 0u) << c.arguments;
    }
    EXPECT_EQ(Eval("display.getCurrentStage().numChildren"), "0");
}

TEST_F(Emitter, MappingNamesAndDefaults) {
    using Vun::EmitterObject;
    const char* const names[] = {"legacy", "rescale", "rescaleX", "rescaleY", "rescaleMin", "rescaleMax",
                                 "rescaleMean"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(EmitterObject::MappingForName(names[i], -1), i) << names[i];
    }
    EXPECT_EQ(EmitterObject::MappingForName("Rescale", 9), 9); // case-sensitive
    EXPECT_EQ(EmitterObject::MappingForName(nullptr, 9), 9);
    EXPECT_STREQ(EmitterObject::DefaultMappingName(), "legacy");

    struct Case {
        const char* extra;
        int32_t mapping;
    };
    const Case cases[] = {
        {"emitterMapping = 'rescaleY'", EmitterObject::kRescaleY},
        {"emitterMapping = 'unknown'", EmitterObject::kRescale},
        {"emitterMapping = true", EmitterObject::kRescale},
        {"emitterMapping = false", EmitterObject::kRescaleMax}, // the display default set below
        {"", EmitterObject::kRescaleMax},
    };
    Exec("display.setDefault('emitterMapping', 'rescaleMax')");
    for (const Case& c : cases) {
        EmitterObject* emitter = Make(c.extra);
        ASSERT_NE(emitter, nullptr) << c.extra;
        EXPECT_EQ(emitter->GetMapping(), c.mapping) << c.extra;
        Exec("e:removeSelf()");
    }
}

TEST_F(Emitter, EmissionFollowsTheRateUpToTheLimit) {
    // Rate 30 per second (30 particles over a 1 s lifespan).
    Vun::EmitterObject* emitter = Make();
    ASSERT_NE(emitter, nullptr);
    Step(*emitter, 0.11f);
    EXPECT_EQ(emitter->GetParticleCount(), 3);
    EXPECT_NEAR(emitter->GetEmitCounter(), 0.01f, 1e-4f);
    Exec("e:removeSelf()");

    emitter = Make();
    Step(*emitter, 0.1f); // the counter ends equal to the period: no third
    EXPECT_EQ(emitter->GetParticleCount(), 2);
    // With exact binary fractions: a counter equal to the period waits.
    Vun::EmitterObject* exact = Make("maxParticles = 4"); // 4 per second
    Step(*exact, 0.5f);
    EXPECT_EQ(exact->GetParticleCount(), 1);
    EXPECT_EQ(exact->GetEmitCounter(), 0.25f);
    Step(*exact, 0.25f);
    EXPECT_EQ(exact->GetParticleCount(), 2);
    Exec("e:removeSelf(); e = nil");
    // A step of 3 s counts as 1/30 s.
    Step(*emitter, 3.0f);
    EXPECT_NEAR(emitter->GetElapsed(), 0.1f + 1.0f / 30.0f, 1e-5f);

    // Ten over two seconds: the count grows at 5 per second and stops at 10.
    emitter = Make("maxParticles = 10, particleLifespan = 2", "e.particleLifespan = 100");
    for (int i = 0; i < 10; ++i) {
        Step(*emitter, 0.1f);
    }
    EXPECT_NEAR(emitter->GetParticleCount(), 5, 1);
    for (int i = 0; i < 20; ++i) {
        Step(*emitter, 0.1f);
        EXPECT_LE(emitter->GetParticleCount(), 10);
    }
    EXPECT_EQ(emitter->GetParticleCount(), 10);
    EXPECT_EQ(emitter->GetGeometry()->GetVerticesUsed(), 60u);
}

TEST_F(Emitter, ParticlesDieAfterTheirLifespanAndDurationStops) {
    Vun::EmitterObject* emitter = Make("duration = 2");
    for (int i = 0; i < 5; ++i) {
        Step(*emitter, 0.1f);
    }
    EXPECT_GT(emitter->GetParticleCount(), 10);
    EXPECT_STREQ(emitter->GetStateName(), "playing");
    for (int i = 0; i < 16; ++i) {
        Step(*emitter, 0.1f);
    }
    EXPECT_STREQ(emitter->GetStateName(), "stopped");
    EXPECT_GT(emitter->GetParticleCount(), 0);
    // No new particles; the last ones run out within their lifespan.
    for (int i = 0; i < 11; ++i) {
        Step(*emitter, 0.1f);
    }
    EXPECT_EQ(emitter->GetParticleCount(), 0);
    EXPECT_EQ(emitter->GetGeometry()->GetVerticesUsed(), 0u);

    // "duration" -1 never stops.
    Exec("e:removeSelf()");
    emitter = Make();
    for (int i = 0; i < 50; ++i) {
        Step(*emitter, 0.1f);
    }
    EXPECT_STREQ(emitter->GetStateName(), "playing");
}

TEST_F(Emitter, StartStopPauseFromLua) {
    Vun::EmitterObject* emitter = Make();
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(Eval("e.state"), "playing");
    Step(*emitter, 0.2f);
    const int count = emitter->GetParticleCount();
    ASSERT_GT(count, 0);

    // Paused: particles freeze where they are.
    Exec("e:pause()");
    EXPECT_EQ(Eval("e.state"), "paused");
    const float ttl = emitter->GetParticles()[0].fTimeToLive;
    Step(*emitter, 0.2f);
    EXPECT_EQ(emitter->GetParticleCount(), count);
    EXPECT_EQ(emitter->GetParticles()[0].fTimeToLive, ttl);
    // Resumed: they go on.
    Exec("e:start()");
    EXPECT_EQ(Eval("e.state"), "playing");
    Step(*emitter, 0.1f);
    EXPECT_GT(emitter->GetParticleCount(), count);
    EXPECT_LT(emitter->GetParticles()[0].fTimeToLive, ttl);

    // Stopped, then started: every old particle goes at the next update.
    Exec("e:stop()");
    EXPECT_EQ(Eval("e.state"), "stopped");
    Step(*emitter, 0.01f);
    ASSERT_GT(emitter->GetParticleCount(), 0);
    Exec("e:start()");
    Step(*emitter, 0.01f);
    EXPECT_EQ(emitter->GetParticleCount(), 0);
}

TEST_F(Emitter, GravityAndRadialMotion) {
    // One particle, no speed: it falls under gravity (100 units/s^2).
    Vun::EmitterObject* emitter = Make("maxParticles = 1, particleLifespan = 10, gravityy = 100", std::string("e.x, e.y = 32, 32") + kSoon);
    Step(*emitter, 0.1f); // born
    ASSERT_EQ(emitter->GetParticleCount(), 1);
    const float y0 = emitter->GetParticles()[0].fY;
    for (int i = 0; i < 10; ++i) {
        Step(*emitter, 0.1f);
    }
    // Velocity first, then position: the birth step reached 10 units/s, so
    // the ten steps add 0.1 * (20 + 30 + ... + 110) = 65.
    EXPECT_NEAR(emitter->GetParticles()[0].fY - y0, 65.0f, 0.5f);
    EXPECT_NEAR(emitter->GetParticles()[0].fX, 0.0f, 1e-4f);
    Exec("e:removeSelf()");

    // Radial: the particle keeps its distance from the emitter and turns.
    emitter = Make("maxParticles = 1, particleLifespan = 10, emitterType = 1, maxRadius = 20, minRadius = 20,"
                   " rotatePerSecond = 90",
                   std::string("e.x, e.y = 32, 32") + kSoon);
    Step(*emitter, 0.1f);
    for (int i = 0; i < 10; ++i) {
        Step(*emitter, 0.1f);
        const Vun::EmitterObject::Particle& p = emitter->GetParticles()[0];
        EXPECT_NEAR(std::sqrt(p.fX * p.fX + p.fY * p.fY), 20.0f, 1e-3f);
    }
    // 90 degrees per second over the 11 updates of 0.1 s (the birth step
    // included).
    EXPECT_NEAR(emitter->GetParticles()[0].fAngle, 1.1f * 3.14159265f / 2.0f, 1e-3f);
}

TEST_F(Emitter, PositionModesOverFrames) {
    // absolutePosition false: particles stay where they were born.
    Vun::EmitterObject* still = Make("maxParticles = 1, particleLifespan = 10", std::string("e.x, e.y = 10, 10") + kSoon);
    Exec("still = e");
    // absolutePosition true: particles follow the emitter.
    Vun::EmitterObject* follow = Make("maxParticles = 1, particleLifespan = 10, absolutePosition = true",
                                      std::string("e.x, e.y = 10, 10") + kSoon);
    Exec("follow = e");
    for (int i = 0; i < 3; ++i) {
        Frame(100.0);
    }
    ASSERT_EQ(still->GetParticleCount(), 1);
    ASSERT_EQ(follow->GetParticleCount(), 1);
    EXPECT_NEAR(QuadCentre(*still, 0).x, 10.0f, 1e-3f);
    EXPECT_NEAR(QuadCentre(*follow, 0).x, 10.0f, 1e-3f);

    Exec("still.x = 40; follow.x = 40");
    Frame(100.0);
    EXPECT_NEAR(QuadCentre(*still, 0).x, 10.0f, 1e-3f);
    EXPECT_NEAR(QuadCentre(*follow, 0).x, 40.0f, 1e-3f);
}

TEST_F(Emitter, GroupPositionMode) {
    Exec("outer = display.newGroup(); inner = display.newGroup(); outer:insert(inner); other = display.newGroup()");
    Vun::EmitterObject* emitter = Make("maxParticles = 1, particleLifespan = 10", std::string("inner:insert(e)") + kSoon);
    ASSERT_NE(emitter, nullptr);

    // An ancestor is kept and read back.
    Exec("e.absolutePosition = outer");
    EXPECT_EQ(Run("return e.absolutePosition == outer"), "true");
    EXPECT_EQ(fLog.All(), "");
    // Particles keep the group's frame: moving the group moves them.
    Frame(100.0);
    Frame(100.0);
    ASSERT_EQ(emitter->GetParticleCount(), 1);
    const float x = QuadCentre(*emitter, 0).x;
    Exec("outer.x = outer.x + 15; e.x = e.x - 30");
    Frame(100.0);
    EXPECT_NEAR(QuadCentre(*emitter, 0).x, x + 15.0f, 1e-3f);

    // A group that is no ancestor: warning, then absolute.
    Exec("e.absolutePosition = other");
    EXPECT_TRUE(fLog.Contains(
        "WARNING: if 'absolutePosition' of Emitter Object is set to group object, it has to be one of it's parents"))
        << fLog.All();
    EXPECT_EQ(emitter->GetPositionMode(), Vun::EmitterObject::kAbsolute);
    EXPECT_EQ(Eval("e.absolutePosition"), "false");

    // An ancestor the emitter later leaves falls back to absolute.
    Exec("e.absolutePosition = inner; other:insert(e)");
    Frame(100.0);
    EXPECT_EQ(emitter->GetPositionMode(), Vun::EmitterObject::kAbsolute);

    // The plain states: true keeps particles in place, false lets them follow.
    Exec("e.absolutePosition = true");
    EXPECT_EQ(emitter->GetPositionMode(), Vun::EmitterObject::kAbsolute);
    Exec("e.absolutePosition = false");
    EXPECT_EQ(emitter->GetPositionMode(), Vun::EmitterObject::kRelative);
    EXPECT_EQ(Eval("e.absolutePosition"), "false");
}

TEST_F(Emitter, PropertyTable) {
    ASSERT_NE(Make(), nullptr);
    // Every float parameter reads back what was written.
    const std::string floats =
        "{ 'gravityx', 'gravityy', 'startColorRed', 'startColorGreen', 'startColorBlue', 'startColorAlpha',"
        " 'startColorVarianceRed', 'startColorVarianceGreen', 'startColorVarianceBlue', 'startColorVarianceAlpha',"
        " 'finishColorRed', 'finishColorGreen', 'finishColorBlue', 'finishColorAlpha', 'finishColorVarianceRed',"
        " 'finishColorVarianceGreen', 'finishColorVarianceBlue', 'finishColorVarianceAlpha', 'startParticleSize',"
        " 'startParticleSizeVariance', 'finishParticleSize', 'finishParticleSizeVariance', 'maxRadius',"
        " 'maxRadiusVariance', 'minRadius', 'minRadiusVariance', 'rotatePerSecond', 'rotatePerSecondVariance',"
        " 'rotationStart', 'rotationStartVariance', 'rotationEnd', 'rotationEndVariance', 'speed', 'speedVariance',"
        " 'emissionRateInParticlesPerSeconds', 'radialAcceleration', 'radialAccelVariance', 'tangentialAcceleration',"
        " 'tangentialAccelVariance', 'sourcePositionVariancex', 'sourcePositionVariancey', 'angle', 'angleVariance',"
        " 'particleLifespan', 'particleLifespanVariance', 'duration' }";
    EXPECT_EQ(Run("local bad = {}; for i, k in ipairs(" + floats +
                  ") do e[k] = i + 0.5; if e[k] ~= i + 0.5 then bad[#bad + 1] = k end end"
                  "; return #bad, table.concat(bad, ',')"),
              "0 ");

    struct Case {
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"e.emissionRateInParticlesPerSeconds = 0; return e.emissionRateInParticlesPerSeconds == 2^-23", "true"},
        {"e.emissionRateInParticlesPerSeconds = -4; return e.emissionRateInParticlesPerSeconds == 2^-23", "true"},
        {"e.particleLifespan = 0; return string.format('%.3f', e.particleLifespan)", "0.050"},
        {"e.speed = 0 / 0; return e.speed", "0"},
        {"e.gravityx = 1 / 0; return e.gravityx", "0"},
        {"e.maxParticles = 5; return e.maxParticles", "30"},
        {"e.state = 'paused'; return e.state", "playing"},
        {"e.start = 1; return type(e.start), type(e.stop), type(e.pause)", "function function function"},
        {"return e.x, e.alpha, e.isVisible", "32 1 true"},
        {"return (e._properties:find('\"absolutePosition\"', 1, true) ~= nil)", "true"},
        {"return e.hasNoSuchKey", "nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.code), c.expected) << c.code;
    }
}

TEST_F(Emitter, DrawsParticlesWhereExpected) {
    const Pixel red{255, 0, 0, 255};
    const Pixel black{0, 0, 0, 255};
    // A red opaque particle of size 10 at the emitter (32, 32).
    const std::string red10 = "maxParticles = 1, particleLifespan = 10, startColorGreen = 0, startColorBlue = 0,"
                              " finishColorGreen = 0, finishColorBlue = 0";
    ASSERT_NE(Make(red10, std::string("e.x, e.y = 32, 32") + kSoon), nullptr);
    Frame(100.0);
    Image image = Frame(100.0);
    struct Probe {
        int x, y;
        bool inside;
    };
    const Probe plain[] = {{32, 32, true}, {28, 36, true}, {36, 28, true}, {25, 32, false}, {32, 39, false}};
    for (const Probe& p : plain) {
        EXPECT_TRUE(KestroTest::Near(image.At(p.x, p.y), p.inside ? red : black, 2))
            << p.x << "," << p.y << ": " << image.At(p.x, p.y);
    }
    // The object's alpha scales the particle's alpha and, for the decoded
    // (premultiplied) texture, its colour too.
    Vun::EmitterObject* emitter = dynamic_cast<Vun::EmitterObject*>(Object("e"));
    ASSERT_NE(emitter, nullptr);
    Exec("e.alpha = 0.5");
    image = Frame(100.0);
    const Vun::Geometry::Vertex& v = emitter->GetGeometry()->GetVertexData()[0];
    EXPECT_NEAR(v.as, 128, 1);
    EXPECT_NEAR(v.rs, 128, 1);
    EXPECT_EQ(v.gs, 0);
    EXPECT_TRUE(KestroTest::Near(image.At(32, 32), Pixel{128, 0, 0, 255}, 2)) << image.At(32, 32);
    Exec("e.isVisible = false");
    image = Frame(100.0);
    EXPECT_TRUE(KestroTest::Near(image.At(32, 32), black, 2)) << image.At(32, 32);
    Exec("e:removeSelf()");

    // An emitter scaled by 2: the legacy mapping keeps the particle's size
    // in content units, "rescale" scales it with the emitter.
    struct Case {
        const char* mapping;
        Probe probe;
    };
    const Case cases[] = {
        {"legacy", {36, 32, true}},  {"legacy", {39, 32, false}},
        {"rescale", {39, 32, true}}, {"rescale", {43, 32, false}},
    };
    for (const Case& c : cases) {
        Make(red10 + ", emitterMapping = '" + c.mapping + "'", std::string("e.x, e.y = 32, 32; e.xScale, e.yScale = 2, 2") + kSoon);
        Frame(100.0);
        image = Frame(100.0);
        const Pixel seen = image.At(c.probe.x, c.probe.y);
        EXPECT_TRUE(KestroTest::Near(seen, c.probe.inside ? red : black, 2))
            << c.mapping << " " << c.probe.x << "," << c.probe.y << ": " << seen;
        Exec("e:removeSelf()");
    }
}

} // namespace
