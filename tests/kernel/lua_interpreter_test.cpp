// The engine's changes to the interpreter: errors as C++ exceptions with their
// statuses, profiling scopes, upvalues of stripped functions, os.date checks
// and the os table; and that the process holds one interpreter only.
#include <gtest/gtest.h>

#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"
#include "Vun_LuaExceptions.h"
#include "lua_run.h"

extern "C" int luaopen_lpeg(lua_State *L);
extern "C" int luaopen_lfs(lua_State *L);

namespace
{

using KestroTest::NewState;
using KestroTest::StatePtr;

int gDestroyed = 0;

struct Guard
{
	~Guard() { ++gDestroyed; }
};

// C functions that fail in each of the ways a protected call must survive.
int RaiseLuaError(lua_State *L) { Guard g; return luaL_error(L, "lua %s", "error"); }
int RaiseTable(lua_State *L) { Guard g; lua_newtable(L); return lua_error(L); }
int ThrowPlatformString(lua_State *) { Guard g; throw Vun::PlatformString("platform text"); }
int ThrowPlatformException(lua_State *)
{
	Guard g;
	throw Vun::PlatformException("NSRangeException", "index 3 beyond bounds", {"0 engine", "1 main"});
}
int ThrowStdException(lua_State *) { Guard g; throw std::runtime_error("runtime failure"); }
int ThrowInt(lua_State *) { Guard g; throw 42; }
int ThrowIdentifier(lua_State *L)
{
	Guard g;
	lua_pushstring(L, "left on top");
	throw Vun::kLuai_TraditionalLuaRuntimeErrorIdentifier;
}
int AllocateHuge(lua_State *L)
{
	Guard g;
	lua_newuserdata(L, 1u << 20);
	return 0;
}

// An allocator that refuses to grow past a limit, to provoke memory errors.
struct Budget
{
	size_t used = 0;
	size_t limit = 0;
};

void *BudgetAlloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
	Budget *b = static_cast<Budget *>(ud);
	if (nsize == 0)
	{
		b->used -= osize;
		std::free(ptr);
		return nullptr;
	}
	if (b->limit != 0 && nsize > osize && b->used + (nsize - osize) > b->limit) { return nullptr; }
	void *p = std::realloc(ptr, nsize);
	if (p) { b->used = b->used - osize + nsize; }
	return p;
}

} // namespace

TEST(LuaInterpreter, ProtectedCallStatuses)
{
	struct Case
	{
		const char *name;
		lua_CFunction f;
		int status;
		const char *message;  // nullptr: the error value is not a string
	};
	const Case cases[] = {
		{"luaL_error", RaiseLuaError, LUA_ERRRUN, "lua error"},
		{"non-string error value", RaiseTable, LUA_ERRRUN, nullptr},
		{"platform string", ThrowPlatformString, LUA_ERREXCEPTION, "platform text"},
		{"platform exception", ThrowPlatformException, LUA_ERREXCEPTION,
			"NSRangeException: index 3 beyond bounds\n0 engine\n1 main"},
		{"std::exception", ThrowStdException, LUA_ERREXCEPTION,
			"Unknown Objective-C exception: runtime failure"},
		{"other exception", ThrowInt, LUA_ERRUNKNOWN, "Unknown exception"},
		{"identifier without a status", ThrowIdentifier, LUA_ERRUNRECORDED, "left on top"},
	};
	for (const Case &c : cases)
	{
		StatePtr L = NewState();
		gDestroyed = 0;
		lua_pushinteger(L.get(), 7);  // below the call: must survive
		lua_pushcfunction(L.get(), c.f);
		EXPECT_EQ(c.status, lua_pcall(L.get(), 0, 0, 0)) << c.name;
		EXPECT_EQ(1, gDestroyed) << c.name << ": the throwing frame was not unwound";
		ASSERT_EQ(2, lua_gettop(L.get())) << c.name;
		if (c.message) { EXPECT_STREQ(c.message, lua_tostring(L.get(), -1)) << c.name; }
		else { EXPECT_TRUE(lua_istable(L.get(), -1)) << c.name; }
		EXPECT_EQ(7, lua_tointeger(L.get(), 1)) << c.name;
		// The state stays usable.
		EXPECT_EQ(0, luaL_dostring(L.get(), "return 1 + 1")) << c.name;
	}
}

TEST(LuaInterpreter, MemoryErrorAndErrorInHandler)
{
	Budget budget;
	lua_State *L = lua_newstate(BudgetAlloc, &budget);
	ASSERT_NE(nullptr, L);
	luaL_openlibs(L);
	budget.limit = budget.used + 256 * 1024;
	lua_pushcfunction(L, AllocateHuge);
	EXPECT_EQ(LUA_ERRMEM, lua_pcall(L, 0, 0, 0));
	EXPECT_STREQ("not enough memory", lua_tostring(L, -1));
	lua_pop(L, 1);
	budget.limit = 0;

	// An error handler that fails itself.
	ASSERT_EQ(0, luaL_loadstring(L, "error('handler fails')"));
	ASSERT_EQ(0, luaL_loadstring(L, "error('first')"));
	EXPECT_EQ(LUA_ERRERR, lua_pcall(L, 0, 0, -2));
	EXPECT_STREQ("error in error handling", lua_tostring(L, -1));
	lua_close(L);
}

