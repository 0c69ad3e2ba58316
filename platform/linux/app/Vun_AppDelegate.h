// The application shell: the application delegate builds the root view
// controller with its KestroView and the splash screen, creates the platform
// object and the runtime delegate, starts the game, and turns the host's
// life cycle into runtime suspend, resume and termination. It is also the
// KestroRuntime that plugin delegates receive around the main chunk.
#pragma once

#include "Vun_HostApplication.h"
#include "Vun_IPhoneAppPlatform.h"
#include "Vun_IPhoneDeviceInfo.h"
#include "Vun_KestroDelegate.h"
#include "Vun_KestroView.h"
#include "Vun_KestroViewController.h"
#include "Vun_NativeValue.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace Vun {

class KestroAppDelegate;
class SplashScreen;

class AppViewController : public KestroViewController {
public:
    AppViewController(MHost& host, const KestroViewEnvironment& environment);
    ~AppViewController() override;

    // Tells the view the current orientation, then has it check for an
    // orientation or content-size change.
    void ViewWillLayoutSubviews() override;
    void WillRotateToInterfaceOrientation(int interfaceOrientation);
    bool ShouldAutorotate() const { return true; }
    // The masks of "KestroViewSupportedInterfaceOrientations", else all four.
    int SupportedInterfaceOrientations() const;
    // The status bar's orientation.
    int GetInterfaceOrientation() const;
    // Where the device is held at launch: the first of the supported
    // orientations (an unknown name counts as portrait); the current one
    // when the game names none.
    int GetLaunchInterfaceOrientation() const;
    // The system's turn: the status bar takes the orientation, the device is
    // held so, and the host shapes its frame to match.
    void TurnToInterfaceOrientation(int interfaceOrientation);
    // The window's frame took a new size (points): when its aspect turned
    // and the game supports the new one, the interface turns to the first
    // supported orientation of that shape; the runtime learns of the turn
    // and of the size, then a layout pass follows ("orientation", then
    // "resize").
    void ViewWillTransitionToSize(float width, float height) override;

    KestroView* GetKestroView() const;
    KestroViewPluginContext& GetPluginContext() { return fPluginContext; }

    // The status bar's visibility (the base's preference, by the name the
    // application's code uses).
    bool GetPrefersStatusBarhidden() const { return GetPrefersStatusBarHidden(); }
    void SetPrefersStatusBarhidden(bool value) { SetPrefersStatusBarHidden(value); }

protected:
    std::unique_ptr<HostGLView> CreateView(float width, float height, float scale, HostGLContext* context) override;

private:
    KestroViewEnvironment fEnvironment;
    KestroViewPluginContext fPluginContext;
};

