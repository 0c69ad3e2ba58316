// The changing-text game (bench/text) in a runtime drawing into the headless
// ES 2.0 context: 200 labels whose strings change every frame. CPU time per
// frame split into the Lua update ("enterFrame", which sets the strings), the
// display update (the labels' text laid out again, transforms and geometry),
// render recording, the swap (the labels' pixels rastered and uploaded to
// their textures) and GL replay (with a finish, and the scene's collection
// of released resources). The game runs as `kestro
// run` runs it (main chunk named "main.lua", 320 x 480), with the platform's
// fonts and text bitmaps.
//
// TextChurnFootprint makes 10 labels a frame, each drawn once and removed the
// next frame, for 20,000 frames, and reports the heap in use and the resident
// set after the first thousand frames and at the end: a long-running game
// keeps a flat footprint.
#include "Vun_AbsoluteTime.h"
#include "Vun_AppleTextImageBitmap.h"
#include "Vun_AppleUIFont.h"
#include "Vun_Display.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_LuaContext.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"

#include "BenchPlatform.h"
#include "BenchRuntime.h"
#include "Vun_GameBuilder.h"

#include <benchmark/benchmark.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The bench platform with the Linux platform's fonts and text bitmaps.
class TextPlatform : public KestroBench::Platform {
public:
    Vun::PlatformFont* CreateSystemFont(int kind, float size) const override {
        return new Vun::AppleUIFont(kind, size);
    }
    Vun::PlatformBitmap* CreateTextBitmap(const char* text, const Vun::PlatformFont& font, int width, int height,
                                          const char* alignment, float& baselineOffset) const override {
        return new Vun::AppleTextImageBitmap(text, font, alignment, baselineOffset, width, height,
                                             Vun::Renderer::GetMaxTextureSize());
    }
};

double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

double ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (2 != std::fscanf(file, "%ld %ld", &pages, &resident)) {
            resident = 0;
        }
        std::fclose(file);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// A runtime running the text game; the frame's stages in milliseconds.
class TextGame {
public:
    enum Stage { kLua, kLayout, kRecord, kSwap, kReplay, kStageCount };

    TextGame(benchmark::State& state, Vun::HeadlessGLContext& context, Vun::VirtualClock& clock)
        : fState(state), fClock(clock), fRuntime(KestroBench::NewRuntime(fPlatform, context)) {}
    ~TextGame() { fRuntime.reset(); }

    // Runs bench/text's config.lua and main.lua with count labels.
    bool Start(int count) {
        const std::string folder = KESTRO_BENCH_GAMES "/text/";
        if (!KestroBench::InitializeDisplay(fState, *fRuntime, folder)) {
            return false;
        }
        fRuntime->GetDisplay().GetRenderer()->SetStatisticsEnabled(true);
        std::string chunk, message;
        if (!Vun_CompileLuaFile((folder + "main.lua").c_str(), "@main.lua", false, &chunk, &message)) {
            fState.SkipWithError(message.c_str());
            return false;
        }
        lua_State* L = fRuntime->VMState();
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "@main.lua") != 0) {
            fState.SkipWithError(lua_tostring(L, -1));
            return false;
        }
        // The launch arguments: { args = { count } }.
        lua_createtable(L, 0, 1);
        lua_createtable(L, 1, 0);
        lua_pushstring(L, std::to_string(count).c_str());
        lua_rawseti(L, -2, 1);
        lua_setfield(L, -2, "args");
        if (lua_pcall(L, 1, 0, 0) != 0) {
            fState.SkipWithError(lua_tostring(L, -1));
            return false;
        }
        return true;
    }

    bool Run(const char* code) {
        lua_State* L = fRuntime->VMState();
        if (luaL_dostring(L, code) != 0) {
            fState.SkipWithError(lua_tostring(L, -1));
            return false;
        }
        return true;
    }

    void Frame() {
        Vun::Display& display = fRuntime->GetDisplay();
        Vun::Renderer& renderer = *display.GetRenderer();
        Vun::StageObject& stage = *display.GetStage();
        fClock.AdvanceMilliseconds(16.0);
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        display.Update();
        const auto t1 = Clock::now();
        KestroBench::PrepareFrame(display, renderer, stage);
        const auto t2 = Clock::now();
        KestroBench::DrawFrame(renderer, stage);
        const auto t3 = Clock::now();
        renderer.Swap();
        const auto t4 = Clock::now();
        renderer.Render();
        Vun::GL().Finish();
        // Released textures and Lua's dead objects go as the scene's own
        // frame lets them go.
        display.GetScene().Collect();
        const auto t5 = Clock::now();
        fStages[kLua] += KestroBench::Milliseconds(t0, t1);
        fStages[kLayout] += KestroBench::Milliseconds(t1, t2);
        fStages[kRecord] += KestroBench::Milliseconds(t2, t3);
        fStages[kSwap] += KestroBench::Milliseconds(t3, t4);
        fStages[kReplay] += KestroBench::Milliseconds(t4, t5);
        fDraws += renderer.GetFrameStatistics().fDrawCallCount;
    }

    void ResetStages() {
        for (double& stage : fStages) {
            stage = 0.0;
        }
        fDraws = 0.0;
    }
    double GetDraws() const { return fDraws; }
    double GetStage(Stage stage) const { return fStages[stage]; }
    lua_State* L() const { return fRuntime->VMState(); }

