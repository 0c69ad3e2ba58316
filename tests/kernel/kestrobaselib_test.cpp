/*
 * Runs short Lua scripts against kestrobaselib.print and compares what arrives in the system log.
 * The fixture installs a capturing log, then opens the libraries in a new Lua state. Each script
 * runs protected, so a test can check the raised error and the logged messages separately.
 */
#include "Vun_Log.h"
#include "Vun_LuaLibKestroBase.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CaptureSystemLog : public Vun::MSystemLog {
public:
    void Write(const char* message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

class KestroBaseLib : public ::testing::Test {
protected:
    void SetUp() override {
        Vun_LogSetSystemLog(&fCapture);
        L = luaL_newstate();
        luaL_openlibs(L);
        Vun_OpenKestroBaseLibrary(L);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        // Detach before the fixture is destroyed, or the log would keep a pointer to the dead
        // fCapture.
        Vun_LogSetSystemLog(nullptr);
    }
    // Runs code in protected mode; returns the error message, or "" on success.
    std::string Run(const char* code) {
        // A failed load skips the call, and either failure leaves one error value on the stack,
        // which is popped below.
        if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }
    CaptureSystemLog fCapture;
    lua_State* L = nullptr;
};

} // namespace

TEST_F(KestroBaseLib, PrintJoinsTextsWithTabsIntoOneSystemLogMessage) {
    // Goes to the system log whatever the sink of the engine log is.
    const Vun::LogSink saved = Vun_LogGetSink();
    Vun_LogSetSink(Vun::LogSink::kStandardOutput);
    EXPECT_EQ(Run("kestrobaselib.print(nil, true, 1.5)"), "");
    EXPECT_EQ(Run("kestrobaselib.print()"), "");
    // Lua reads \142 as the decimal byte 0x8E, é in Mac Roman, which must arrive as UTF-8 C3 A9.
    EXPECT_EQ(Run("kestrobaselib.print(setmetatable({}, {__tostring = function() return 'obj' end}), 'caf\\142')"), "");
    Vun_LogSetSink(saved);
    EXPECT_EQ(fCapture.messages,
              (std::vector<std::string>{"nil\ttrue\t1.5", "", "obj\tcaf\xc3\xa9"}));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(KestroBaseLib, PrintRaisesWhenTostringGivesNoText) {
    const std::string message =
        Run("kestrobaselib.print(1, setmetatable({}, {__tostring = function() return {} end}))");
    EXPECT_NE(message.find("'tostring' must return a string to 'print'"), std::string::npos) << message;
    EXPECT_TRUE(fCapture.messages.empty());
}
