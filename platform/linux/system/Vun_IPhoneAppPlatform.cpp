/*
 * Adds to the view platform the services that concern the whole application: the store, the status
 * bar, the error alert, notifications, popups and native web and map views. Status bar and native
 * property calls work on the controller that GetRootViewController picks, and do without it when
 * there is none. The store provider and the web popup are made on first use and kept, while web
 * and map views are made anew on each call. Native property keys not handled here are passed on to
 * IPhoneViewPlatform.
 */
#include "Vun_IPhoneAppPlatform.h"

#include "Vun_IPhoneMapViewObject.h"
#include "Vun_IPhoneWebViewObject.h"

#include "KestroLuaLog.h"
#include "Vun_AppleStore.h"
#include "Vun_HostRunLoop.h"
#include "Vun_LinuxPaymentQueue.h"
#include "Vun_Log.h"
#include "Vun_HostApplication.h"
#include "Vun_HostView.h"
#include "Vun_KestroViewInput.h"
#include "Vun_Lua.h"
#include "Vun_MHost.h"
#include "Vun_MKestroRuntimeView.h"
#include "Vun_String.h"

extern "C" {
#include "lua.h"
}

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Vun {

namespace {

// Status-bar styles of the application and of a view controller.
constexpr int kStatusBarStyleDefault = 0;
constexpr int kStatusBarStyleBlackTranslucent = 1;
constexpr int kStatusBarStyleLightContent = 2;
constexpr int kPreferredStyleDefault = 0;
constexpr int kPreferredStyleLight = 1;
constexpr int kAllScreenEdges = 15;

} // namespace

IPhoneAppPlatform::IPhoneAppPlatform(MHost& host, HostGLView& view, const HostBundle& bundle,
                                     const HostDirectories& directories, const HostLocale& locale,
                                     HostUserDefaults* userDefaults, const DeviceProfile& profile,
                                     MIPhoneAppDelegate* delegate)
    : IPhoneViewPlatform(host, view, bundle, directories, locale, userDefaults, profile), fDelegate(delegate) {}

IPhoneAppPlatform::~IPhoneAppPlatform() {
    // The store's observer leaves the queue before the queue goes.
    fStoreProvider.reset();
    fPaymentQueue.reset();
}

PlatformStoreProvider* IPhoneAppPlatform::GetStoreProvider(const LuaStateHandle& handle) const {
    // The provider is bound to the handle of the first call; handles given later are not looked
    // at. The queue is made first because the provider is given a reference to it.
    if (!fStoreProvider) {
        fPaymentQueue = std::make_unique<LinuxPaymentQueue>(
            GetHost().GetRunLoop(), PathForResourceFile(LinuxPaymentQueue::kCatalogueFileName),
            GetApplicationSupportDirectory("store"), GetBundle().fIdentifier);
        fStoreProvider = std::make_unique<AppleStoreProviderImpl>(handle, *fPaymentQueue);
    }
    return fStoreProvider.get();
}

HostViewController* IPhoneAppPlatform::GetRootViewController() const {
    // With a delegate its answer is final, even when null; the view's controller is asked only
    // when there is no delegate.
    if (fDelegate != nullptr) {
        return fDelegate->GetViewController();
    }
    return GetView().GetViewController();
}

// Mode 0 hides the bar and any other mode shows it. Modes 4 and 5 give the same styles as 1 and 3,
// so GetStatusBarMode reports 1 after 4 was set, and 3 after 5.
void IPhoneAppPlatform::SetStatusBarMode(int mode) const {
    HostApplication& application = GetHost().GetApplication();
    HostViewController* controller = GetRootViewController();
    if (mode == 0) {
        if (!application.IsStatusBarHidden()) {
            application.SetStatusBarHidden(true);
            if (controller != nullptr) {
                controller->SetPrefersStatusBarHidden(true);
            }
        }
    } else {
        if (application.IsStatusBarHidden()) {
            application.SetStatusBarHidden(false);
            if (controller != nullptr) {
                controller->SetPrefersStatusBarHidden(false);
            }
        }
        // -1 means that no style was chosen: a mode outside 1 to 5, such as 9, shows the bar but
        // leaves both styles as they were.
        int style = -1;
        int preferred = -1;
        switch (mode) {
        case 1:
        case 4:
            style = kStatusBarStyleDefault;
            preferred = kPreferredStyleLight;
            break;
        case 2:
            style = kStatusBarStyleBlackTranslucent;
            preferred = kPreferredStyleLight;
            break;
        case 3:
        case 5:
            style = kStatusBarStyleLightContent;
            preferred = kPreferredStyleDefault;
            break;
        default:
            break;
        }
        if (style >= 0) {
            application.SetStatusBarStyle(style);
            if (controller != nullptr) {
                controller->SetPreferredStatusBarStyle(preferred);
            }
        }
    }
    // Asked for last, once the hidden flag and the style are both set, so that one update covers
    // the two.
    if (controller != nullptr) {
        controller->SetNeedsStatusBarAppearanceUpdate();
    }
}

int IPhoneAppPlatform::GetStatusBarMode() const {
    const HostApplication& application = GetHost().GetApplication();
    // Tested before the style, because hiding the bar leaves the style in place: after mode 2 and
    // then mode 0 the style is still black translucent, but the answer must be 0.
    if (application.IsStatusBarHidden()) {
        return 0;
    }
    switch (application.GetStatusBarStyle()) {
    case kStatusBarStyleDefault: return 1;
    case kStatusBarStyleBlackTranslucent: return 2;
    case kStatusBarStyleLightContent: return 3;
    default: return 0;
    }
}

// Removes each "?:0: " from the message, so "?:0: bad call" becomes "bad call". A null message
// gives an empty text.
std::string IPhoneAppPlatform::AlertTextForMessage(const char* message) {
    static const char kMarker[] = "?:0: ";
    std::string text = message != nullptr ? message : "";
    for (size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at)) {
        // sizeof counts the terminating zero, hence the -1: 5 characters go. The search resumes at
        // the same position, so a second marker directly behind the first is found too.
        text.erase(at, sizeof(kMarker) - 1);
    }
    return text;
}

