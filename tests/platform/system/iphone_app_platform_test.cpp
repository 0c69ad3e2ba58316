// The application's platform over the headless host: the status-bar mode, the
// runtime-error alert and the root controller's properties; the host's alert
// presenter under them; system.scheduleNotification handed on to the
// notifications plugin.
#include "Vun_HeadlessHost.h"
#include "Vun_HostAlert.h"
#include "Vun_HostApplication.h"
#include "Vun_HostView.h"
#include "Vun_IPhoneAppPlatform.h"
#include "Vun_KestroViewController.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the application's delegate. Suspensions and button clicks go into one log, so
// tests can check their order as well as their number.
class RecordingDelegate : public Vun::MIPhoneAppDelegate {
public:
    explicit RecordingDelegate(Vun::HostViewController* controller, Vun::HostApplication& application)
        : fController(controller), fApplication(application) {}

    void Suspend() override {
        // Suspension comes before the alert opens.
        fLog.push_back("suspend with " + std::to_string(fApplication.GetAlertPresenter().GetOpenAlerts().size()) +
                       " open");
    }
    // The platform reaches the root controller through this call, so the status-bar and gesture
    // properties land there and not on the controller of the view.
    Vun::HostViewController* GetViewController() const override { return fController; }
    void AlertClickedButton(const Vun::HostAlert& alert, int index) override {
        fLog.push_back("clicked " + std::to_string(index) + " of " + alert.fTitle);
    }

    Vun::HostViewController* fController;
    Vun::HostApplication& fApplication;
    std::vector<std::string> fLog;
};

class IPhoneAppPlatformTest : public ::testing::Test {
protected:
    // The members are built in the order they are declared: the host before the view controller
    // and delegate that refer to it, the root controller before the delegate that gets its
    // address.
    IPhoneAppPlatformTest() : fViewController(fHost), fDelegate(&fRootController, fHost.GetApplication()) {
        // Set before LoadView, so that the view already loads with context creation refused.
        fHost.SetFailContextCreation(true); // no GL needed here
        fViewController.LoadView();
        Vun::HostBundle bundle;
        bundle.fIdentifier = "com.example.game";
        // The tests here need no application files, so the root may be a folder that does not
        // exist, and no user defaults are passed.
        fPlatform = std::make_unique<Vun::IPhoneAppPlatform>(
            fHost, *fViewController.GetView(), bundle, Vun::HostDirectories::ForRoot("/nonexistent/root"),
            Vun::HostLocale::FromNames("en_US", nullptr), nullptr, Vun::DeviceProfile(), &fDelegate);
        L = luaL_newstate();
    }
    ~IPhoneAppPlatformTest() override { lua_close(L); }

    Vun::HeadlessHost fHost;
    Vun::KestroViewController fViewController;
    Vun::HostViewController fRootController;
    RecordingDelegate fDelegate;
    std::unique_ptr<Vun::IPhoneAppPlatform> fPlatform;
    lua_State* L = nullptr;
};

