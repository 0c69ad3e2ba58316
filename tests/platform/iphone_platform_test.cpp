// The view platforms over the headless host: surface and timer on the view,
// URLs, idle timer, safe area and status bar from the device profile, system
// information and the application's native properties.
#include "Vun_HeadlessHost.h"
#include "Vun_HostApplication.h"
#include "Vun_HostURL.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroViewController.h"
#include "Vun_MCallback.h"
#include "Vun_PlatformSurface.h"
#include "Vun_PlatformTimer.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// CreateTimerWithCallback needs a callback to take; the test only looks at interval and running
// state, so a tick does nothing.
class NoCallback : public Vun::MCallback {
public:
    void operator()() override {}
};

// Members are destroyed in reverse order, so the platform goes before the bundle, controller and
// host it was given. The raw Lua state is closed in the destructor body, ahead of them all.
class IPhonePlatformTest : public ::testing::Test {
protected:
    IPhonePlatformTest() : fController(fHost) {
        // The setting has to be in place before LoadView, and LoadView before Recreate, which
        // dereferences the controller's view.
        fHost.SetFailContextCreation(true); // no GL needed here
        fController.LoadView();
        fBundle.fIdentifier = "com.example.game";
        fBundle.fResourceDirectory = "/games/example";
        Recreate();
        L = luaL_newstate();
    }
    ~IPhonePlatformTest() override { lua_close(L); }
    // Builds a platform from fBundle as it stands now. A test that edits the bundle calls this
    // again, so the new values count whether or not a platform keeps its own copy.
    void Recreate() {
        fPlatform = std::make_unique<Vun::IPhoneViewPlatform>(fHost, *fController.GetView(), fBundle,
                                                              Vun::HostDirectories::ForRoot("/nonexistent/root"),
                                                              Vun::HostLocale::FromNames("en_GB", nullptr), nullptr,
                                                              Profile());
    }
    // Only the model is set. The sizes, scale and insets the tests expect come from the defaults
    // of DeviceProfile, so a change to those defaults shows up here as failing numbers.
    static Vun::DeviceProfile Profile() {
        Vun::DeviceProfile profile;
        profile.model = "iPhone";
        return profile;
    }

    Vun::HeadlessHost fHost;
    Vun::KestroViewController fController;
    Vun::HostBundle fBundle;
    std::unique_ptr<Vun::IPhoneViewPlatform> fPlatform;
    lua_State* L = nullptr;
};

TEST_F(IPhonePlatformTest, SurfaceAndTimerServeTheView) {
    std::unique_ptr<Vun::PlatformSurface> surface(fPlatform->CreateScreenSurface());
    EXPECT_EQ(surface->Width(), 828); // 414 points at scale 2
    // 1792 pixels are 896 points at the same scale; DeviceWidth below stays in points.
    EXPECT_EQ(surface->Height(), 1792);
    EXPECT_EQ(surface->DeviceWidth(), 414);

    NoCallback callback;
    std::unique_ptr<Vun::PlatformTimer> timer(fPlatform->CreateTimerWithCallback(callback));
    timer->SetInterval(16);
    // The interval is in milliseconds and the rate in whole frames: 1000 / 16 = 62.5, which
    // becomes 62. The rate is kept by the controller, not by the timer alone.
    EXPECT_EQ(fController.GetPreferredFramesPerSecond(), 62);
    EXPECT_TRUE(timer->IsRunning());
    // Pausing the controller is enough to stop the timer; nothing is called on the timer itself.
    fController.SetPaused(true);
    EXPECT_FALSE(timer->IsRunning());
}

TEST_F(IPhonePlatformTest, URLsAreCheckedThenHandedToTheHost) {
    struct Case {
        const char* url;
        int canOpen;  // -1 unparsable, 0 no handler, 1 handled
    } cases[] = {
        {"https://example.com/path?q=%41#top", 1},
        {"HTTPS://EXAMPLE.COM", 1},
        {"mailto:someone@example.com", 1},
        {"ftp://example.com", 0},
        {"relative/path", 0},
        {"https://example.com/a b", -1},
        {"https://example.com/%zz", -1},
        {"https://example.com/%4", -1},
        {"1http://x", -1},
        {"http://x\n; rm -rf /", -1},
        {"", -1},
        {nullptr, -1},
    };
    size_t opened = 0;
    for (const Case& c : cases) {
        const char* name = c.url ? c.url : "(null)";
        EXPECT_EQ(fPlatform->CanOpenURL(c.url), c.canOpen) << name;
        // OpenURL succeeds just for the rows marked 1: a URL that parses but has no handler fails
        // like one that does not parse.
        EXPECT_EQ(fPlatform->OpenURL(c.url), c.canOpen == 1) << name;
        if (c.canOpen == 1) {
            ++opened;
            // This also shows that CanOpenURL opens nothing, as each handled row adds one entry.
            // It is an ASSERT because back() on an empty list would be undefined.
            ASSERT_EQ(fHost.GetOpenedURLs().size(), opened);
            // The host gets the text unchanged: the upper-case HTTPS row is not turned to lower
            // case.
            EXPECT_EQ(fHost.GetOpenedURLs().back(), c.url);
        }
    }
    // The three handled rows come first, so an entry added by a later, rejected row would only be
    // noticed here.
    EXPECT_EQ(fHost.GetOpenedURLs().size(), 3u);
}