void IPhoneAppPlatform::RuntimeErrorNotification(const char* errorType, const char* message, const char*) const {
    // The delegate is suspended before the alert is shown. There may be no delegate; the alert is
    // then shown all the same, with a null one.
    if (fDelegate != nullptr) {
        fDelegate->Suspend();
    }
    // A desktop dialog can also be closed or escaped; either is the only
    // answer the report has, and ends the application as "OK" does.
    GetHost().GetApplication().GetAlertPresenter().Show(errorType != nullptr ? errorType : "",
                                                        AlertTextForMessage(message), {"OK"}, fDelegate, 0);
}

void IPhoneAppPlatform::SetNativeProperty(lua_State* L, const char* key, int valueIndex) const {
    if (L == nullptr || key == nullptr) {
        return;
    }
    HostViewController* controller = GetRootViewController();
    // The two keys handled here return even when there is no controller, so they never reach the
    // base class. The value is read by Lua's truth rule: only nil and false count as false.
    if (std::strcmp(key, "prefersHomeIndicatorAutoHidden") == 0) {
        if (controller != nullptr) {
            controller->SetPrefersHomeIndicatorAutoHidden(lua_toboolean(L, valueIndex) != 0);
            controller->SetNeedsUpdateOfHomeIndicatorAutoHidden();
        }
        return;
    }
    if (std::strcmp(key, "preferredScreenEdgesDeferringSystemGestures") == 0) {
        if (controller != nullptr) {
            // The script has a single switch for all edges: true sets the full mask, false sets 0.
            controller->SetPreferredScreenEdgesDeferringSystemGestures(lua_toboolean(L, valueIndex) ? kAllScreenEdges
                                                                                                  : 0);
            controller->SetNeedsUpdateOfScreenEdgesDeferringSystemGestures();
        }
        return;
    }
    IPhoneViewPlatform::SetNativeProperty(L, key, valueIndex);
}

// Answers the number of values pushed, as a Lua function does. Without a controller the two keys
// here push false rather than nothing.
int IPhoneAppPlatform::PushNativeProperty(lua_State* L, const char* key) const {
    if (L == nullptr || key == nullptr) {
        return 0;
    }
    const HostViewController* controller = GetRootViewController();
    if (std::strcmp(key, "prefersHomeIndicatorAutoHidden") == 0) {
        lua_pushboolean(L, controller != nullptr && controller->GetPrefersHomeIndicatorAutoHidden());
        return 1;
    }
    if (std::strcmp(key, "preferredScreenEdgesDeferringSystemGestures") == 0) {
        // The mask is reduced to a boolean: any edge set, not just the full mask, reads as true.
        lua_pushboolean(L, controller != nullptr && controller->GetPreferredScreenEdgesDeferringSystemGestures() != 0);
        return 1;
    }
    return IPhoneViewPlatform::PushNativeProperty(L, key);
}

void IPhoneAppPlatform::SetTapDelay(float seconds) const {
    // Only a view that is also a runtime view has the input object. For any other the delay is
    // dropped here, and GetTapDelay answers 0.
    if (auto* view = dynamic_cast<MKestroRuntimeView*>(&GetView())) {
        view->GetInput().SetTapDelay(seconds);
    }
}

float IPhoneAppPlatform::GetTapDelay() const {
    auto* view = dynamic_cast<MKestroRuntimeView*>(&GetView());
    return view ? static_cast<float>(view->GetInput().GetTapDelay()) : 0.0f;
}

