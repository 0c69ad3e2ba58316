// The web popup's URL decisions and the native display object base.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServiceTestPlatform.h"
#include "Vun_Display.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaResource.h"
#include "Vun_PlatformDisplayObject.h"
#include "Vun_PlatformWebPopup.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

using VunServiceTest::ServiceLogCapture;
using VunServiceTest::ServiceTestPlatform;
using VunServiceTest::TempRoot;

namespace {

// Exercises two base classes through small subclasses that give fixed answers, so what is tested
// is the base behaviour itself. A fixture owns a test platform, a runtime and the runtime's Lua
// state, and turns Lua expressions into listener resources. The popup test hands such listeners
// over and compares the popup's answers with what the listener recorded in a Lua global. The
// display object test checks bounds, listener state and property warnings. Both finish by
// destroying the runtime, after which neither object may reach Lua any more.
class Popup : public Vun::PlatformWebPopup {
public:
    int ValueForKey(lua_State*, const char*) const override { return 0; }
    bool SetValueForKey(lua_State*, const char*, int) override { return false; }
    void Show(const Vun::MPlatform&, const char*) override {}
    bool Close() override { return false; }
    void ReservedPopupHookA(void*) override {}
    void ReservedPopupHookB(void*) override {}
};

class Field : public Vun::PlatformDisplayObject {
public:
    explicit Field(Vun_Allocator* allocator) : PlatformDisplayObject(allocator) {}
    void Draw(Vun::Renderer&) const override {}
    // Width 100 and height 20 differ, so an x and y mix-up shows: moved by (100, 200) this gives
    // 50 to 150 across and 190 to 210 down.
    void GetSelfBounds(Vun::Rect& rect) const override { rect = Vun::Rect(-50, -10, 50, 10); }
    bool Initialize() override { return true; }
    // The 0 here and the false below mean that no key is supported, which leads the base class to
    // log the two warnings the test looks for.
    int ValueForKey(lua_State*, const char*) const override { return 0; }
    bool SetValueForKey(lua_State*, const char*, int) override { return false; }
};

class PlatformViews : public ::testing::Test {
protected:
    TempRoot root;
    ServiceLogCapture log;
    std::unique_ptr<ServiceTestPlatform> platform;
    // Declared after the platform it refers to, so it is destroyed first.
    std::unique_ptr<Vun::Runtime> runtime;
    // Borrowed from the runtime: it dangles after runtime.reset() and must not be used from then
    // on.
    lua_State* L = nullptr;

    void SetUp() override {
        platform = std::make_unique<ServiceTestPlatform>(root.Path());
        runtime = std::make_unique<Vun::Runtime>(*platform);
        L = runtime->VMState();
        luaL_openlibs(L);
    }
    // Prefixing "return " leaves the expression's value on top of the stack, where the resource
    // picks it up at index -1. The pop afterwards keeps the stack level, which the popup test
    // checks.
    Vun::LuaResource* Listener(const std::string& code) {
        EXPECT_EQ(0, luaL_dostring(L, ("return " + code).c_str())) << lua_tostring(L, -1);
        auto* resource = new Vun::LuaResource(runtime->VMContext()->GetStateHandle(), -1);
        lua_pop(L, 1);
        return resource;
    }
};

} // namespace