TEST(LuaInterpreter, ForeignExceptionsInsideLuaPcall)
{
	StatePtr L = NewState();
	lua_register(L.get(), "throwString", ThrowPlatformString);
	lua_register(L.get(), "throwInt", ThrowInt);
	const char *script =
		"local ok1, m1 = pcall(throwString)\n"
		"local ok2, m2 = pcall(throwInt)\n"
		"local co = coroutine.create(function() coroutine.yield(1); throwString() end)\n"
		"local r1 = {coroutine.resume(co)}\n"
		"local r2 = {coroutine.resume(co)}\n"
		"return ok1, m1, ok2, m2, r1[1], r2[1], r2[2], coroutine.status(co)\n";
	ASSERT_EQ(0, luaL_dostring(L.get(), script)) << lua_tostring(L.get(), -1);
	lua_State *S = L.get();
	EXPECT_FALSE(lua_toboolean(S, 1));
	EXPECT_STREQ("platform text", lua_tostring(S, 2));
	EXPECT_FALSE(lua_toboolean(S, 3));
	EXPECT_STREQ("Unknown exception", lua_tostring(S, 4));
	EXPECT_TRUE(lua_toboolean(S, 5));
	EXPECT_FALSE(lua_toboolean(S, 6));
	EXPECT_STREQ("platform text", lua_tostring(S, 7));
	EXPECT_STREQ("dead", lua_tostring(S, 8));
}

TEST(LuaInterpreter, ErrorsUnwindThroughDebianCModules)
{
	StatePtr L = NewState();
	lua_State *S = L.get();
	lua_pushcfunction(S, luaopen_lpeg);
	lua_call(S, 0, 1);
	lua_setglobal(S, "lpeg");
	lua_register(S, "throwString", ThrowPlatformString);
	gDestroyed = 0;
	const char *script =
		"local p1 = lpeg.Cmt(lpeg.P(1), function() error('from Cmt', 0) end)\n"
		"local p2 = lpeg.Cmt(lpeg.P(1), function() throwString() end)\n"
		"local ok1, m1 = pcall(lpeg.match, p1, 'x')\n"
		"local ok2, m2 = pcall(lpeg.match, p2, 'x')\n"
		"return ok1, m1, ok2, m2, lpeg.match(lpeg.C(lpeg.P(1)^1), 'abc')\n";
	ASSERT_EQ(0, luaL_dostring(S, script)) << lua_tostring(S, -1);
	EXPECT_FALSE(lua_toboolean(S, 1));
	EXPECT_STREQ("from Cmt", lua_tostring(S, 2));
	EXPECT_FALSE(lua_toboolean(S, 3));
	EXPECT_STREQ("platform text", lua_tostring(S, 4));
	EXPECT_STREQ("abc", lua_tostring(S, 5));
	EXPECT_EQ(1, gDestroyed);

	lua_pushcfunction(S, luaopen_lfs);
	lua_call(S, 0, 1);
	lua_getfield(S, -1, "currentdir");
	EXPECT_TRUE(lua_isfunction(S, -1));
}

TEST(LuaInterpreter, LoadFileStatus)
{
	StatePtr L = NewState();
	EXPECT_EQ(LUA_ERRFILE, luaL_loadfile(L.get(), "/nonexistent/dir/file.lua"));
	EXPECT_EQ(6, LUA_ERRFILE);
	EXPECT_NE(nullptr, std::strstr(lua_tostring(L.get(), -1), "cannot open /nonexistent/dir/file.lua"));
}

namespace
{

// Raises an error outside any protected call. The state lives in static
// memory because the process ends without closing it.
[[noreturn]] void RaiseUnprotected(bool withPanicFunction, bool numberValue)
{
	static unsigned char arena[1 << 20];
	static size_t used = 0;
	auto alloc = [](void *, void *ptr, size_t osize, size_t nsize) -> void * {
		if (nsize == 0) { return nullptr; }
		if (nsize <= osize) { return ptr; }
		size_t start = (used + 15) & ~size_t(15);
		if (start + nsize > sizeof(arena)) { return nullptr; }
		used = start + nsize;
		if (ptr) { std::memcpy(arena + start, ptr, osize); }
		return arena + start;
	};
	lua_State *L = lua_newstate(alloc, nullptr);
	if (withPanicFunction) { lua_atpanic(L, [](lua_State *) -> int { return 0; }); }
	if (numberValue) { lua_pushinteger(L, 42); }
	else { lua_pushstring(L, "boom"); }
	lua_error(L);
	std::abort();  // not reached
}

} // namespace

