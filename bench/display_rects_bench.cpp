// The moving-rectangles game (bench/rects) in a runtime drawing into the
// headless ES 2.0 context at N = 1,000, 10,000 and 50,000: CPU time per frame
// split into the Lua update ("enterFrame"), the display update (transforms
// and geometry of the stage), render recording and GL replay (with a
// finish), and the draw calls per frame.
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_GLApi.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_HeadlessScreenSurface.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_Matrix.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"
#include "Vun_String.h"
#include "Vun_TextureFactory.h"

#include "BenchPlatform.h"

#include <benchmark/benchmark.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace
{


double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
	return std::chrono::duration<double, std::milli>(to - from).count();
}

void MoveRectangles(benchmark::State& state)
{
	const char* error = nullptr;
	Vun::HeadlessGLContext* context = Vun::HeadlessGLContext::Shared(320, 480, &error);
	if (!context || !context->MakeCurrent())
	{
		state.SkipWithError(error ? error : "no GL context");
		return;
	}

	Vun::VirtualClock clock(1000);
	clock.Install();
	KestroBench::Platform platform;
	{
		auto runtime = std::make_unique<Vun::Runtime>(platform);
		runtime->VMContext()->Initialize(platform, runtime.get());
		lua_State* L = runtime->VMState();
		Vun::Display& display = runtime->GetDisplay();
		display.SetSurface(new Vun::HeadlessScreenSurface(*context));

		const std::string folder = KESTRO_BENCH_GAMES "/rects/";
		if (luaL_dofile(L, (folder + "config.lua").c_str()) != 0)
		{
			state.SkipWithError(lua_tostring(L, -1));
			return;
		}
		lua_getglobal(L, "application");
		lua_getfield(L, -1, "content");
		display.Initialize(L, lua_gettop(L), 1);
		lua_settop(L, 0);

		lua_pushinteger(L, static_cast<lua_Integer>(state.range(0)));
		lua_setglobal(L, "benchCount");
		if (luaL_dofile(L, (folder + "main.lua").c_str()) != 0)
		{
			state.SkipWithError(lua_tostring(L, -1));
			return;
		}

		Vun::Renderer& renderer = *display.GetRenderer();
		renderer.SetStatisticsEnabled(true);
		Vun::StageObject& stage = *display.GetStage();
		const Vun::GLApi& gl = Vun::GL();

		double lua = 0.0, update = 0.0, record = 0.0, replay = 0.0, drawCalls = 0.0;
		for (auto _ : state)
		{
			clock.AdvanceMilliseconds(16.0);
			using Clock = std::chrono::steady_clock;
			const auto t0 = Clock::now();
			display.Update(); // "enterFrame": the game moves every rectangle
			const auto t1 = Clock::now();

			// The scene's frame, step by step.
			renderer.BeginFrame(0.016f, 0.016f, display.GetContentScaleX(), display.GetContentScaleY());
			display.GetTextureFactory().Preload(renderer);
			renderer.SetViewport(0, 0, display.DrawableWidth(), display.DrawableHeight());
			float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
			float projection[16];
			display.GetProjection(projection);
			renderer.SetFrustum(view, projection);
			renderer.Clear(0.0f, 0.0f, 0.0f, 1.0f);
			const Vun::Matrix identity;
			stage.UpdateTransform(identity);
			stage.Prepare(display);
			const auto t2 = Clock::now();

			stage.WillDraw(renderer);
			stage.Draw(renderer);
			stage.DidDraw(renderer);
			renderer.EndFrame();
			const auto t3 = Clock::now();

			renderer.Swap();
			renderer.Render();
			gl.Finish();
			const auto t4 = Clock::now();

			lua += Milliseconds(t0, t1);
			update += Milliseconds(t1, t2);
			record += Milliseconds(t2, t3);
			replay += Milliseconds(t3, t4);
			drawCalls += renderer.GetFrameStatistics().fDrawCallCount;
		}
		const double frames = static_cast<double>(state.iterations());
		if (frames > 0)
		{
			state.counters["lua_ms"] = lua / frames;
			state.counters["update_ms"] = update / frames;
			state.counters["record_ms"] = record / frames;
			state.counters["replay_ms"] = replay / frames;
			state.counters["draw_calls"] = drawCalls / frames;
		}
		runtime.reset();
	}
	clock.Uninstall();
}

BENCHMARK(MoveRectangles)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
