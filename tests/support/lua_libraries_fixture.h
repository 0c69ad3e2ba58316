// A bare Lua state with the built-in libraries preloaded and the least
// stand-ins they call: a clock the test moves (system.getTimer), a Runtime
// that keeps listeners and dispatches events, display fields for slides, and
// a print that records its lines. frame(ms) moves the clock and dispatches
// one "enterFrame" event, as the runtime's tick does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lua_run.h"
#include "Vun_LuaBuiltinModules.h"
#include "Vun_LuaChunk.h"

#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"

VUN_LUA_DECLARE_CHUNK(KestroPrototype);
VUN_LUA_DECLARE_CHUNK(KestroLibrary);

namespace KestroTest {

inline const char kLuaLibrariesStandIns[] = R"lua(
clock = 0
system = { getTimer = function() return clock end }
display = { stageWidth = 320, stageHeight = 480 }

printed = {}
print = function(...)
	local parts = {}
	for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
	printed[#printed + 1] = table.concat(parts, "\t")
end

Runtime = { _listeners = {} }
function Runtime:addEventListener(name, listener)
	local list = self._listeners[name] or {}
	self._listeners[name] = list
	list[#list + 1] = listener
	return true
end
function Runtime:removeEventListener(name, listener)
	local list = self._listeners[name] or {}
	for i = #list, 1, -1 do
		if rawequal(list[i], listener) then
			table.remove(list, i)
			return true
		end
	end
	return false
end
function Runtime:hasEventListener(name, listener)
	for _, l in ipairs(self._listeners[name] or {}) do
		if rawequal(l, listener) then return true end
	end
	return false
end
-- Listeners present when the dispatch begins are called once, unless removed
-- on the way; ones added wait for the next dispatch.
function Runtime:dispatchEvent(event)
	local copy = {}
	for i, l in ipairs(self._listeners[event.name] or {}) do copy[i] = l end
	for _, l in ipairs(copy) do
		if self:hasEventListener(event.name, l) then
			if type(l) == "function" then l(event) else l[event.name](l, event) end
		end
	end
end
function Runtime.verifyListener(listener, name)
	local t = type(listener)
	if t == "function" or (t == "table" and type(listener[name]) == "function") then
		return listener
	end
	return nil
end
function Runtime.callListener(listener, name, ...)
	if type(listener) == "function" then
		return listener(...)
	end
	return listener[name](listener, ...)
end

function frame(ms)
	clock = clock + (ms or 0)
	Runtime:dispatchEvent({ name = "enterFrame", time = clock })
end
function listening(library)
	return Runtime:hasEventListener("enterFrame", library)
end

easing = require("easing")
timer = require("timer")
transition = require("transition")
)lua";

class LuaLibraries : public ::testing::Test {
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
        ASSERT_EQ("", Run(kLuaLibrariesStandIns));
    }

    void TearDown() override { lua_close(L); }

    // Runs code; gives its results as text (tostring of each, joined by " "),
    // or "error: " and the message.
    std::string Run(const std::string& code)
    {
        return RunLua(L, code);
    }

    lua_State* L = nullptr;
};

} // namespace KestroTest
