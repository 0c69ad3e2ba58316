// The fixture of the tests of plugins that run on a headless host's run
// loop: a runtime over the test platform whose Lua state has the standard
// libraries, the small Runtime dispatcher, the plugin library base and the
// system library, and loads plugins with the host as their context.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "KestroLuaLibrary.h"
#include "LuaTestSupport.h"
#include "Vun_HeadlessHost.h"
#include "Vun_LuaLibSystem.h"
#include "host_plugin_context.h"
#include "lua_run.h"

namespace VunTest {

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = fRuntime.VMState();
        Vun::LuaContext::InitializeLibraries(L);
        Run(kMiniRuntime);
        KestroLibraryInitialize(L);
        Vun::LuaLibSystem::Open(L);
        lua_pop(L, 1);
        Kestro::IOSLoader::Register(L, &fContext);
    }

    void Run(const char* source) { ASSERT_EQ(0, luaL_dostring(L, source)) << lua_tostring(L, -1); }
    void Run(const std::string& source) { Run(source.c_str()); }

    // The expression's value through tostring, or "error: " and the message.
    std::string Global(const std::string& expression) { return KestroTest::EvalLua(L, expression); }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    Vun::HeadlessHost fHost;
    HostPluginContext fContext{fHost};
    TestPlatform fPlatform;
    LogCapture fLog;
    Vun::Runtime fRuntime{fPlatform};
    lua_State* L = nullptr;
};

} // namespace VunTest