private:
    benchmark::State& fState;
    Vun::VirtualClock& fClock;
    TextPlatform fPlatform;
    std::unique_ptr<Vun::Runtime> fRuntime;
    double fStages[kStageCount] = {};
    double fDraws = 0.0;
};

void ChangeTextLabels(benchmark::State& state) {
    Vun::HeadlessGLContext* context = KestroBench::CurrentContext(state);
    if (!context) {
        return;
    }
    Vun::VirtualClock clock(1000);
    clock.Install();
    {
        TextGame game(state, *context, clock);
        if (!game.Start(static_cast<int>(state.range(0)))) {
            return;
        }
        // The fonts, the shaders and the driver warm up first.
        for (int i = 0; i < 30; ++i) {
            game.Frame();
        }
        game.ResetStages();
        for (auto _ : state) {
            game.Frame();
        }
        const double frames = static_cast<double>(state.iterations());
        if (frames > 0) {
            state.counters["lua_ms"] = game.GetStage(TextGame::kLua) / frames;
            state.counters["layout_ms"] = game.GetStage(TextGame::kLayout) / frames;
            state.counters["record_ms"] = game.GetStage(TextGame::kRecord) / frames;
            state.counters["swap_ms"] = game.GetStage(TextGame::kSwap) / frames;
            state.counters["replay_ms"] = game.GetStage(TextGame::kReplay) / frames;
            state.counters["draws"] = game.GetDraws() / frames;
        }
    }
    clock.Uninstall();
}

BENCHMARK(ChangeTextLabels)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void TextChurnFootprint(benchmark::State& state) {
    Vun::HeadlessGLContext* context = KestroBench::CurrentContext(state);
    if (!context) {
        return;
    }
    const int frames = static_cast<int>(state.range(0));
    Vun::VirtualClock clock(1000);
    clock.Install();
    {
        TextGame game(state, *context, clock);
        // No labels of its own: the churn below makes and removes them.
        if (!game.Start(0)) {
            return;
        }
        const char* churn = R"(
            local frame, labels = 0, {}
            Runtime:addEventListener("enterFrame", function()
                frame = frame + 1
                for i = 1, 10 do
                    if labels[i] then labels[i]:removeSelf() end
                    labels[i] = display.newText(tostring(frame * 10 + i), (i - 1) * 30, 200,
                        native.systemFont, 12 + i % 3)
                end
            end))";
        if (!game.Run(churn)) {
            return;
        }
        double heapEarly = 0.0;
        double rssEarly = 0.0;
        for (auto _ : state) {
            for (int i = 0; i < frames; ++i) {
                game.Frame();
                if (i == 999) {
                    lua_gc(game.L(), LUA_GCCOLLECT, 0);
                    heapEarly = HeapInUse();
                    rssEarly = ResidentBytes();
                }
            }
        }
        lua_gc(game.L(), LUA_GCCOLLECT, 0);
        state.counters["heap_mb_at_1000"] = heapEarly / 1e6;
        state.counters["heap_mb_at_end"] = HeapInUse() / 1e6;
        state.counters["rss_mb_at_1000"] = rssEarly / 1e6;
        state.counters["rss_mb_at_end"] = ResidentBytes() / 1e6;
    }
    clock.Uninstall();
}

BENCHMARK(TextChurnFootprint)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
