// N = 100, 1,000 and 5,000 dynamic boxes falling into a container, stepped
// through the runtime's physics world at 1/60 s: milliseconds per step, split
// into the kit's own step (its profile) and the engine's write-back of the
// bodies onto their display objects.
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"

#include "BenchPlatform.h"
#include "BenchRuntime.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <chrono>
#include <cstdio>
#include <memory>

namespace {


// A floor and two walls, then count boxes of 8 x 8 pixels stacked in rows of
// 30 above the floor, each row a little shifted so that the stack tumbles.
const char kGame[] = R"(
local physics = require("physics")
physics.start()
local container = display.newRect(160, 470, 320, 20)
physics.addBody(container, "static",
    { chain = { -155, -10, -155, -4000, 155, -4000, 155, -10 } },
    { box = { halfWidth = 160, halfHeight = 10 } })
for i = 0, benchCount - 1 do
    local row, column = math.floor(i / 30), i % 30
    local box = display.newRect(15 + column * 10 + (row % 2) * 3, 450 - row * 10, 8, 8)
    physics.addBody(box, { density = 1, friction = 0.4 })
end
)";

void FallingBoxes(benchmark::State& state) {
    Vun::HeadlessGLContext* context = KestroBench::CurrentContext(state);
    if (!context) {
        return;
    }
    Vun::VirtualClock clock(1000);
    clock.Install();
    KestroBench::Platform platform;
    {
        auto runtime = KestroBench::NewRuntime(platform, *context);
        lua_State* L = runtime->VMState();
        Vun::Display& display = runtime->GetDisplay();
        luaL_dostring(L, "return { width = 320, height = 480 }");
        display.Initialize(L, lua_gettop(L), 1);
        lua_settop(L, 0);

        Vun::PhysicsWorld& world = runtime->GetPhysicsWorld();
        world.SetFrameInterval(1.0f / 60.0f);
        lua_pushinteger(L, static_cast<lua_Integer>(state.range(0)));
        lua_setglobal(L, "benchCount");
        if (luaL_dostring(L, kGame) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }

        double total = 0.0;
        double kit = 0.0;
        double elapsed = 0.0;
        for (auto _ : state) {
            elapsed += 1000.0 / 60.0;
            const auto t0 = std::chrono::steady_clock::now();
            world.StepWorld(elapsed);
            const auto t1 = std::chrono::steady_clock::now();
            total += KestroBench::Milliseconds(t0, t1);
            kit += world.GetWorld()->GetProfile().step;
        }
        const double steps = static_cast<double>(state.iterations());
        if (steps > 0) {
            state.counters["step_ms"] = total / steps;
            state.counters["kit_ms"] = kit / steps;
            state.counters["sync_ms"] = (total - kit) / steps;
            state.counters["sync_share"] = total > 0.0 ? (total - kit) / total : 0.0;
        }
        runtime.reset();
    }
    clock.Uninstall();
}

BENCHMARK(FallingBoxes)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