class AppDelegate : public MHostApplicationDelegate,
                    public MIPhoneAccelerometerDelegate,
                    public MKestroRuntime,
                    public MKestroViewLaunchDelegate,
                    public MKestroViewOverlay,
                    public MIPhoneAppDelegate {
public:
    // What the audio session tells the suspend decision.
    struct AudioSessionState {
        bool fSupportsBackgroundAudio = false;
        bool fAllowsAudioDuringScreenLock = false;
        bool fInInterruption = false;
    };

    // The launch options may hold "UIApplicationLaunchOptionsURLKey" (the
    // URL the application was opened with).
    AppDelegate(MHost& host, const KestroViewEnvironment& environment,
                const NativeValue& launchOptions = NativeValue::NewDictionary());
    // Terminates the view, then releases the controller.
    ~AppDelegate() override;

    // Start-up.
    bool WillFinishLaunching(HostApplication& application, const NativeValue& options);
    bool DidFinishLaunching(HostApplication& application) override;
    void InitializeWithApplication(HostApplication& application, const NativeValue& options);
    void InitializeRuntimeWithApplication(HostApplication& application, const NativeValue& options);
    int RunView(KestroView& view, const char* path, const NativeValue* parameters) override;
    void SetLaunchArgs(const NativeValue& options);
    // The fan-out once the view has its runtime delegate, else the host's
    // own delegate (none in this application).
    MKestroDelegate* GetKestroAppDelegate() const;

    // The machine's accelerometer while a game listens: filtered into
    // "accelerometer" events of the view's runtime.
    void DidAccelerate(const HostAcceleration& sample) override;
    // The next sample only records its time stamp (the source was off).
    void ClearAccelerometerTimeStamp() override { fAccelerometer.ClearTimeStamp(); }
    // Where a desktop stands: the information list's "KestroLocation",
    // "latitude,longitude[,altitude[,heading]]" or {latitude, longitude
    // [, altitude] [, heading]}, unless the host was given a position of its
    // own.
    static void UseFixedPosition(const NativeValue& info);

    // Life cycle.
    void WillResignActive(HostApplication& application) override;
    void DidBecomeActive(HostApplication& application) override;
    void DidEnterBackground(HostApplication& application) override;
    void WillEnterForeground(HostApplication& application) override;
    void WillTerminate(HostApplication& application) override;
    void DidReceiveMemoryWarning(HostApplication& application) override;
    bool OpenURL(HostApplication& application, const char* url) override;
    int SupportedInterfaceOrientations(HostApplication& application);

    // Splash screen ("_KestroSplashScreen.png" in the bundle).
    void ShowSplashScreen();
    // After the main chunk: the view stands still while the splash fades
    // (0.4 s, ending 2.5 s after the delegate was made or at once when
    // later), then HideSplashScreen.
    void DidLoadMain(Runtime& runtime);
    void HideSplashScreen();
    bool IsSplashShown() const { return fSplash.has_value(); }
    // The splash image's opacity now (0 when none is shown).
    float GetSplashAlpha() const;
    // MKestroViewOverlay: the splash over the view's frame while it shows.
    void DrawOverlay(KestroView& view) override;

    // The runtime-error alert's button: an alert titled "... error" ends
    // the application ("Pelvanto Runtime Error" with the alert's message
    // goes to the system log, the application terminates and the host's
    // loop stops); answers whether it did. Other alerts are ignored.
    bool AlertViewClickedButton(const char* title, const char* message);
    // MIPhoneAppDelegate: the platform's runtime-error alert.
    void AlertClickedButton(const HostAlert& alert, int buttonIndex) override;

    // MKestroRuntime
    MHost* GetAppWindow() const override { return &fHost; }
    HostViewController* GetAppViewController() const override { return fViewController.get(); }
    lua_State* GetL() const override;
    KestroPoint KestroPointToUIKitPoint(KestroPoint point) const override;
    // Nested, counted apart from the view's own count.
    void Suspend() override;
    void Resume() override;

    Runtime* GetRuntime() const;
    KestroView* GetView() const { return fView; }
    AppViewController* GetViewController() const override { return fViewController.get(); }
    const NativeValue& GetLaunchOptions() const { return fLaunchOptions; }
    // Parameters the view is run with (a dictionary; every entry is also
    // copied into the launch-arguments table), set before launching.
    void SetLaunchParameters(const NativeValue& parameters) { fLaunchParameters = parameters; }
    // What running the view answered at launch: 0 when the game started.
    int GetRunResult() const { return fRunResult; }
    bool GetAppEnteredBackground() const { return fAppEnteredBackground; }
    void SetAudioSessionState(const AudioSessionState& state) { fAudioSession = state; }

    // The suspend overrides at a resign-active: the new mask from the
    // current one, the state and the information property list's
    // "UIApplicationExitsOnSuspend" and "UIBackgroundModes".
    static uint32_t DecideSuspendOverrides(uint32_t current, bool enteredBackground, const AudioSessionState& audio,
                                           const NativeValue& info);
    // The launch orientation (interface orientation) from the current one;
    // contentLocked tells whether "ContentOrientation" fixed it.
    static int ChooseLaunchOrientation(const NativeValue& info, bool isPad, int deviceOrientation, int current,
                                       bool& contentLocked);

    static const char kLaunchOptionsURLKey[];   // "UIApplicationLaunchOptionsURLKey"
    static const char kSplashScreenFileName[];  // "_KestroSplashScreen.png"

private:
    struct Splash {
        std::shared_ptr<SplashScreen> fScreen;
        // The fade, once begun (times in seconds on the engine clock).
        bool fFading = false;
        double fFadeStart = 0.0;
    };

    static double Now();
    // Removes the splash from the view and frees its GL objects.
    void RemoveSplash();

    MHost& fHost;
    KestroViewEnvironment fEnvironment;
    KestroView* fView = nullptr;
    std::unique_ptr<AppViewController> fViewController;
    MKestroDelegate* fKestroDelegate = nullptr;
    int32_t fSuspendCount = 0;
    bool fIsAppStarted = false;
    bool fAppEnteredBackground = false;
    AccelerometerFilter fAccelerometer;
    std::optional<Splash> fSplash;
    double fAppLaunchTime = 0.0;
    NativeValue fLaunchOptions;
    NativeValue fLaunchParameters;
    int fRunResult = -1;
    AudioSessionState fAudioSession;
};

} // namespace Vun
