// Frame time and display-object count of a table view of 100,000 rows
// scrolled for 600 frames at 320 x 480 in the headless ES 2.0 context
// (bench/tableview): rows are made as they come near the visible area and
// removed as they leave it, so both stay flat from the first frames to the
// last. Reports the first and the last 100 frames separately.
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_LuaContext.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"

#include "BenchPlatform.h"
#include "BenchRuntime.h"

#include <benchmark/benchmark.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <chrono>
#include <memory>
#include <string>

namespace {

const char kFolder[] = KESTRO_BENCH_GAMES "/tableview";
constexpr int kFrames = 600;
// Frames 0 to 99 form the first window and frames 500 to 599 the last.
constexpr int kWindow = 100;

// Calls the game's global function benchObjects and returns its number, or -1 if the call fails.
// Both paths pop the one value left by lua_pcall; as this runs every frame, a leftover would pile
// up on the Lua stack.
double CountObjects(lua_State* L) {
    lua_getglobal(L, "benchObjects");
    if (lua_pcall(L, 0, 1, 0) != 0) {
        lua_pop(L, 1);
        return -1.0;
    }
    const double count = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return count;
}

void ScrollTableView(benchmark::State& state) {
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
        const std::string folder = std::string(kFolder) + "/";
        if (!KestroBench::InitializeDisplay(state, *runtime, folder)) {
            return;
        }

        // The row count has to be in place before main.lua runs, so that its top-level code can
        // read it.
        lua_pushinteger(L, static_cast<lua_Integer>(state.range(0)));
        lua_setglobal(L, "benchCount");
        if (luaL_dofile(L, (folder + "main.lua").c_str()) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }

        Vun::Renderer& renderer = *display.GetRenderer();
        Vun::StageObject& stage = *display.GetStage();
        using Clock = std::chrono::steady_clock;
        // Counts the passes by hand, because the window tests below need the index of the current
        // frame.
        int frame = 0;
        double firstMs = 0.0, lastMs = 0.0;
        double firstObjects = 0.0, lastObjects = 0.0, maxObjects = 0.0;
        for (auto _ : state) {
            clock.AdvanceMilliseconds(16.0);
            const auto t0 = Clock::now();
            // The update runs after t0, so work the game does in it counts towards the frame time
            // along with preparing, drawing and replaying.
            display.Update();
            KestroBench::PrepareFrame(display, renderer, stage);
            KestroBench::DrawFrame(renderer, stage);
            KestroBench::ReplayFrame(renderer);
            const double ms = KestroBench::Milliseconds(t0, Clock::now());
            // The object count calls into Lua, so it is kept out of the benchmark's own time. The
            // value of ms is already taken and is not affected.
            state.PauseTiming();
            const double objects = CountObjects(L);
            state.ResumeTiming();
            // Frames 100 to 499 fall into neither window and count just towards max_objects.
            if (frame < kWindow) {
                firstMs += ms;
                firstObjects += objects;
            } else if (frame >= kFrames - kWindow) {
                lastMs += ms;
                lastObjects += objects;
            }
            if (objects > maxObjects) {
                maxObjects = objects;
            }
            ++frame;
        }
        // Dividing by kWindow works because the run is fixed at 600 frames, which fills both
        // windows: 100 frames adding up to 500 ms give 5 ms.
        state.counters["first100_ms"] = firstMs / kWindow;
        state.counters["last100_ms"] = lastMs / kWindow;
        state.counters["first100_objects"] = firstObjects / kWindow;
        state.counters["last100_objects"] = lastObjects / kWindow;
        state.counters["max_objects"] = maxObjects;
        // The runtime is destroyed here, ahead of the platform it was built with and of the
        // clock's removal.
        runtime.reset();
    }
    clock.Uninstall();
}

// The iteration count must stay equal to kFrames. Left to the library, it could end before frame
// 500 and leave the last window empty, or run past 600 and put more than 100 frames into it.
BENCHMARK(ScrollTableView)->Arg(100000)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

} // namespace