// Hands the call to the scheduleNotification function of the Lua plugin and returns the pointer
// held in the userdata it answers with. The result is null when the plugin is missing, the call
// fails or the answer is not a "notification" userdata. The stack is left as it was found.
void* IPhoneAppPlatform::ScheduleNotification(lua_State* L, int index) const {
    if (L == nullptr) {
        return nullptr;
    }
    // Taken before anything is pushed: it marks the end of the script's arguments for the copy
    // loop, and lua_settop uses it at the end to drop whatever the different paths have left
    // behind.
    const int top = lua_gettop(L);
    void* handle = nullptr;
    lua_getglobal(L, "require");
    lua_pushstring(L, "plugin.notifications");
    if (0 != lua_pcall(L, 1, 1, 0)) {
        KestroLuaError(L, "system.scheduleNotification: Notifications plugin not found, you need to include the plugin in your build.settings file.  This function has been deprecated.");
    } else {
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "scheduleNotification");
        } else {
            // The nil fills the function's place, so the protected call below fails with an error
            // that is reported, instead of calling whatever else lies there.
            lua_pushnil(L);
        }
        int count = 0;
        // Copies the arguments from index up to the old top: with index 2 and top 3, slots 2 and 3
        // are copied and count is 2. An index below 1 passes no arguments.
        for (int i = index; i >= 1 && i <= top; ++i, ++count) {
            lua_pushvalue(L, i);
        }
        if (0 != lua_pcall(L, count, 1, 0)) {
            // The plugin's failure is the script's to see, not to lose.
            KestroLuaError(L, "system.scheduleNotification: %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        } else if (void* box = Lua::TestUserdata(L, -1, "notification")) {
            // The userdata is a box holding one pointer. The pointer is copied out while the box
            // is still on the stack, since Lua may collect the box once it is popped.
            handle = *static_cast<void**>(box);
        }
    }
    lua_settop(L, top);
    return handle;
}

void IPhoneAppPlatform::CancelNotification(void* notification) const {
    // Only a null handle has an effect here: it sets the icon's badge number to 0.
    if (notification == nullptr) {
        GetHost().GetApplication().SetIconBadgeNumber(0);
    }
}

} // namespace Vun

namespace Vun {

namespace {

bool IsStorePopup(const char* name) {
    // Case is ignored, so "RateApp" matches as well. A null name is no store popup.
    return name != nullptr && (0 == strcasecmp(name, "rateApp") || 0 == strcasecmp(name, "appStore"));
}

} // namespace

// Uses the same name test as ShowPopup, so the two agree on names; ShowPopup can still answer
// false over its options.
bool IPhoneAppPlatform::CanShowPopup(const char* name) const {
    return IsStorePopup(name);
}

bool IPhoneAppPlatform::ShowPopup(lua_State* L, const char* name, int optionsIndex) const {
    // The name is tested first, so the Lua state is not touched for other popups. 0 is no valid
    // stack index and must not reach lua_istable.
    if (!IsStorePopup(name) || optionsIndex == 0 || !lua_istable(L, optionsIndex)) {
        return false;
    }
    lua_getfield(L, optionsIndex, "iOSAppId");
    // Only a real string is taken: an id given as a number counts as missing, and the popup is
    // refused. The text is copied before the pop, after which Lua may free it.
    const std::string appId = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    if (appId.empty()) {
        return false;
    }
    String country(GetAllocator());
    GetLocaleInfo(kLocaleCountry, country);
    std::string code = country.GetString() != nullptr ? country.GetString() : "";
    for (char& c : code) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can have. "US" becomes "us".
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    char url[256];
    std::snprintf(url, sizeof(url), "itms-apps:///%s/app/id%s", code.c_str(), appId.c_str());
    // The answer is that of OpenURL, so true depends on the address being accepted and not just on
    // the options being complete.
    return OpenURL(url);
}

PlatformWebPopup* IPhoneAppPlatform::GetWebPopup() const {
    // The popup is kept by the platform, so callers get the same object each time and must not
    // delete it.
    if (!fWebPopup) {
        fWebPopup = std::make_unique<IPhoneWebPopup>(*this);
    }
    return fWebPopup.get();
}

PlatformDisplayObject* IPhoneAppPlatform::CreateNativeWebView(const Rect& bounds) const {
    // Without the web module the game gets no web view (nil), told why.
    std::string reason;
    if (!HostWebView::IsAvailable(&reason)) {
        Vun_LogPrintf("WARNING: native.newWebView() is not available: %s\n", reason.c_str());
        return nullptr;
    }
    return new IPhoneWebViewObject(GetAllocator(), bounds, *this);
}

PlatformDisplayObject* IPhoneAppPlatform::CreateNativeMapView(const Rect& bounds) const {
    // Unlike the web view, no availability check comes first, so this never answers null.
    return new IPhoneMapViewObject(GetAllocator(), bounds, *this);
}

} // namespace Vun
