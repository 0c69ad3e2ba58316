// The Lua side of native display objects: native properties and events sent
// to the object's own listeners.
#include <gtest/gtest.h>

#include <string>

#include "ServiceTestPlatform.h"
#include "test_game.h"

#include "Vun_Display.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxy.h"
#include "Vun_ObjectEvent.h"
#include "Vun_PlatformDisplayObject.h"
#include "Vun_StageObject.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using namespace TestGame;
using VunServiceTest::ServiceLogCapture;

namespace {

// Knows the native property "alpha2" and nothing else.
class NativeField : public Vun::PlatformDisplayObject {
public:
    explicit NativeField(Vun_Allocator* allocator) : PlatformDisplayObject(allocator) {}
    void Draw(Vun::Renderer&) const override {}
    void GetSelfBounds(Vun::Rect& rect) const override { rect = Vun::Rect(-5, -5, 5, 5); }
    bool Initialize() override { return true; }
    // Zero means nothing was pushed and the key is not one of this object's own.
    int ValueForKey(lua_State*, const char*) const override { return 0; }
    bool SetValueForKey(lua_State*, const char*, int) override { return false; }

    // The return value is the number of Lua values pushed. Other keys go to the base class, whose
    // answer of no values plus a warning is what the 'shape' cases check.
    int GetNativeProperty(lua_State* L, const char* key) override {
        if (std::string(key) != "alpha2") return PlatformDisplayObject::GetNativeProperty(L, key);
        lua_pushnumber(L, fAlpha2);
        return 1;
    }
    // Returns whether the key was taken; the base class answers false for the rest.
    bool SetNativeProperty(lua_State* L, const char* key, int valueIndex) override {
        if (std::string(key) != "alpha2") return PlatformDisplayObject::SetNativeProperty(L, key, valueIndex);
        fAlpha2 = lua_tonumber(L, valueIndex);
        return true;
    }

    double fAlpha2 = 0.5;
};

class NativeObjectLua : public GameFixture {
protected:
    // The order matters: the game is loaded and its run loop begun before the Lua state is used,
    // and the proxy must be initialized before it can be pushed as the global "field".
    void SetUp() override {
        GameFixture::SetUp();
        // The script's global table "log" is where listeners leave their records for the tests to
        // read back.
        ASSERT_EQ(0, Load({{"main", "log = {}"}}));
        fRuntime->BeginRunLoop();
        L = fRuntime->VMState();
        fField = new NativeField(fPlatform->GetAllocator());
        fRuntime->GetDisplay().GetStage()->Insert(-1, fField, false);
        fField->InitProxy(L);
        fField->GetProxy()->Push(L);
        lua_setglobal(L, "field");
        // The plain functions have no object of their own and take it as the first argument.
        lua_pushcfunction(L, Vun::PlatformDisplayObject::GetNativePropertyFunction);
        lua_setglobal(L, "getNative");
        lua_pushcfunction(L, Vun::PlatformDisplayObject::SetNativePropertyFunction);
        lua_setglobal(L, "setNative");
        // The bound functions carry the object with them, so Lua may call them with or without it
        // in front of the key.
        fField->PushBoundFunction(L, Vun::PlatformDisplayObject::GetNativePropertyFunction);
        lua_setglobal(L, "boundGet");
        fField->PushBoundFunction(L, Vun::PlatformDisplayObject::SetNativePropertyFunction);
        lua_setglobal(L, "boundSet");
    }
    // Wraps statements in a function called on the spot, which turns them into a single expression
    // that Eval can take.
    std::string Run(const std::string& code) { return Eval("(function() " + code + " end)()"); }

    ServiceLogCapture fLog;
    lua_State* L = nullptr;
    NativeField* fField = nullptr;
};

} // namespace

TEST_F(NativeObjectLua, NativePropertiesInBothCallForms) {
    struct Case {
        const char* code;
        const char* result;
    };
    // The cases share one object and run in order: the value starts at 0.5, becomes 2, then 3, so
    // moving a case changes what later ones read. The unknown key 'shape' gives false when set and
    // no values at all when read, which select('#') tells apart from a nil.
    const Case cases[] = {
        {"return getNative(field, 'alpha2')", "0.5"},
        {"return boundGet('alpha2')", "0.5"},
        {"return boundGet(field, 'alpha2')", "0.5"},
        {"return setNative(field, 'alpha2', 2)", "true"},
        {"return boundGet('alpha2')", "2"},
        {"return boundSet('alpha2', 3) and getNative(field, 'alpha2')", "3"},
        {"return setNative(field, 'shape', 1)", "false"},
        {"return select('#', getNative(field, 'shape'))", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, Run(c.code)) << c.code;
    }
    EXPECT_TRUE(fLog.Contains("WARNING: [object.getNativeProperty()] The native object does not support the key "
                              "(shape) on this platform."));
    EXPECT_TRUE(fLog.Contains("WARNING: [object.setNativeProperty()] The native object does not support the key "
                              "(shape) on this platform."));
}

// A missing key only warns, while a missing object raises a Lua error. The number 7 counts as a
// missing key, though Lua could convert it to a string.
TEST_F(NativeObjectLua, MissingKeyWarnsAndWrongTargetRaises) {
    EXPECT_EQ("0", Run("return select('#', getNative(field))"));
    EXPECT_EQ("0", Run("return select('#', boundGet())"));
    EXPECT_EQ("false", Run("return setNative(field)"));
    EXPECT_EQ("false", Run("return boundSet(7, 1)"));
    // Exactly two warnings per function: one from the plain form and one from the bound form
    // above.
    EXPECT_EQ(2, fLog.Count("WARNING: [object.getNativeProperty()] Key parameter is mandatory"));
    EXPECT_EQ(2, fLog.Count("WARNING: [object.setNativeProperty()] Key parameter is mandatory"));

    // Called with '.' instead of ':': the proxy error, not a crash.
    EXPECT_NE(std::string::npos, Run("return getNative('alpha2')").find("table expected"));
    // The error text comes back as Eval's result, so it can be searched like any other string.
    EXPECT_NE(std::string::npos, Run("return setNative(5, 'alpha2', 1)").find("table expected"));
}

TEST_F(NativeObjectLua, EventsReachTheObjectsOwnListeners) {
    // Comparing e.target with the global "field" shows that the listener gets the object's own
    // proxy, not another table for it.
    Run("field:addEventListener('finalize', function(e) "
        "log[#log + 1] = e.name .. ' ' .. tostring(e.target == field) end)");
    Vun::FinalizeEvent event;
    // No state handle yet: nothing is sent.
    EXPECT_EQ(0, fField->DispatchEventWithTarget(event));
    EXPECT_EQ("0", Eval("#log"));

    // The state handle gives the object a way to its Lua state; from here on the same event
    // reaches the listener.
    fField->SetHandle(fPlatform->GetAllocator(), fRuntime->VMContext()->GetStateHandle());
    EXPECT_EQ(0, fField->DispatchEventWithTarget(event));
    // A single entry also shows that the first event was dropped, not kept for later delivery.
    EXPECT_EQ("finalize true", Eval("table.concat(log, ',')"));
}
