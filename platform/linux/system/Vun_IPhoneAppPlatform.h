// The platform the application makes at start-up and uses at run time: the
// view platform plus what belongs to the whole application (the status-bar
// mode, the runtime-error alert and two properties of the root view
// controller). Services that are not here answer as absent (null, false, 0).
#pragma once

#include "Vun_HostAlert.h"
#include "Vun_IPhonePlatform.h"

#include <memory>

namespace Vun {

class AppleStoreProviderImpl;
class IPhoneWebPopup;
class HostViewController;
class LinuxPaymentQueue;

// What the app platform needs of the application delegate.
class MIPhoneAppDelegate : public MHostAlertDelegate {
public:
    // Suspends the application (a count of its own; the delegate resumes
    // when its alert is dismissed).
    virtual void Suspend() = 0;
    // The window's root view controller; null when there is none yet.
    virtual HostViewController* GetViewController() const = 0;
};

class IPhoneAppPlatform : public IPhoneViewPlatform {
public:
    // The delegate is not owned and may be null: then the view's own
    // controller stands in for the root controller and alerts have no
    // delegate.
    IPhoneAppPlatform(MHost& host, HostGLView& view, const HostBundle& bundle, const HostDirectories& directories,
                      const HostLocale& locale, HostUserDefaults* userDefaults = nullptr,
                      const DeviceProfile& profile = DeviceProfile(), MIPhoneAppDelegate* delegate = nullptr);
    ~IPhoneAppPlatform() override;

    // Modes of the display library: 0 hidden, 1 default, 2 translucent,
    // 3 dark, 4 light transparent, 5 dark transparent.
    void SetStatusBarMode(int mode) const override;
    int GetStatusBarMode() const override;
    // Suspends the application, then opens an alert titled with the error
    // type whose text is the message without its "?:0: " markers, with the
    // one button "OK" and the application delegate as its delegate.
    void RuntimeErrorNotification(const char* errorType, const char* message,
                                  const char* stacktrace) const override;
    // "prefersHomeIndicatorAutoHidden" and
    // "preferredScreenEdgesDeferringSystemGestures" of the root controller,
    // then the keys of the view platform.
    void SetNativeProperty(lua_State* L, const char* key, int valueIndex) const override;
    int PushNativeProperty(lua_State* L, const char* key) const override;

    // system.scheduleNotification goes on to the notifications plugin: its
    // scheduleNotification with the arguments from index on. Null, with an
    // error logged, when the plugin cannot be loaded or the call fails.
    void* ScheduleNotification(lua_State* L, int index) const override;
    // Null (all): the badge number goes back to 0.
    void CancelNotification(void* notification) const override;

    // Named popups, by name in any case: "rateApp" and "appStore" open the
    // store page of the options' "iOSAppId" through OpenURL; this desktop
    // has no mail or message composer, so "mail" and "sms" are refused.
    bool CanShowPopup(const char* name) const override;
    bool ShowPopup(lua_State* L, const char* name, int optionsIndex) const override;

    // The view's tap delay (system.setTapDelay); nothing and 0 when the view
    // is not a runtime host.
    void SetTapDelay(float seconds) const override;
    float GetTapDelay() const override;

    // The store provider (store "apple" over the payment queue), made on the
    // first call with that call's handle and kept for the platform's life.
    // Products come from the catalogue in the resource folder; purchases are
    // kept in the application support folder's "store" folder.
    PlatformStoreProvider* GetStoreProvider(const LuaStateHandle& handle) const override;
    LinuxPaymentQueue* GetPaymentQueue() const { return fPaymentQueue.get(); }

    // The message as the runtime-error alert shows it.
    static std::string AlertTextForMessage(const char* message);

    // Web content: the popup, made on first use, and web view objects.
    PlatformWebPopup* GetWebPopup() const override;
    PlatformDisplayObject* CreateNativeWebView(const Rect& bounds) const override;
    PlatformDisplayObject* CreateNativeMapView(const Rect& bounds) const override;

private:
    HostViewController* GetRootViewController() const;

    MIPhoneAppDelegate* fDelegate;
    mutable std::unique_ptr<LinuxPaymentQueue> fPaymentQueue;
    mutable std::unique_ptr<AppleStoreProviderImpl> fStoreProvider;
    mutable std::unique_ptr<IPhoneWebPopup> fWebPopup;
};

} // namespace Vun