TEST(LuaInterpreterDeathTest, UnprotectedErrorPanics)
{
	EXPECT_EXIT(RaiseUnprotected(true, false), ::testing::ExitedWithCode(1), "PANIC: fatal Lua error: boom\n");
	EXPECT_EXIT(RaiseUnprotected(false, true), ::testing::ExitedWithCode(1), "PANIC: fatal Lua error: 42\n");
}

namespace
{

struct ProfileLog
{
	std::vector<std::pair<int, int>> calls;  // (id, active)
};

void RecordScope(short id, int active, void *ud)
{
	static_cast<ProfileLog *>(ud)->calls.emplace_back(id, active);
}

int OpenScopes(lua_State *L)
{
	int n = static_cast<int>(lua_gettop(L));
	for (int i = 1; i <= n; ++i) { lua_pushprofileentry(L, static_cast<int>(lua_tointeger(L, i))); }
	return 0;
}

int OpenScopesAndFail(lua_State *L)
{
	lua_pushprofileentry(L, 11);
	lua_pushprofileentry(L, 12);
	return luaL_error(L, "fail");
}

int ScopeCount(lua_State *L)
{
	int depth = -1, count = -1;
	lua_getprofileinfo(L, &depth, &count);
	lua_pushinteger(L, count);
	lua_pushinteger(L, depth);
	return 2;
}

} // namespace

TEST(LuaInterpreter, ProfilingScopesStackAndEntries)
{
	StatePtr L = NewState();
	lua_State *S = L.get();
	int depth = -1, count = -1;
	lua_getprofileinfo(S, &depth, &count);
	EXPECT_EQ(0, depth);
	EXPECT_EQ(0, count);

	lua_pushprofileentry(S, 5);
	lua_pushprofileentry(S, 0x12345);  // wider than 16 bits: the depth must not change
	EXPECT_EQ(5, lua_getprofileentry(S, 0, &depth));
	EXPECT_EQ(0, depth);
	EXPECT_EQ(0x2345, lua_getprofileentry(S, 1, &depth));
	EXPECT_EQ(0, depth);
	EXPECT_EQ(-1, lua_getprofileentry(S, 2, &depth));  // index == count
	EXPECT_EQ(-1, lua_getprofileentry(S, -1, nullptr));

	lua_pushprofileentry(S, 0);
	lua_pushprofileentry(S, -3);
	lua_pushprofileentry(S, 0);  // on an empty stack: stays empty
	lua_getprofileinfo(S, nullptr, &count);
	EXPECT_EQ(0, count);

	// Inside a C function the recorded depth is that function's call record.
	lua_pushcfunction(S, OpenScopes);
	lua_pushinteger(S, 7);
	lua_call(S, 1, 0);
	EXPECT_EQ(7, lua_getprofileentry(S, 0, &depth));
	EXPECT_EQ(1, depth);
}

TEST(LuaInterpreter, FailedProtectedCallClosesItsScopesNewestFirst)
{
	StatePtr L = NewState();
	lua_State *S = L.get();
	ProfileLog log;
	lua_setprofilehook(S, RecordScope, &log);
	lua_pushprofileentry(S, 1);  // outside: survives the failure

	lua_pushcfunction(S, OpenScopesAndFail);
	EXPECT_EQ(LUA_ERRRUN, lua_pcall(S, 0, 0, 0));
	lua_pop(S, 1);
	std::vector<std::pair<int, int>> expected = {{12, 0}, {11, 0}};
	EXPECT_EQ(expected, log.calls);
	int count = -1;
	lua_getprofileinfo(S, nullptr, &count);
	EXPECT_EQ(1, count);

	// A successful call closes nothing.
	log.calls.clear();
	lua_pushcfunction(S, OpenScopes);
	lua_pushinteger(S, 9);
	EXPECT_EQ(0, lua_pcall(S, 1, 0, 0));
	EXPECT_TRUE(log.calls.empty());
	lua_getprofileinfo(S, nullptr, &count);
	EXPECT_EQ(2, count);
}

TEST(LuaInterpreter, CoroutineScopesFollowResumeYieldAndError)
{
	StatePtr L = NewState();
	lua_State *S = L.get();
	ProfileLog log;
	lua_setprofilehook(S, RecordScope, &log);
	lua_register(S, "openScopes", OpenScopes);
	lua_register(S, "scopeCount", ScopeCount);
	const char *script =
		"co = coroutine.create(function()\n"
		"  openScopes(21, 22)\n"
		"  coroutine.yield()\n"
		"  error('stop')\n"
		"end)\n"
		"coroutine.resume(co)\n";
	ASSERT_EQ(0, luaL_dostring(S, script)) << lua_tostring(S, -1);
	// First resume: no scopes yet; the yield deactivates both, newest first.
	std::vector<std::pair<int, int>> expected = {{22, 0}, {21, 0}};
	EXPECT_EQ(expected, log.calls);

	// The thread as argument 1 selects whose scopes are reported.
	lua_getglobal(S, "co");
	lua_State *co = lua_tothread(S, -1);
	int count = -1;
	lua_getprofileinfo(S, nullptr, &count);
	EXPECT_EQ(2, count);
	EXPECT_EQ(21, lua_getprofileentry(S, 0, nullptr));
	lua_pop(S, 1);
	lua_getprofileinfo(S, nullptr, &count);
	EXPECT_EQ(0, count);

	// Resuming reactivates them oldest first; the error deactivates them oldest first.
	log.calls.clear();
	EXPECT_EQ(LUA_ERRRUN, lua_resume(co, 0));
	expected = {{21, 1}, {22, 1}, {21, 0}, {22, 0}};
	EXPECT_EQ(expected, log.calls);
}