TEST_F(IPhonePlatformTest, IdleTimerSafeAreaAndStatusBarFromTheProfile) {
    EXPECT_TRUE(fPlatform->GetIdleTimer());
    fPlatform->SetIdleTimer(false);
    // The two flags are opposites: the platform says whether the idle timer runs, the application
    // whether it is disabled.
    EXPECT_TRUE(fHost.GetApplication().IsIdleTimerDisabled());
    EXPECT_FALSE(fPlatform->GetIdleTimer());

    // Starting from -1 proves that the zero insets were really written.
    float top = -1, left = -1, bottom = -1, right = -1;
    fPlatform->GetSafeAreaInsetsPixels(top, left, bottom, right);
    // Pixels again: 96 is 48 points at scale 2, and the bottom's 68 is 34 points.
    EXPECT_FLOAT_EQ(top, 96.0f);
    EXPECT_FLOAT_EQ(left, 0.0f);
    EXPECT_FLOAT_EQ(bottom, 68.0f);
    EXPECT_FLOAT_EQ(right, 0.0f);

    EXPECT_EQ(fPlatform->GetStatusBarHeight(), 20);
    // The top height in pixels equals the top safe area inset, not twice the 20 reported above.
    EXPECT_EQ(fPlatform->GetTopStatusBarHeightPixels(), 96);
    EXPECT_EQ(fPlatform->GetBottomStatusBarHeightPixels(), 0);
    fHost.GetApplication().SetStatusBarHidden(true);
    EXPECT_EQ(fPlatform->GetTopStatusBarHeightPixels(), 0);
    EXPECT_FLOAT_EQ(fPlatform->GetStandardFontSize(), 34.0f);
    EXPECT_STREQ(fPlatform->GetDevice().GetModel(), "iPhone");
}

TEST_F(IPhonePlatformTest, SystemInfoNativePropertiesAndPluginsFolder) {
    // A null text means that the value is not compared as a string.
    struct Info {
        const char* key;
        int type;
        const char* text;
    } infos[] = {
        {"appName", LUA_TSTRING, ""},           {"appVersionString", LUA_TSTRING, ""},
        {"darkMode", LUA_TBOOLEAN, nullptr},    {"reduceMotion", LUA_TBOOLEAN, nullptr},
        {"bundleID", LUA_TSTRING, "com.example.game"}, {"isoCountryCode", LUA_TSTRING, "GB"},
        {"whatever", LUA_TNIL, nullptr},
    };
    for (const Info& info : infos) {
        // One value is pushed even for an unknown key, which gives nil, so the reads at -1 below
        // and the pop are valid for every row.
        ASSERT_EQ(fPlatform->PushSystemInfo(L, info.key), 1) << info.key;
        EXPECT_EQ(lua_type(L, -1), info.type) << info.key;
        if (info.text) {
            EXPECT_STREQ(lua_tostring(L, -1), info.text) << info.key;
        }
        if (info.type == LUA_TBOOLEAN) {
            EXPECT_FALSE(lua_toboolean(L, -1)) << info.key;
        }
        lua_pop(L, 1);
    }
    // Without these two fields the same keys gave empty strings in the loop above.
    fBundle.fDisplayName = "Example";
    fBundle.fVersion = "1.2";
    Recreate();
    fPlatform->PushSystemInfo(L, "appName");
    fPlatform->PushSystemInfo(L, "appVersionString");
    EXPECT_STREQ(lua_tostring(L, -2), "Example");
    EXPECT_STREQ(lua_tostring(L, -1), "1.2");
    lua_settop(L, 0);

    // The last argument of SetNativeProperty is the stack index of the value. The values stay on
    // the stack, so they sit at 1, 2 and 3, and the unknown key reuses index 3.
    lua_pushinteger(L, 5);
    fPlatform->SetNativeProperty(L, "applicationIconBadgeNumber", 1);
    lua_pushboolean(L, 0);
    fPlatform->SetNativeProperty(L, "applicationSupportsShakeToEdit", 2);
    lua_pushboolean(L, 1);
    fPlatform->SetNativeProperty(L, "networkActivityIndicatorVisible", 3);
    fPlatform->SetNativeProperty(L, "unknownKey", 3);
    lua_settop(L, 0);
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "applicationIconBadgeNumber"), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "applicationSupportsShakeToEdit"), 1);
    EXPECT_FALSE(lua_toboolean(L, -1));
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "networkActivityIndicatorVisible"), 1);
    EXPECT_TRUE(lua_toboolean(L, -1));
    // Unlike PushSystemInfo, an unknown property pushes nothing and returns 0, which leaves three
    // values from four calls.
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "unknownKey"), 0);
    EXPECT_EQ(lua_gettop(L), 3);
    lua_settop(L, 0);
    // Zero is a real value that replaces the 5, not a missing one.
    lua_pushinteger(L, 0);
    fPlatform->SetNativeProperty(L, "applicationIconBadgeNumber", 1);
    EXPECT_EQ(fHost.GetApplication().GetIconBadgeNumber(), 0);

    Vun::String path;
    // Plugins are looked up under the bundle's resource directory, not under the root given to
    // HostDirectories.
    fPlatform->PathForFile("p.so", Vun::MPlatform::kPluginsDir, 0, path);
    EXPECT_STREQ(path.GetString(), "/games/example/kestro-plugins/p.so");
}

} // namespace