TEST_F(IPhoneAppPlatformTest, StatusBarModesSetTheBarAndTheRootController) {
    struct Case {
        bool hiddenBefore;
        int mode;
        bool hidden;        // afterwards
        int style;          // the application's style
        int preferredStyle; // the controller's
        int modeRead;
    } cases[] = {
        {false, 0, true, 0, 0, 0},
        {true, 0, true, 0, 0, 0},
        {false, 1, false, 0, 1, 1},
        {false, 2, false, 1, 1, 2},
        {true, 3, false, 2, 0, 3}, // a hidden bar is shown, then styled
        {false, 4, false, 0, 1, 1},
        {false, 5, false, 2, 0, 3},
        {true, 9, false, 0, 0, 1}, // no style for an unknown mode
    };
    // Mode 0 hides the bar and leaves both styles alone; the other modes show it. The mode read
    // back is worked out from the bar's state and not remembered, so modes with the same effect
    // merge: 4 sets what 1 sets and reads as 1, 5 reads as 3, and the unknown 9 leaves style 0,
    // which reads as 1.
    for (const Case& c : cases) {
        Vun::HostApplication& application = fHost.GetApplication();
        // Both the application and the root controller are reset, or the result of one case would
        // leak into the next and a mode that sets nothing could still look right.
        application.SetStatusBarHidden(c.hiddenBefore);
        application.SetStatusBarStyle(0);
        fRootController.SetPrefersStatusBarHidden(c.hiddenBefore);
        fRootController.SetPreferredStatusBarStyle(0);
        const int updates = fRootController.GetAppearanceUpdateCount();

        fPlatform->SetStatusBarMode(c.mode);
        EXPECT_EQ(application.IsStatusBarHidden(), c.hidden) << c.mode;
        EXPECT_EQ(fRootController.GetPrefersStatusBarHidden(), c.hidden) << c.mode;
        EXPECT_EQ(application.GetStatusBarStyle(), c.style) << c.mode;
        EXPECT_EQ(fRootController.GetPreferredStatusBarStyle(), c.preferredStyle) << c.mode;
        EXPECT_EQ(fPlatform->GetStatusBarMode(), c.modeRead) << c.mode;
        // One update for each call, even when visibility and style both change. The count is
        // compared with the value from before, since it grows over the whole loop.
        EXPECT_EQ(fRootController.GetAppearanceUpdateCount(), updates + 1) << c.mode;
    }
    // The view's own controller is not the root one.
    EXPECT_EQ(fViewController.GetAppearanceUpdateCount(), 0);
    // The bar is visible after the last case, so the 0 comes from the unknown style 7 and not from
    // a hidden bar.
    fHost.GetApplication().SetStatusBarStyle(7);
    EXPECT_EQ(fPlatform->GetStatusBarMode(), 0);
}

TEST_F(IPhoneAppPlatformTest, RuntimeErrorSuspendsThenAlertsWithTheDelegate) {
    fPlatform->RuntimeErrorNotification("Runtime error", "?:0: main.lua:3: attempt to index ?:0: nil", "trace");
    // The log entry holds the number of open alerts at the time of suspension; 0 shows that the
    // alert was opened afterwards.
    ASSERT_EQ(fDelegate.fLog, std::vector<std::string>{"suspend with 0 open"});
    Vun::HostAlertPresenter& alerts = fHost.GetApplication().GetAlertPresenter();
    ASSERT_EQ(alerts.GetOpenAlerts().size(), 1u);
    // A copy, because clicking removes the alert from the list and a reference into it would
    // dangle in the checks that follow.
    const Vun::HostAlert alert = alerts.GetOpenAlerts()[0];
    EXPECT_EQ(alert.fTitle, "Runtime error");
    // "?:0: " is taken out wherever it occurs, here at the start and before "nil".
    EXPECT_EQ(alert.fMessage, "main.lua:3: attempt to index nil");
    EXPECT_EQ(alert.fButtons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alert.fDelegate, &fDelegate);

    // A wrong button or an unknown id is refused and leaves the alert open, as the size check
    // below confirms.
    EXPECT_FALSE(alerts.Click(alert.fId, 1)); // no second button
    EXPECT_FALSE(alerts.Click(alert.fId + 1, 0));
    EXPECT_EQ(alerts.GetOpenAlerts().size(), 1u);
    EXPECT_TRUE(alerts.Click(alert.fId, 0));
    EXPECT_TRUE(alerts.GetOpenAlerts().empty());
    EXPECT_EQ(fDelegate.fLog.back(), "clicked 0 of Runtime error");
    EXPECT_FALSE(alerts.Click(alert.fId, 0)); // closed alerts stay closed

    EXPECT_EQ(Vun::IPhoneAppPlatform::AlertTextForMessage(nullptr), "");
    EXPECT_EQ(Vun::IPhoneAppPlatform::AlertTextForMessage("??:0: :0: x"), "?:0: x");
}

