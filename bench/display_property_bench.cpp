// Reading and assigning a display object's properties from Lua: one
// rectangle's "x" read and written in a Lua loop of 1,000 steps, the time per
// access reported as ns_per_access (the loop's own cost included).
#include "Vun_Display.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"

#include "BenchPlatform.h"
#include "BenchRuntime.h"

#include <benchmark/benchmark.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdio>
#include <memory>

namespace
{


constexpr int kAccessesPerCall = 1000;

// Runs the chunk (given the rectangle as its argument) once per iteration.
void RunPropertyLoop(benchmark::State& state, const char* loop)
{
	Vun::HeadlessGLContext* context = KestroBench::CurrentContext(state);
	if (!context)
	{
		return;
	}
	KestroBench::Platform platform;
	{
		auto runtime = KestroBench::NewRuntime(platform, *context);
		lua_State* L = runtime->VMState();
		Vun::Display& display = runtime->GetDisplay();
		lua_newtable(L);
		lua_pushinteger(L, 320);
		lua_setfield(L, -2, "width");
		lua_pushinteger(L, 480);
		lua_setfield(L, -2, "height");
		display.Initialize(L, lua_gettop(L), 1);
		lua_settop(L, 0);

		if (luaL_dostring(L, "return display.newRect(10, 10, 6, 6)") != 0 ||
		    luaL_loadstring(L, loop) != 0)
		{
			state.SkipWithError(lua_tostring(L, -1));
			return;
		}
		// Stack: the rectangle (1), the loop (2).
		for (auto _ : state)
		{
			lua_pushvalue(L, 2);
			lua_pushvalue(L, 1);
			lua_pushinteger(L, kAccessesPerCall);
			if (lua_pcall(L, 2, 1, 0) != 0)
			{
				state.SkipWithError(lua_tostring(L, -1));
				break;
			}
			benchmark::DoNotOptimize(lua_tonumber(L, -1));
			lua_pop(L, 1);
		}
		// Inverted rate of accesses per 1e9: nanoseconds per access.
		state.counters["ns_per_access"] = benchmark::Counter(
			static_cast<double>(kAccessesPerCall) * static_cast<double>(state.iterations()) / 1e9,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		lua_settop(L, 0);
		runtime.reset();
	}
}

void PropertyGet(benchmark::State& state)
{
	RunPropertyLoop(state, "local r, n = ...\n"
	                       "local s = 0\n"
	                       "for i = 1, n do s = s + r.x end\n"
	                       "return s\n");
}

void PropertySet(benchmark::State& state)
{
	RunPropertyLoop(state, "local r, n = ...\n"
	                       "for i = 1, n do r.x = i end\n"
	                       "return n\n");
}

BENCHMARK(PropertyGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(PropertySet)->Unit(benchmark::kMicrosecond);

} // namespace
