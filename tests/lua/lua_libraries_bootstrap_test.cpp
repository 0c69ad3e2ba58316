// The built-in libraries under the real bootstrap chunk: "init" requires them
// into the globals, and timers and transitions run from the real Runtime's
// "enterFrame" dispatch. The engine libraries that "init" calls are stand-ins.

#include <gtest/gtest.h>

#include <string>

#include "Vun_LuaBuiltinModules.h"
#include "Vun_LuaChunk.h"
#include "lua_run.h"

#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"

VUN_LUA_DECLARE_CHUNK(init);
VUN_LUA_DECLARE_CHUNK(KestroPrototype);
VUN_LUA_DECLARE_CHUNK(KestroLibrary);

namespace {

// getTimer reads the global clock at each call, so a snippet moves time by assigning to it. The
// two profile functions return their argument, giving callers a handle that is not nil.
const char kEngineStandIns[] = R"lua(
clock = 0
local function none() end
system = {
	getTimer = function() return clock end,
	getInfo = function(key) if key == "model" then return "(null)" end return nil end,
	getPreference = none, beginListener = none, endListener = none, pathForFile = none,
	hasEventSource = function() return false end,
	__proxyregister = none, __proxyindex = none, __proxynewindex = none,
}
display = {
	_initProfiling = none, _allocateProfile = function(label) return label end,
	_beginProfile = function(handle) return handle end, _addProfileEntry = none, _endProfile = none,
	_collectOrphans = none,
}
native = {}
kestrobaselib = { print = none }
)lua";

class LuaLibrariesUnderBootstrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        Vun_LuaRegisterBuiltinModules(L);
        KestroTest::PreloadModules(L, {
            {"KestroPrototype", Vun_LuaOpenChunk_KestroPrototype},
            {"KestroLibrary", Vun_LuaOpenChunk_KestroLibrary},
        });
        ASSERT_EQ(0, luaL_dostring(L, kEngineStandIns)) << lua_tostring(L, -1);
        ASSERT_EQ(0, Vun_LuaLoadChunk_init(L));
        ASSERT_EQ(0, lua_pcall(L, 0, 0, 0)) << lua_tostring(L, -1);
    }

    void TearDown() override { lua_close(L); }

    std::string Run(const char* code)
    {
        // A failed load skips the call; either failure leaves one message on the stack, which is
        // copied before the pop because Lua may free the string afterwards.
        if (luaL_loadstring(L, code) || lua_pcall(L, 0, 1, 0))
        {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return message;
        }
        // lua_tostring gives NULL for nil, booleans and tables, so nil is handled here and
        // snippets must pass booleans through tostring.
        std::string result = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return result;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaLibrariesUnderBootstrap, GlobalsTimersAndTransitionsRunFromEnterFrame)
{
    EXPECT_EQ("true true true", Run(R"lua(
        return tostring(rawequal(timer, require("timer"))) .. " " .. tostring(rawequal(easing, require("easing")))
            .. " " .. tostring(rawequal(transition, require("transition")))
    )lua"));
    // The first frame sets the clock to 100: the timer is due, and the 200 ms transition is
    // halfway, so x is 50. The second reaches 200, where x is 100 and onComplete marks the target.
    // With no work left, neither library still listens for "enterFrame".
    EXPECT_EQ("fired at 100 count 1; x 50 then 100 completed; listening false false", Run(R"lua(
        local log = {}
        local function frame(ms)
            clock = clock + ms
            Runtime:dispatchEvent({ name = "enterFrame", time = clock, frame = clock })
        end
        local target = { x = 0 }
        timer.performWithDelay(100, function(e) log[#log + 1] = "fired at " .. e.time .. " count " .. e.count end)
        transition.to(target, { x = 100, time = 200, onComplete = { onComplete = function(self, t) t.done = true end } })
        frame(100)
        local half = target.x
        frame(100)
        return table.concat(log, "") .. "; x " .. half .. " then " .. target.x .. (target.done and " completed" or "")
            .. "; listening " .. tostring(Runtime:hasEventListener("enterFrame", timer))
            .. " " .. tostring(Runtime:hasEventListener("enterFrame", transition))
    )lua"));
}

} // namespace
