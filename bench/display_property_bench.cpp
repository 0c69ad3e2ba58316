// Reading and assigning a display object's properties from Lua as the
// moving-rectangles game does: "x" of each of 10,000 rectangles read, or
// written with a new value, in one Lua loop over the game's own table; the
// time per access reported as ns_per_access (the loop's own cost included).
// PropertyLoop runs the same loop over plain tables: the part of each figure
// that is not the property access. PropertyGetOne and PropertySetOne run the
// loops with one rectangle in every entry (written with i, so every write
// moves it): the access's own cost, with the object, its proxy and its tables
// in cache.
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


constexpr int kObjects = 10000;

// The game's table: { object = rectangle } for each of benchCount objects.
const char kRectangles[] = "local rects = {}\n"
                           "for i = 1, benchCount do\n"
                           "  rects[i] = { object = display.newRect(i % 320, i % 480, 6, 6) }\n"
                           "end\n"
                           "return rects\n";

// The game's table with one rectangle in all benchCount entries.
const char kOneRectangle[] = "local r = display.newRect(10, 10, 6, 6)\n"
                             "local rects = {}\n"
                             "for i = 1, benchCount do rects[i] = { object = r } end\n"
                             "return rects\n";

const char kGetLoop[] = "local rects, n = ...\n"
                        "local s = 0\n"
                        "for i = 1, n do s = s + rects[i].object.x end\n"
                        "return s\n";

const char kSetLoop[] = "local rects, n, v = ...\n"
                        "for i = 1, n do rects[i].object.x = v end\n"
                        "return n\n";

const char kSetEachLoop[] = "local rects, n = ...\n"
                            "for i = 1, n do rects[i].object.x = i end\n"
                            "return n\n";

// Runs the loop chunk once per iteration, given the table that setup returns
// (kObjects entries), their count and a value that alternates between
// iterations.
void RunPropertyLoop(benchmark::State& state, const char* loop, const char* setup = kRectangles)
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

		lua_pushinteger(L, kObjects);
		lua_setglobal(L, "benchCount");
		if (luaL_dostring(L, setup) != 0 || luaL_loadstring(L, loop) != 0)
		{
			state.SkipWithError(lua_tostring(L, -1));
			return;
		}
		// Stack: the rectangles (1), the loop (2).
		int64_t round = 0;
		for (auto _ : state)
		{
			lua_pushvalue(L, 2);
			lua_pushvalue(L, 1);
			lua_pushinteger(L, kObjects);
			lua_pushinteger(L, ++round & 1);
			if (lua_pcall(L, 3, 1, 0) != 0)
			{
				state.SkipWithError(lua_tostring(L, -1));
				break;
			}
			benchmark::DoNotOptimize(lua_tonumber(L, -1));
			lua_pop(L, 1);
		}
		// Inverted rate of accesses per 1e9: nanoseconds per access.
		state.counters["ns_per_access"] = benchmark::Counter(
			static_cast<double>(kObjects) * static_cast<double>(state.iterations()) / 1e9,
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		lua_settop(L, 0);
		runtime.reset();
	}
}

void PropertyGet(benchmark::State& state) { RunPropertyLoop(state, kGetLoop); }

void PropertySet(benchmark::State& state) { RunPropertyLoop(state, kSetLoop); }

void PropertyGetOne(benchmark::State& state) { RunPropertyLoop(state, kGetLoop, kOneRectangle); }

void PropertySetOne(benchmark::State& state) { RunPropertyLoop(state, kSetEachLoop, kOneRectangle); }

// The set loop with a plain table in place of each rectangle.
void PropertyLoop(benchmark::State& state)
{
	RunPropertyLoop(state, kSetLoop,
	                "local plain = {}\n"
	                "for i = 1, benchCount do plain[i] = { object = { x = 0 } } end\n"
	                "return plain\n");
}

BENCHMARK(PropertyGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(PropertySet)->Unit(benchmark::kMicrosecond);
BENCHMARK(PropertyLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(PropertyGetOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(PropertySetOne)->Unit(benchmark::kMicrosecond);

} // namespace