TEST_F(IPhoneAppPlatformTest, RootControllerPropertiesComeBeforeTheApplicationKeys) {
    lua_pushboolean(L, 1);
    fPlatform->SetNativeProperty(L, "prefersHomeIndicatorAutoHidden", 1);
    fPlatform->SetNativeProperty(L, "preferredScreenEdgesDeferringSystemGestures", 1);
    EXPECT_TRUE(fRootController.GetPrefersHomeIndicatorAutoHidden());
    // The Lua boolean becomes a number in the controller, 15 for true and 0 for false, but reads
    // back as a boolean, as the loop below checks.
    EXPECT_EQ(fRootController.GetPreferredScreenEdgesDeferringSystemGestures(), 15);
    // One appearance update for each of the two properties set.
    EXPECT_EQ(fRootController.GetAppearanceUpdateCount(), 2);
    lua_settop(L, 0);
    for (const char* key : {"prefersHomeIndicatorAutoHidden", "preferredScreenEdgesDeferringSystemGestures"}) {
        ASSERT_EQ(fPlatform->PushNativeProperty(L, key), 1) << key;
        EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN) << key;
        EXPECT_TRUE(lua_toboolean(L, -1)) << key;
        lua_pop(L, 1);
    }
    lua_pushboolean(L, 0);
    fPlatform->SetNativeProperty(L, "preferredScreenEdgesDeferringSystemGestures", 1);
    EXPECT_EQ(fRootController.GetPreferredScreenEdgesDeferringSystemGestures(), 0);
    lua_settop(L, 0);

    // Other keys are the application's.
    lua_pushinteger(L, 4);
    fPlatform->SetNativeProperty(L, "applicationIconBadgeNumber", 1);
    EXPECT_EQ(fHost.GetApplication().GetIconBadgeNumber(), 4);
    // An unknown key pushes nothing, so the count is 0 and there is nothing to pop.
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "unknownKey"), 0);
}

TEST(HostAlertPresenter, ShowHookSeesEachAlertAndForgetDropsADelegatesAlerts) {
    Vun::HostAlertPresenter presenter;
    class Delegate : public Vun::MHostAlertDelegate {
    public:
        void AlertClickedButton(const Vun::HostAlert&, int index) override { fClicked.push_back(index); }
        std::vector<int> fClicked;
    } first, second;
    // A hook that answers at once, as a blocking dialog would.
    presenter.SetShowHook([&presenter](const Vun::HostAlert& alert) {
        // Only "auto" is answered here; the later alerts pass through the hook untouched and stay
        // open. The click inside the hook succeeds only if Show has listed the alert before
        // calling it.
        if (alert.fTitle == "auto") {
            EXPECT_TRUE(presenter.Click(alert.fId, 1));
        }
    });
    presenter.Show("auto", "", {"A", "B"}, &first);
    // The delegate has its answer by the time Show returns.
    EXPECT_EQ(first.fClicked, std::vector<int>{1});
    EXPECT_TRUE(presenter.GetOpenAlerts().empty());

    const uint64_t kept = presenter.Show("kept", "", {"OK"}, &second);
    presenter.Show("dropped", "", {"OK"}, &first);
    presenter.Show("dropped too", "", {"OK"}, &first);
    // Drops both alerts of this delegate without clicking them, so its record still has just the
    // one entry from "auto". The alert of the other delegate stays.
    presenter.Forget(&first);
    ASSERT_EQ(presenter.GetOpenAlerts().size(), 1u);
    EXPECT_EQ(presenter.GetOpenAlerts()[0].fId, kept);
    EXPECT_EQ(first.fClicked.size(), 1u);
    // No buttons: nothing can be chosen.
    const uint64_t bare = presenter.Show("bare", "", {}, nullptr);
    EXPECT_FALSE(presenter.Click(bare, 0));
}

// Only its address is used, as a handle that can be recognised later.
int sNotificationHandle = 0;

// The plugin's scheduleNotification: a "notification" userdata holding the
// handle, when called with 60 seconds.
int PluginScheduleNotification(lua_State* L) {
    if (lua_tointeger(L, 1) != 60) {
        return luaL_error(L, "wrong time");
    }
    // The handle sits in a full userdata tagged with the "notification" metatable. The test
    // registers that metatable beforehand; otherwise the lookup below would push nil and the
    // userdata would stay untagged.
    void** box = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *box = &sNotificationHandle;
    luaL_getmetatable(L, "notification");
    lua_setmetatable(L, -2);
    return 1;
}