// A userdata's finalizer that falls due while the nested C calls stand at
// their limit still runs (once the calls unwind, or at a later collection):
// it used to be taken off the list of finalizers and then fail with "C stack
// overflow" before it ran, and its memory was never given back.
TEST(LuaInterpreter, FinalizerDueAtTheCallLimitStillRuns)
{
	StatePtr L = NewState();
	const char *code = R"lua(
		local made, finalized = 0, 0
		local function dig(n)
			if n > 0 then return pcall(dig, n - 1) end
			local p = newproxy(true)
			getmetatable(p).__gc = function() finalized = finalized + 1 end
			made = made + 1
			p = nil
			pcall(collectgarbage)
		end
		for depth = 150, 250 do pcall(dig, depth) end
		collectgarbage()
		collectgarbage()
		return made > 0, made - finalized)lua";
	EXPECT_EQ("true 0", KestroTest::RunLua(L.get(), code));
}

TEST(LuaInterpreter, OsDateValidatesConversions)
{
	StatePtr L = NewState();
	lua_State *S = L.get();
	struct Case { const char *format; const char *error; };
	const Case cases[] = {
		{"%Y-%m-%d", nullptr},
		{"%Ec %Od %Ey %OS", nullptr},
		{"abc%", nullptr},
		{"%%", nullptr},
		{"!%H", nullptr},
		{"%Q", "bad argument #1 to 'date' (invalid conversion specifier '%Q')"},
		{"x%Qyz", "bad argument #1 to 'date' (invalid conversion specifier '%Qyz')"},
		{"%E", "bad argument #1 to 'date' (invalid conversion specifier '%E')"},
		{"%Ea", "bad argument #1 to 'date' (invalid conversion specifier '%Ea')"},
		{"%Oz", "bad argument #1 to 'date' (invalid conversion specifier '%Oz')"},
		{"%#c", "bad argument #1 to 'date' (invalid conversion specifier '%#c')"},
	};
	for (const Case &c : cases)
	{
		lua_settop(S, 0);
		ASSERT_EQ(0, luaL_loadstring(S, "local f, t = ...; return os.date(f, t)"));
		lua_pushstring(S, c.format);
		lua_pushinteger(S, 86400 * 365);
		int status = lua_pcall(S, 2, 1, 0);
		if (c.error)
		{
			EXPECT_EQ(LUA_ERRRUN, status) << c.format;
			// Raised for the caller's line: "[string ...]:1: bad argument ...".
			std::string message = lua_tostring(S, -1);
			std::string expected = std::string("]:1: ") + c.error;
			EXPECT_EQ(expected, message.substr(message.size() - std::min(message.size(), expected.size())))
				<< c.format;
		}
		else
		{
			EXPECT_EQ(0, status) << c.format << ": " << lua_tostring(S, -1);
		}
	}
	const char *script =
		"return os.date('!%Y-%m-%d %H', 0), os.date('abc%', 0), os.date('!*t', 0).year,\n"
		"       os.date('%c', 1e300), os.date('%c', 0/0)\n";
	lua_settop(S, 0);
	ASSERT_EQ(0, luaL_dostring(S, script)) << lua_tostring(S, -1);
	EXPECT_STREQ("1970-01-01 00", lua_tostring(S, 1));
	EXPECT_STREQ("abc%", lua_tostring(S, 2));
	EXPECT_EQ(1970, lua_tointeger(S, 3));
	EXPECT_TRUE(lua_isnil(S, 4));  // times beyond time_t are invalid
	EXPECT_TRUE(lua_isnil(S, 5));
}

TEST(LuaInterpreter, OsTableAndExecute)
{
	StatePtr L = NewState();
	const char *script =
		"local keys = {}\n"
		"for k in pairs(os) do keys[#keys + 1] = k end\n"
		"table.sort(keys)\n"
		"local ok1, m1 = pcall(os.execute, 'true')\n"
		"local ok2, m2 = pcall(os.execute2)\n"
		"return table.concat(keys, ' '), ok1, m1, ok2, m2\n";
	ASSERT_EQ(0, luaL_dostring(L.get(), script)) << lua_tostring(L.get(), -1);
	lua_State *S = L.get();
	EXPECT_STREQ("clock date difftime execute execute2 exit getenv remove rename setlocale time tmpname",
		lua_tostring(S, 1));
	EXPECT_FALSE(lua_toboolean(S, 2));
	EXPECT_STREQ("execute() is not available on this platform", lua_tostring(S, 3));
	EXPECT_FALSE(lua_toboolean(S, 4));
	EXPECT_STREQ("execute() is not available on this platform", lua_tostring(S, 5));
}

