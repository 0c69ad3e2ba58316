// Frame time of 1,000 image rectangles at 320 x 480 in the headless ES 2.0
// context (bench/effect_rects), with no effect, with "filter.grayscale" (one
// pass) and with "filter.blurGaussian" (a graph of two offscreen passes per
// object): CPU time of recording and of the GL replay with a finish.
#include "Vun_AbsoluteTime.h"
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_Display.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"
#include "Vun_String.h"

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

// KESTRO_BENCH_GAMES has to expand to a string literal, since the compiler joins it to the folder
// name.
const char kFolder[] = KESTRO_BENCH_GAMES "/effect_rects";

// Files come from the benchmark game's folder, decoded by the Linux bitmaps.
class EffectBenchPlatform : public KestroBench::Platform {
public:
    // Both integer arguments are ignored, so a lookup of whatever kind ends up in the game's
    // folder. A null name gives the folder with a trailing slash.
    void PathForFile(const char* name, int, int, Vun::String& result) const override {
        result.Set((std::string(kFolder) + "/" + (name ? name : "")).c_str());
    }
    Vun::PlatformBitmap* CreateBitmap(const char* path, bool isMask) const override {
        // A null path gives a null bitmap. Otherwise the new bitmap goes to the caller, and this
        // class keeps no pointer to it.
        return path ? new Vun::AppleImageFileBitmap(path, isMask, Vun::LinuxBitmapLimits()) : nullptr;
    }
};

void DrawImageRects(benchmark::State& state, const char* effect) {
    Vun::HeadlessGLContext* context = KestroBench::CurrentContext(state);
    if (!context) {
        return;
    }
    // The loop moves this clock on by 16 ms a frame, so the game's time step does not depend on
    // how long a frame takes to draw.
    Vun::VirtualClock clock(1000);
    clock.Install();
    EffectBenchPlatform platform;
    {
        auto runtime = KestroBench::NewRuntime(platform, *context);
        lua_State* L = runtime->VMState();
        Vun::Display& display = runtime->GetDisplay();
        const std::string folder = std::string(kFolder) + "/";
        if (!KestroBench::InitializeDisplay(state, *runtime, folder)) {
            return;
        }

        // Both globals are set before main.lua runs, so that its top-level code can already read
        // them.
        lua_pushinteger(L, static_cast<lua_Integer>(state.range(0)));
        lua_setglobal(L, "benchCount");
        lua_pushstring(L, effect);
        lua_setglobal(L, "benchEffect");
        // On failure Lua leaves the error message on top of the stack, and that text becomes the
        // reason for skipping.
        if (luaL_dofile(L, (folder + "main.lua").c_str()) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }

        Vun::Renderer& renderer = *display.GetRenderer();
        renderer.SetStatisticsEnabled(true);
        Vun::StageObject& stage = *display.GetStage();
        double record = 0.0;
        double replay = 0.0;
        double drawCalls = 0.0;
        for (auto _ : state) {
            clock.AdvanceMilliseconds(16.0);
            using Clock = std::chrono::steady_clock;
            // The update comes before t0, so its cost is missing from record_ms and replay_ms but
            // is part of the time the benchmark library reports for the iteration.
            display.Update();
            const auto t0 = Clock::now();
            KestroBench::PrepareFrame(display, renderer, stage);
            KestroBench::DrawFrame(renderer, stage);
            const auto t1 = Clock::now();
            // The replay starts from the same t1 that ends the recording, so no time falls between
            // the two figures.
            KestroBench::ReplayFrame(renderer);
            const auto t2 = Clock::now();
            record += KestroBench::Milliseconds(t0, t1);
            replay += KestroBench::Milliseconds(t1, t2);
            drawCalls += renderer.GetFrameStatistics().fDrawCallCount;
        }
        const double frames = static_cast<double>(state.iterations());
        // Without a finished iteration the averages would divide by zero. With 250 frames and 500
        // ms of recording, record_ms is 2.
        if (frames > 0) {
            state.counters["record_ms"] = record / frames;
            state.counters["replay_ms"] = replay / frames;
            state.counters["draw_calls"] = drawCalls / frames;
        }
        // The runtime is destroyed while the platform and the clock it ran with still exist;
        // uninstalling the clock comes after.
        runtime.reset();
    }
    clock.Uninstall();
}

// The second argument just labels the benchmark, and the string after it is passed as effect.
// Arg(1000) arrives as state.range(0) and becomes benchCount.
BENCHMARK_CAPTURE(DrawImageRects, none, "none")->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(DrawImageRects, grayscale, "filter.grayscale")->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(DrawImageRects, blurGaussian, "filter.blurGaussian")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace
