// A runtime over the test platform whose Lua state has the standard and base
// libraries and a small Runtime event dispatcher of its own, so that tests of
// the Lua helpers do not depend on the bootstrap chunk.
#pragma once

#include <string>

#include "TestPlatform.h"
#include "Vun_AbsoluteTime.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
}

namespace VunTest {

// Runtime.events lists "name" or "name:type" for every dispatched event;
// listeners are called in the order added and the last true-ish result is
// returned.
inline const char kMiniRuntime[] = R"lua(
Runtime = { _listeners = {}, events = {} }
function Runtime:addEventListener(name, listener)
    local list = self._listeners[name] or {}
    self._listeners[name] = list
    list[#list + 1] = listener
end
function Runtime:dispatchEvent(event)
    self.events[#self.events + 1] = event.type and (event.name .. ":" .. event.type) or event.name
    local result
    for _, listener in ipairs(self._listeners[event.name] or {}) do
        local r
        if type(listener) == "table" then r = listener[event.name](listener, event) else r = listener(event) end
        if r ~= nil then result = r end
    end
    return result
end
)lua";

class LuaRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = fRuntime.VMState();
        ASSERT_NE(L, nullptr);
        Vun::LuaContext::InitializeLibraries(L);
        Run(kMiniRuntime);
    }

    void TearDown() override { Vun::Lua::SetErrorHandler(nullptr); }

    // Runs Lua source unprotected by the engine (a test failure on error).
    void Run(const char* source) {
        ASSERT_EQ(0, luaL_dostring(L, source)) << lua_tostring(L, -1);
    }

    std::string Global(const char* expression) {
        std::string code = std::string("return tostring(") + expression + ")";
        luaL_dostring(L, code.c_str());
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }

    // A virtual clock, installed before the runtime reads it.
    struct InstalledClock {
        InstalledClock() { fClock.Install(); }
        Vun::VirtualClock fClock{1000};
    };
    InstalledClock fTime;
    Vun::VirtualClock& fClock = fTime.fClock;
    TestPlatform fPlatform;
    LogCapture fLog;
    Vun::Runtime fRuntime{fPlatform};
    lua_State* L = nullptr;
};

} // namespace VunTest