TEST(LuaInterpreter, ProcessHasNoSystemLuaLibrary)
{
	std::vector<std::string> libs;
	dl_iterate_phdr([](dl_phdr_info *info, size_t, void *data) -> int {
		static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
		return 0;
	}, &libs);
	ASSERT_FALSE(libs.empty());
	for (const std::string &lib : libs)
	{
		EXPECT_EQ(std::string::npos, lib.find("liblua")) << lib;
	}
}

TEST(LuaInterpreter, VarargFunctionWithManyFixedParametersCalledWithFew)
{
	// The fixed parameters are copied above the varargs: the stack must hold
	// both, or the copy writes past its end.
	StatePtr L = NewState();
	const char *script =
		"local params = {}\n"
		"for i = 1, 150 do params[i] = 'a' .. i end\n"
		"local src = 'return function(' .. table.concat(params, ',') .. ', ...) return a1, a150, select(\"#\", ...) end'\n"
		"local f = loadstring(src)()\n"
		"local a, b, n = coroutine.wrap(f)()\n"
		"local c, d, m = f(1, nil, 3)\n"
		"return a == nil and b == nil and n == 0 and c == 1 and d == nil and m == 0\n";
	ASSERT_EQ(0, luaL_dostring(L.get(), script)) << lua_tostring(L.get(), -1);
	EXPECT_TRUE(lua_toboolean(L.get(), -1));
}

TEST(LuaInterpreter, AssignmentsThroughNewindex)
{
	// An assignment to a key the table lacks goes to __newindex without the
	// key being made first, and everything else behaves as before: existing
	// keys are set raw, a table as __newindex takes the value, nil and NaN
	// keys raise, a key set to nil goes to __newindex again.
	StatePtr L = NewState();
	const char *script =
		"local seen = {}\n"
		"local mt = { __newindex = function(t, k, v) seen[#seen + 1] = tostring(k) .. '=' .. tostring(v) end }\n"
		"local function new(fields) return setmetatable(fields or {}, mt) end\n"
		"local t = new({ a = 1 })\n"
		"t.b = 2; t[3] = 4; t.a = 5\n"
		"assert(rawget(t, 'b') == nil and rawget(t, 3) == nil and t.a == 5)\n"
		"assert(next(t, 'a') == nil)\n"
		"t.a = nil; t.a = 6\n"
		"assert(rawget(t, 'a') == nil)\n"
		"local store = {}\n"
		"local r = setmetatable({}, { __newindex = function(t, k, v) rawset(t, k, v * 2) end })\n"
		"local s = setmetatable({}, { __newindex = store })\n"
		"r.x = 5; r.x = 7; s.y = 8\n"
		"assert(rawget(r, 'x') == 7 and store.y == 8 and rawget(s, 'y') == nil)\n"
		"local ok1, e1 = pcall(function() t[nil] = 1 end)\n"
		"local ok2, e2 = pcall(function() t[0/0] = 1 end)\n"
		"assert(not ok1 and e1:find('table index is nil'))\n"
		"assert(not ok2 and e2:find('table index is NaN'))\n"
		"-- The table gets no slot for keys __newindex turns away.\n"
		"local quiet = setmetatable({ p = 1, q = 2 }, { __newindex = function() end })\n"
		"collectgarbage('stop')\n"
		"local before = collectgarbage('count')\n"
		"quiet.x = 1; quiet.y = 2; quiet.z = 3\n"
		"local grown = collectgarbage('count') - before\n"
		"collectgarbage('restart')\n"
		"return table.concat(seen, ' '), grown\n";
	ASSERT_EQ(0, luaL_dostring(L.get(), script)) << lua_tostring(L.get(), -1);
	EXPECT_STREQ("b=2 3=4 a=6", lua_tostring(L.get(), -2));
	EXPECT_EQ(0.0, lua_tonumber(L.get(), -1));
}