TEST_F(IPhoneAppPlatformTest, NotificationsGoToThePluginAndCancelAllClearsTheBadge) {
    // The standard libraries provide the package table, which the plugin is registered in further
    // down.
    luaL_openlibs(L);
    luaL_newmetatable(L, "notification");
    lua_pop(L, 1);
    lua_pushinteger(L, 60);
    EXPECT_EQ(fPlatform->ScheduleNotification(L, 1), nullptr); // no plugin
    // The stack keeps its height after each call, whether it works, finds no plugin or meets an
    // error, so the caller's arguments stay where they were.
    EXPECT_EQ(lua_gettop(L), 1);

    lua_register(L, "pluginSchedule", PluginScheduleNotification);
    // An entry in package.preload lets require find the plugin without a file.
    ASSERT_EQ(0, luaL_dostring(L, "package.preload['plugin.notifications'] = function() "
                                  "return { scheduleNotification = pluginSchedule } end"));
    EXPECT_EQ(fPlatform->ScheduleNotification(L, 1), &sNotificationHandle);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pushinteger(L, 30);
    // The 30 is at index 2 here but reaches the plugin as its first argument, where it raises
    // "wrong time". The error ends as a null handle and does not reach the caller.
    EXPECT_EQ(fPlatform->ScheduleNotification(L, 2), nullptr); // the plugin's error is logged
    EXPECT_EQ(lua_gettop(L), 2);

    fHost.GetApplication().SetIconBadgeNumber(3);
    // Cancelling one notification leaves the badge alone; a null handle means all of them and sets
    // the badge to 0.
    fPlatform->CancelNotification(&sNotificationHandle);
    EXPECT_EQ(fHost.GetApplication().GetIconBadgeNumber(), 3);
    fPlatform->CancelNotification(nullptr);
    EXPECT_EQ(fHost.GetApplication().GetIconBadgeNumber(), 0);
}

TEST_F(IPhoneAppPlatformTest, OneNativeAlertAtATimeAndClosedHandlesAreIgnored) {
    Vun::HostAlertPresenter& presenter = fHost.GetApplication().GetAlertPresenter();
    const char* labels[] = {"No", "Yes"};
    void* first = fPlatform->ShowNativeAlert("Save", "Keep?", labels, 2, nullptr);
    ASSERT_NE(nullptr, first);
    // Refused with null while the first alert is open, and the presenter never sees it. The caller
    // has to wait for an answer or cancel.
    EXPECT_EQ(nullptr, fPlatform->ShowNativeAlert("Other", "Busy", labels, 1, nullptr));
    ASSERT_EQ(1u, presenter.GetOpenAlerts().size());
    EXPECT_EQ(std::vector<std::string>({"No", "Yes"}), presenter.GetOpenAlerts()[0].fButtons);

    // The user answers; the old handle then names nothing.
    ASSERT_TRUE(presenter.Click(presenter.GetOpenAlerts()[0].fId, 1));
    void* second = fPlatform->ShowNativeAlert("Next", "Shown", labels, 1, nullptr);
    ASSERT_NE(nullptr, second);
    // The first alert is already answered, so its handle must not close the second one, which is
    // open now.
    fPlatform->CancelNativeAlert(first, 0);
    EXPECT_EQ(1u, presenter.GetOpenAlerts().size());
    fPlatform->CancelNativeAlert(second, 0);
    EXPECT_TRUE(presenter.GetOpenAlerts().empty());
}

TEST_F(IPhoneAppPlatformTest, StorePopupsOpenTheStorePageOfTheApplication) {
    fHost.SetHandledSchemes({"itms-apps"});
    EXPECT_TRUE(fPlatform->CanShowPopup("appstore"));
    EXPECT_TRUE(fPlatform->CanShowPopup("rateApp"));
    EXPECT_FALSE(fPlatform->CanShowPopup("mail"));
    EXPECT_FALSE(fPlatform->CanShowPopup("sms"));

    lua_newtable(L);
    // Without iOSAppId there is no page to open, so the popup is refused even though its name is
    // supported.
    EXPECT_FALSE(fPlatform->ShowPopup(L, "appStore", lua_gettop(L)));
    lua_pushstring(L, "12345");
    lua_setfield(L, -2, "iOSAppId");
    EXPECT_TRUE(fPlatform->ShowPopup(L, "appStore", lua_gettop(L)));
    EXPECT_FALSE(fPlatform->ShowPopup(L, "mail", lua_gettop(L)));
    lua_pop(L, 1);
    // Exactly one URL, built from the id in the table: the refused calls opened nothing.
    EXPECT_EQ(std::vector<std::string>({"itms-apps:///us/app/id12345"}), fHost.GetOpenedURLs());
}

} // namespace
