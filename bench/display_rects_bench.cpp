// The moving-rectangles game (bench/rects) in a runtime drawing into the
// headless ES 2.0 context at N = 1,000, 10,000 and 50,000: CPU time per frame
// split into the Lua update ("enterFrame"), the display update (transforms
// and geometry of the stage), render recording and GL replay (with a
// finish), and the draw calls per frame; create_ms is the game's main chunk
// making the N rectangles, once. The game runs as `kestro run` runs
// it: its main chunk compiled as the game builder compiles it (named
// "main.lua", with line information), the rectangle count given as the
// launch arguments' first value, the screen 320 x 480. bytes_per_rect is the
// heap the rectangles hold after their first two frames (engine, Lua and
// driver).
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"
#include "Vun_String.h"

#include "BenchPlatform.h"
#include "BenchRuntime.h"
#include "Vun_GameBuilder.h"

#include <benchmark/benchmark.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace
{


// Bytes the process's heap hands out now, in every arena and mapping.
double HeapInUse()
{
	const struct mallinfo2 info = mallinfo2();
	return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

void MoveRectangles(benchmark::State& state)
{
	Vun::HeadlessGLContext* context = KestroBench::CurrentContext(state);
	if (!context)
	{
		return;
	}

	Vun::VirtualClock clock(1000);
	clock.Install();
	KestroBench::Platform platform;
	{
		auto runtime = KestroBench::NewRuntime(platform, *context);
		lua_State* L = runtime->VMState();
		Vun::Display& display = runtime->GetDisplay();
		const std::string folder = KESTRO_BENCH_GAMES "/rects/";
		if (!KestroBench::InitializeDisplay(state, *runtime, folder))
		{
			return;
		}

		Vun::Renderer& renderer = *display.GetRenderer();
		renderer.SetStatisticsEnabled(true);
		Vun::StageObject& stage = *display.GetStage();

		// One frame; adds the milliseconds of each stage to stages.
		const auto frame = [&](double stages[4])
		{
			clock.AdvanceMilliseconds(16.0);
			using Clock = std::chrono::steady_clock;
			const auto t0 = Clock::now();
			display.Update(); // "enterFrame": the game moves every rectangle
			const auto t1 = Clock::now();

			// The scene's frame, step by step.
			KestroBench::PrepareFrame(display, renderer, stage);
			const auto t2 = Clock::now();

			KestroBench::DrawFrame(renderer, stage);
			const auto t3 = Clock::now();

			KestroBench::ReplayFrame(renderer);
			const auto t4 = Clock::now();

			stages[0] += KestroBench::Milliseconds(t0, t1);
			stages[1] += KestroBench::Milliseconds(t1, t2);
			stages[2] += KestroBench::Milliseconds(t2, t3);
			stages[3] += KestroBench::Milliseconds(t3, t4);
		};

		std::string chunk, message;
		if (!Vun_CompileLuaFile((folder + "main.lua").c_str(), "@main.lua", false, &chunk, &message))
		{
			state.SkipWithError(message.c_str());
			return;
		}
		// A frame with one rectangle first: the shaders, the batch pool and
		// the driver's own start-up are not the rectangles' memory.
		double stages[4] = {0.0, 0.0, 0.0, 0.0};
		const char* const warmUp[2] = {
			"benchWarmUp = display.newRect(0, 0, 6, 6) benchWarmUp:setFillColor(0.3, 0.7, 1)",
			"benchWarmUp:removeSelf() benchWarmUp = nil"};
		for (const char* step : warmUp)
		{
			if (luaL_dostring(L, step) != 0)
			{
				state.SkipWithError(lua_tostring(L, -1));
				return;
			}
			frame(stages);
		}
		lua_gc(L, LUA_GCCOLLECT, 0);
		const double heapBefore = HeapInUse();
		if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "@main.lua") != 0)
		{
			state.SkipWithError(lua_tostring(L, -1));
			return;
		}
		// The launch arguments: { args = { N } }.
		lua_createtable(L, 0, 1);
		lua_createtable(L, 1, 0);
		lua_pushstring(L, std::to_string(state.range(0)).c_str());
		lua_rawseti(L, -2, 1);
		lua_setfield(L, -2, "args");
		const auto created0 = std::chrono::steady_clock::now();
		if (lua_pcall(L, 1, 0, 0) != 0)
		{
			state.SkipWithError(lua_tostring(L, -1));
			return;
		}
		const double createMs = KestroBench::Milliseconds(created0, std::chrono::steady_clock::now());

		// The first two frames make what the rectangles keep from then on
		// (a renderer may alternate between two sets of batches).
		frame(stages);
		frame(stages);
		lua_gc(L, LUA_GCCOLLECT, 0);
		const double heapAfter = HeapInUse();

		stages[0] = stages[1] = stages[2] = stages[3] = 0.0;
		double drawCalls = 0.0;
		for (auto _ : state)
		{
			frame(stages);
			drawCalls += renderer.GetFrameStatistics().fDrawCallCount;
		}
		const double frames = static_cast<double>(state.iterations());
		if (frames > 0)
		{
			state.counters["lua_ms"] = stages[0] / frames;
			state.counters["update_ms"] = stages[1] / frames;
			state.counters["record_ms"] = stages[2] / frames;
			state.counters["replay_ms"] = stages[3] / frames;
			state.counters["draw_calls"] = drawCalls / frames;
			state.counters["create_ms"] = createMs;
			state.counters["bytes_per_rect"] = (heapAfter - heapBefore) / static_cast<double>(state.range(0));
		}
		runtime.reset();
	}
	clock.Uninstall();
}

BENCHMARK(MoveRectangles)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