TEST(LuaInterpreter, ReadsAndComparisonsTakenWithoutACallMeanWhatTheyDid)
{
	// The interpreter reads a table's own value, and compares two numbers,
	// without a call; everything else goes where it went before: __index
	// functions and tables (to the same depth), globals behind a metatable,
	// methods of strings, errors that name the variable, and comparisons of
	// strings, of mixed types and through __lt and __le.
	StatePtr L = NewState();
	const char *script =
		"local out = {}\n"
		"local function put(v) out[#out + 1] = tostring(v) end\n"
		"local t = { a = 1, [1] = 'one', [2.5] = 'half' }\n"
		"put(t.a); put(t[1]); put(t[2.5]); put(t.b); put(t[7])\n"
		"local calls = 0\n"
		"local f = setmetatable({ own = 'o' }, { __index = function(_, k) calls = calls + 1; return 'f:' .. tostring(k) end })\n"
		"put(f.own); put(f.x); put(f[3]); put(calls)\n"
		"local base = { greet = function(self) return 'hi ' .. self.name end }\n"
		"local obj = setmetatable({ name = 'ann' }, { __index = base })\n"
		"put(obj:greet()); put(('abc'):upper()); put(#('abc'):rep(2))\n"
		"local env = setmetatable({}, { __index = function(_, k) return 'g:' .. k end })\n"
		"put(setfenv(function() return missingGlobal end, env)())\n"
		"put(setfenv(function() return tostring end, setmetatable({}, { __index = _G }))() == tostring)\n"
		"local function chain(n)\n"
		"  local last = { key = 'deep' }\n"
		"  for _ = 1, n do last = setmetatable({}, { __index = last }) end\n"
		"  return last\n"
		"end\n"
		"put(chain(99).key)\n"
		"local ok, e = pcall(function() return chain(100).key end)\n"
		"put(not ok and e:find('loop in gettable') ~= nil)\n"
		"ok, e = pcall(function() local x; return x.y end)\n"
		"put(e:match(\"attempt to index local 'x' %(a nil value%)\") ~= nil)\n"
		"ok, e = pcall(function() return t.b.c end)\n"
		"put(e:match(\"attempt to index field 'b' %(a nil value%)\") ~= nil)\n"
		"ok, e = pcall(function() return setmetatable({}, { __index = 5 }).k end)\n"
		"put(e:match('attempt to index a number value') ~= nil)\n"
		"local nan = 0 / 0\n"
		"put(1 < 2); put(2 < 1); put(1 <= 1); put(nan < 1); put(nan <= nan); put(not (nan < 1))\n"
		"put('a' < 'b'); put('b' <= 'a')\n"
		"ok, e = pcall(function() return 1 < '2' end)\n"
		"put(e:match('attempt to compare number with string') ~= nil)\n"
		"local v = { __lt = function(a, b) return a.n < b.n end, __le = function(a, b) return a.n <= b.n end }\n"
		"local p, q = setmetatable({ n = 1 }, v), setmetatable({ n = 2 }, v)\n"
		"put(p < q); put(q <= p)\n"
		"return table.concat(out, ' ')\n";
	ASSERT_EQ(0, luaL_dostring(L.get(), script)) << lua_tostring(L.get(), -1);
	EXPECT_STREQ("1 one half nil nil o f:x f:3 2 hi ann ABC 6 g:missingGlobal true deep true true true true"
		" true false true false false true true false true true false",
		lua_tostring(L.get(), -1));
}

TEST(LuaInterpreter, TableNodesChainCollidingKeys)
{
	// A node's link to the next one in its chain is an offset kept in the
	// key's padding: a node is four words. Keys of each kind are set, cleared
	// and set again in a scrambled order (which moves colliding nodes out of
	// their main positions) and every key must still be found, once, by
	// look-up and by next().
	StatePtr L = NewState();
	const char *script =
		"local seed = 7\n"
		"local function rand(n) seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n + 1 end\n"
		"local makers = {\n"
		"  function(i) return i * 1024 + 0.5 end,\n"
		"  function(i) return 'k' .. i * 7 end,\n"
		"  function(i) return -i * 4096 end,\n"
		"  function(i) if i % 3 == 0 then return {} elseif i % 3 == 1 then return 's' .. i else return i + 0.25 end end,\n"
		"}\n"
		"for kind, make in ipairs(makers) do\n"
		"  for _, n in ipairs({ 1, 2, 3, 5, 17, 64, 300 }) do\n"
		"    local t, keys, vals = {}, {}, {}\n"
		"    for i = 1, n do keys[i] = make(i); vals[i] = false end\n"
		"    for step = 1, n * 6 do\n"
		"      local i = rand(n)\n"
		"      if vals[i] and rand(3) == 1 then t[keys[i]] = nil; vals[i] = false\n"
		"      else t[keys[i]] = step; vals[i] = step end\n"
		"    end\n"
		"    local live = 0\n"
		"    for i = 1, n do\n"
		"      local want = vals[i] or nil\n"
		"      if t[keys[i]] ~= want then error(('kind %d size %d key %d: %s, not %s'):format(kind, n, i, tostring(t[keys[i]]), tostring(want))) end\n"
		"      if want then live = live + 1 end\n"
		"    end\n"
		"    local seen = 0\n"
		"    for k, v in next, t do seen = seen + 1; assert(t[k] == v) end\n"
		"    if seen ~= live then error(('kind %d size %d: next() saw %d of %d'):format(kind, n, seen, live)) end\n"
		"  end\n"
		"end\n"
		"local function footprint(make)\n"
		"  collectgarbage('stop')\n"
		"  local before = collectgarbage('count')\n"
		"  local made = make()\n"
		"  local bytes = (collectgarbage('count') - before) * 1024\n"
		"  collectgarbage('restart')\n"
		"  return bytes\n"
		"end\n"
		"return footprint(function() return { a = 1, b = 2, c = 3, d = 4 } end),\n"
		"  footprint(function() return newproxy() end)\n";
	ASSERT_EQ(0, luaL_dostring(L.get(), script)) << lua_tostring(L.get(), -1);
	// The table's header and four nodes of 32 bytes (stock: 64 + 4 x 40); an
	// empty userdata is its header of four words (stock: 40).
	EXPECT_EQ(56.0 + 4 * 32.0, lua_tonumber(L.get(), -2));
	EXPECT_EQ(32.0, lua_tonumber(L.get(), -1));
}