TEST_F(PlatformViews, WebPopupAsksItsListener) {
    Popup popup;
    EXPECT_TRUE(popup.ShouldLoadUrl("https://a"));
    EXPECT_FALSE(popup.DidFailLoadUrl("https://a", "offline", -1009));

    const int top = lua_gettop(L);
    // The listener overwrites the global seen on each call. tostring turns a field the event lacks
    // into "nil", so the string also shows which fields were absent.
    popup.SetListener(Listener("function(e) seen = e.name .. ' ' .. e.url .. ' ' .. tostring(e.type) .. ' ' .. "
                               "tostring(e.errorMessage) .. ' ' .. tostring(e.errorCode) "
                               "return e.url == 'https://ok' end"));
    EXPECT_TRUE(popup.ShouldLoadUrl("https://ok"));
    EXPECT_FALSE(popup.ShouldLoadUrl("https://no"));
    luaL_dostring(L, "return seen");
    // Holds the second request only. A plain load request carries no type, message or code, hence
    // three nils.
    EXPECT_STREQ("urlRequest https://no nil nil nil", lua_tostring(L, -1));
    lua_pop(L, 1);
    EXPECT_TRUE(popup.DidFailLoadUrl("https://ok", "offline", -1009));
    luaL_dostring(L, "return seen");
    EXPECT_STREQ("urlRequest https://ok nil offline -1009", lua_tostring(L, -1));
    lua_pop(L, 1);
    EXPECT_FALSE(popup.IsInCallback());

    // A failing listener: loading goes on, failures count as not handled.
    popup.SetListener(Listener("function(e) error('broken') end"));
    EXPECT_TRUE(popup.ShouldLoadUrl("https://x"));
    EXPECT_FALSE(popup.DidFailLoadUrl("https://x", "m", 1));
    // A table listener without the method.
    popup.SetListener(Listener("{}"));
    EXPECT_TRUE(popup.ShouldLoadUrl("https://x"));
    // Each value the test pushed has been popped, so a difference here would come from the popup's
    // own calls, the failing one included.
    EXPECT_EQ(top, lua_gettop(L));

    // The listener sees the popup as busy while it is asked.
    static Popup* sPopup = &popup;
    // A C function for Lua cannot capture, so the popup is reached through the static pointer.
    lua_pushcfunction(L, [](lua_State* S) {
        lua_pushboolean(S, sPopup->IsInCallback());
        return 1;
    });
    lua_setglobal(L, "busy");
    popup.SetListener(Listener("function(e) return busy() end"));
    EXPECT_TRUE(popup.ShouldLoadUrl("https://x"));
    EXPECT_FALSE(popup.IsInCallback());

    // No listener once the state is gone.
    popup.SetListener(Listener("function(e) return false end"));
    // The listener just set would answer false, so the true below shows that it is not consulted
    // once the runtime is gone.
    runtime.reset();
    EXPECT_TRUE(popup.ShouldLoadUrl("https://x"));
}

TEST_F(PlatformViews, NativeObjectBoundsAndProperties) {
    Field field(platform->GetAllocator());
    field.Translate(100, 200);
    Vun::Rect bounds;
    field.GetScreenBounds(bounds);  // on no stage: scaled only (by 1)
    EXPECT_EQ(50.0f, bounds.xMin);
    EXPECT_EQ(190.0f, bounds.yMin);
    EXPECT_EQ(150.0f, bounds.xMax);
    EXPECT_EQ(210.0f, bounds.yMax);
    float x = -1, y = -1;
    field.GetScreenOffsets(x, y);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    // The point is the centre of the bounds above, yet the base class reports no hit.
    EXPECT_FALSE(field.HitTest(100, 200));

    EXPECT_EQ(nullptr, field.GetListenerState());
    field.SetHandle(platform->GetAllocator(), runtime->VMContext()->GetStateHandle());
    EXPECT_EQ(L, field.GetListenerState());

    EXPECT_EQ(0, field.GetNativeProperty(L, "color"));
    EXPECT_FALSE(field.SetNativeProperty(L, "color", 1));
    EXPECT_TRUE(log.Contains("WARNING: [object.getNativeProperty()] The native object does not support the key "
                             "(color) on this platform."));
    EXPECT_TRUE(log.Contains("WARNING: [object.setNativeProperty()] The native object does not support the key "
                             "(color) on this platform."));

    Vun::Rect popupBounds(10, 20, 30, 40);
    // The origin offset is added before scaling, as in (10 + ox) * 2. Different scales per axis
    // would reveal a swap.
    Vun::PlatformDisplayObject::CalculateScreenBounds(runtime->GetDisplay(), popupBounds, 2.0f, 0.5f);
    const float ox = runtime->GetDisplay().GetXOriginOffset();
    const float oy = runtime->GetDisplay().GetYOriginOffset();
    EXPECT_FLOAT_EQ((10 + ox) * 2.0f, popupBounds.xMin);
    EXPECT_FLOAT_EQ((40 + oy) * 0.5f, popupBounds.yMax);

    runtime.reset();
    EXPECT_EQ(nullptr, field.GetListenerState());
}