TEST(LuaInterpreter, SmallTablesKeepTheirNodesInTheirOwnBlock)
{
	// A table made with room for up to four fields holds those nodes in its
	// own block; when it grows they move out. Each case makes many tables,
	// checks every field, lets them go: the collector must count back to
	// where it started (each block freed whole, at its size).
	StatePtr L = NewState();
	const char *script =
		"local cases = {\n"
		"  function(i) return { a = i } end,\n"
		"  function(i) return { a = i, b = i, c = i } end,\n"
		"  function(i) local t = { a = i, b = i, c = i, d = i }; t.a = nil; t.e = i; return t end,\n"
		"  function(i) local t = { a = i, b = i }; for k = 1, 20 do t['f' .. k] = i end; return t end,\n"
		"  function(i) local t = { a = i, b = i }; for k = 1, 20 do t['f' .. k] = i end;\n"
		"               for k = 1, 20 do t['f' .. k] = nil end; t.z = i; return t end,\n"
		"  function(i) local t = { a = i, [1] = i, [2] = i }; for k = 3, 40 do t[k] = i end; return t end,\n"
		"  function(i) return setmetatable({ a = i, b = i, c = i, d = i, e = i }, { __mode = 'k' }) end,\n"
		"}\n"
		"-- In a function of its own: nothing it made stays in a register.\n"
		"local function check(n, make)\n"
		"  local made = {}\n"
		"  for i = 1, 500 do made[i] = make(i) end\n"
		"  for i = 1, 500 do\n"
		"    local t = made[i]\n"
		"    local count = 0\n"
		"    for k, v in pairs(t) do count = count + 1; if v ~= i then error(('case %d: %s = %s'):format(n, tostring(k), tostring(v))) end end\n"
		"    if count == 0 or t.a == nil and t.z == nil and t.e == nil then error(('case %d: fields lost'):format(n)) end\n"
		"  end\n"
		"end\n"
		"-- A first round brings the interpreter's own tables and buffers to size.\n"
		"for n, make in ipairs(cases) do check(n, make) end\n"
		"collectgarbage('collect')\n"
		"local start = collectgarbage('count')\n"
		"for n, make in ipairs(cases) do\n"
		"  check(n, make)\n"
		"  collectgarbage('collect')\n"
		"  local now = collectgarbage('count')\n"
		"  if now ~= start then error(('case %d: %.3f KB left after collecting'):format(n, now - start)) end\n"
		"end\n"
		"return true\n";
	ASSERT_EQ(0, luaL_dostring(L.get(), script)) << lua_tostring(L.get(), -1);
	EXPECT_TRUE(lua_toboolean(L.get(), -1));
}

namespace
{

// A box is a table whose "_box" field holds a userdata of one number. Its
// metamethods count their calls and set raw fields; the field hooks serve
// the box's keys that start with "v" and note the line that level 0 is at.
int gBoxCalls = 0;
int gBoxHookLine = 0;

int BoxIndex(lua_State *L)
{
	++gBoxCalls;
	lua_pushliteral(L, "called");
	return 1;
}

int BoxNewIndex(lua_State *L)
{
	++gBoxCalls;
	lua_settop(L, 3);
	lua_rawset(L, 1);
	return 0;
}

// The same as BoxNewIndex, but not registered with the hooks.
int OtherNewIndex(lua_State *L) { return BoxNewIndex(L); }

int BoxGet(lua_State *, void *block, const char *key, size_t length, lua_Number *value)
{
	if (length == 0 || key[0] != 'v')
		return 0;
	*value = *static_cast<lua_Number *>(block);
	return 1;
}

int BoxSet(lua_State *L, void *block, const char *key, size_t length, lua_Number value)
{
	if (length == 0 || key[0] != 'v')
		return 0;
	const char *source = nullptr;
	size_t sourceLength = 0;
	int line = 0;
	gBoxHookLine = lua_getsourceline(L, 0, &source, &sourceLength, &line) ? line : -1;
	*static_cast<lua_Number *>(block) = value;
	return 1;
}

// newbox(userdata metatable name, table metatable name)
int NewBox(lua_State *L)
{
	lua_newtable(L);
	*static_cast<lua_Number *>(lua_newuserdata(L, sizeof(lua_Number))) = 0;
	luaL_getmetatable(L, luaL_checkstring(L, 1));
	lua_setmetatable(L, -2);
	lua_setfield(L, -2, "_box");
	luaL_getmetatable(L, luaL_checkstring(L, 2));
	lua_setmetatable(L, -2);
	return 1;
}

int BoxValue(lua_State *L)
{
	lua_getfield(L, 1, "_box");
	lua_pushnumber(L, *static_cast<lua_Number *>(lua_touserdata(L, -1)));
	return 1;
}

// setv(box, value): the assignment made from C.
int SetFromC(lua_State *L)
{
	lua_settop(L, 2);
	lua_setfield(L, 1, "v");
	return 0;
}

int BoxCalls(lua_State *L)
{
	lua_pushinteger(L, gBoxCalls);
	return 1;
}

int BoxHookLine(lua_State *L)
{
	lua_pushinteger(L, gBoxHookLine);
	return 1;
}

// A table metatable whose metamethods are closures of the given functions
// with the box's field name and metatable as upvalues.
void NewBoxMetatable(lua_State *L, const char *name, lua_CFunction index, lua_CFunction newindex)
{
	luaL_newmetatable(L, name);
	lua_pushliteral(L, "_box");
	luaL_getmetatable(L, "Box");
	lua_pushcclosure(L, index, 2);
	lua_setfield(L, -2, "__index");
	lua_pushliteral(L, "_box");
	luaL_getmetatable(L, "Box");
	lua_pushcclosure(L, newindex, 2);
	lua_setfield(L, -2, "__newindex");
	lua_pop(L, 1);
}

} // namespace

TEST(LuaInterpreter, FieldHooksTakeWhatTheyServeAndLeaveTheRest)
{
	// Served: a number written to or read from "v" of a box, without a call,
	// with level 0 the function making the access (also in a coroutine; a
	// C function when the access is made from C). Left to the metamethods:
	// other keys, keys longer than the limit the hooks were registered with
	// ("vv"), values that are not numbers, a "_box" of another
	// metatable, closures of a function that is not registered, and every
	// access while a call hook listens.
	gBoxCalls = 0;
	gBoxHookLine = 0;
	StatePtr state = NewState();
	lua_State *L = state.get();
	luaL_newmetatable(L, "Box");
	luaL_newmetatable(L, "Other");
	lua_pop(L, 2);
	NewBoxMetatable(L, "BoxMeta", BoxIndex, BoxNewIndex);
	NewBoxMetatable(L, "PlainMeta", BoxIndex, OtherNewIndex);
	lua_setfieldhooks(L, BoxIndex, BoxGet, BoxNewIndex, BoxSet, 1);
	lua_register(L, "newbox", NewBox);
	lua_register(L, "boxvalue", BoxValue);
	lua_register(L, "setv", SetFromC);
	lua_register(L, "calls", BoxCalls);
	lua_register(L, "hookline", BoxHookLine);
	const char *script =
		"local out = {}\n"
		"local function note(...) out[#out + 1] = table.concat({ ... }, ' ') end\n"
		"local t = newbox('Box', 'BoxMeta')\n"
		"t.v = 5\n"
		"note(boxvalue(t), t.v, calls(), hookline(), tostring(rawget(t, 'v')))\n"
		"t.v = '7'; t.w = 1; local z = t.z; t.vv = 2\n"
		"note(boxvalue(t), calls(), rawget(t, 'v'), rawget(t, 'w'), z, rawget(t, 'vv'))\n"
		"local u, p = newbox('Other', 'BoxMeta'), newbox('Box', 'PlainMeta')\n"
		"u.v = 1; p.v = 2\n"
		"note(calls(), boxvalue(u), boxvalue(p))\n"
		"local s, h = newbox('Box', 'BoxMeta'), newbox('Box', 'BoxMeta')\n"
		"debug.sethook(function() end, 'c'); s.v = 3; local sv = h.v; debug.sethook()\n"
		"note(calls(), boxvalue(s), sv)\n"
		"local c = newbox('Box', 'BoxMeta')\n"
		"local co = coroutine.wrap(function(x)\n"
		"  c.v = x\n"
		"  coroutine.yield(c.v)\n"
		"  setv(c, x + 1)\n"
		"  return c.v\n"
		"end)\n"
		"note(co(10), hookline(), co(), hookline(), calls())\n"
		"return table.concat(out, '\\n')\n";
	ASSERT_EQ(0, luaL_loadbuffer(L, script, std::strlen(script), "=boxes")) << lua_tostring(L, -1);
	ASSERT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
	EXPECT_STREQ("5 5 0 4 nil\n"
	             "5 4 7 1 called 2\n"
	             "6 0 0\n"
	             "8 0 called\n"
	             "10 16 11 -1 8",
	             lua_tostring(L, -1));
}
