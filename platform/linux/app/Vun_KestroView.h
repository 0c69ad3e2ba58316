// The runtime host: the GL view that creates and owns the platform object,
// the runtime delegate and the runtime, loads the application, begins the run
// loop, draws one frame each time its controller's display cycle asks, nests
// suspend and resume, and tears everything down in a fixed order. It is also
// the bridge between a native host and Lua: SendEvent turns a dictionary into
// a Runtime event, and Lua events named "kestroView" go to the host's
// delegate.
#pragma once

#include "Vun_HostBundle.h"
#include "Vun_HostSensors.h"
#include "Vun_HostView.h"
#include "Vun_KestroDelegate.h"
#include "Vun_KestroSensors.h"
#include "Vun_MKestroRuntimeView.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_NativeValue.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vun {

class HostUserDefaults;
class IPhonePlatformBase;
class KestroView;
class KestroViewController;
class KestroViewInput;
class KestroViewRuntimeDelegate;
class AppleInputMFiDeviceListener;
class MEvent;
class MKestroSensorObserver;
class MHost;
class Runtime;

// What the application knows about itself: its bundle and directories, the
// information property list (a dictionary), the device it presents itself
// as (idiom 0 phone, 1 pad) and its user defaults (not owned).
struct KestroViewEnvironment {
    HostBundle fBundle;
    HostDirectories fDirectories;
    HostLocale fLocale;
    HostUserDefaults* fUserDefaults = nullptr;
    DeviceProfile fProfile;
    NativeValue fInfo = NativeValue::NewDictionary();
    int fUserInterfaceIdiom = 0;
};

// The host application's delegate of the view; every message is optional.
class MKestroViewDelegate {
public:
    virtual ~MKestroViewDelegate() = default;
    // Whether ReceiveEvent is implemented.
    virtual bool RespondsToReceiveEvent() const { return false; }
    // A "kestroView" event from Lua; the answer goes back to Lua (null: none).
    virtual NativeValue ReceiveEvent(KestroView& view, const NativeValue& event) { return NativeValue(); }
    virtual void WillSuspend(KestroView& view) {}
    virtual void DidSuspend(KestroView& view) {}
    virtual void WillResume(KestroView& view) {}
    virtual void DidResume(KestroView& view) {}
};

// Who starts the view (the application delegate).
class MKestroViewLaunchDelegate {
public:
    virtual ~MKestroViewLaunchDelegate() = default;
    virtual int RunView(KestroView& view, const char* path, const NativeValue* parameters) = 0;
};

// A picture drawn over the view's frame after the runtime's own drawing (the
// splash screen while it is shown), with the view's context current.
class MKestroViewOverlay {
public:
    virtual ~MKestroViewOverlay() = default;
    virtual void DrawOverlay(KestroView& view) = 0;
};

// The KestroRuntime handed to plugins by a view's controller.
class KestroViewPluginContext : public MKestroRuntime {
public:
    explicit KestroViewPluginContext(KestroViewController& owner) : fOwner(owner) {}

    MHost* GetAppWindow() const override;
    HostViewController* GetAppViewController() const override;
    lua_State* GetL() const override;
    KestroPoint KestroPointToUIKitPoint(KestroPoint point) const override;
    void Suspend() override;
    void Resume() override;

    // Content units to points: unchanged when the content-to-screen scale is
    // 1 both ways (within the float epsilon), else divided by it.
    static KestroPoint ContentToPoint(Runtime* runtime, KestroPoint point);

private:
    KestroView* View() const;
    KestroViewController& fOwner;
};

class KestroView : public HostGLView, public MKestroOrientationProvider, public MKestroRuntimeView {
public:
    KestroView(MHost& host, const KestroViewEnvironment& environment, float width, float height, float scale,
               HostGLContext* context);
    // Terminates.
    ~KestroView() override;

    // The view's state as a new view has it: no resource path or launch
    // parameters, counts 0, observing suspend and resume, portrait, fresh
    // input and a new observer proxy. DeallocCommon terminates and drops
    // the launch state; the two together restart the view from scratch.
    void InitCommon();
    void DeallocCommon();

    // Runtime creation; nothing when one exists. Without a platform, an
    // IPhoneViewPlatform for this view; without a delegate, a
    // KestroViewRuntimeDelegate. The view owns all three.
    void InitializeRuntime();
    void InitializeRuntime(std::unique_ptr<IPhonePlatformBase> platform,
                           std::unique_ptr<KestroViewRuntimeDelegate> delegate);

    int Run() { return RunWithPath(nullptr, nullptr); }
    // The orientation is the parameters' "orientation" name, else portrait.
    int RunWithPath(const char* path, const NativeValue* parameters);
    // 0 when the run loop began (or is to be begun by hand), 1 when the
    // application already runs, else LoadApplication's failure.
    int RunWithPath(const char* path, const NativeValue* parameters, int orientation);
    int BeginRunLoop();
    void WillBeginRunLoop(const NativeValue* parameters);

    // A dictionary with a non-empty "name" becomes a Runtime event; the
    // event's truthy result comes back. Null otherwise.
    NativeValue SendEvent(const NativeValue& event);
    void DispatchEvent(const MEvent* event);

    // Nested: only the first suspend and the matching last resume reach the
    // runtime.
    void Suspend();
    void Resume();
    // Deletes the runtime, then the delegate, then the platform, with the
    // view's context current; may be called more than once.
    void Terminate();

    void AddApplicationObserver();
    void RemoveApplicationObserver();
    void ApplicationWillResignActive();
    void ApplicationDidBecomeActive();

    // One frame: the runtime's tick unless it is suspended, then a pending
    // display invalidation.
    void DrawRect();
    void DrawView();
    // The view's frame, bounds or subviews changed.
    void SetNeedsInvalidate() { fShouldInvalidate = true; }

    // A hook for embedding hosts: a dictionary {"command" = name, "options"
    // = dictionary}. "launch" runs "main.lua" of options["resourcePath"]
    // (which becomes the resource directory and the Lua search path) in the
    // current runtime and answers whether it ran without error. "relaunch"
    // restarts the view with its resource path at the next turn of the run
    // loop, through the launch delegate when there is one, and answers
    // true. Anything else answers false.
    bool SimulateCommand(const NativeValue& command);

    // Sensors. The gyroscope is polled at the start of each frame while
    // polling is on; location, heading and orientation news arrive through
    // the sensor observer, which forwards nothing once the view terminated.
    void StartPolling();
    void StopPolling();
    void PollAndDispatchMotionEvents();
    void LocationDidUpdate(const HostLocation& location);
    // Code 0 (no position yet) is ignored; code 1 (access denied) switches
    // the location and heading sources off first; every other code becomes
    // an error "location" event.
    void LocationDidFail(int code, const std::string& description);
    void HeadingDidUpdate(const HostHeading& heading);
    // What the device registers with the sensors for this view.
    const std::shared_ptr<MKestroSensorObserver>& GetSensorObserver() const override { return fSensorObserver; }

    void NotifyRuntimeAboutOrientationChange(int interfaceOrientation);
    void DidOrientationChange();
    // The orientation the next change is measured from, when none is known
    // yet: the device's current one.
    void RecordDeviceOrientation() override;
    bool IsUpright() const override;

    static int DefaultOrientation() { return 1; }
    static int DeviceOrientationForString(const char* name);

    MHost& GetHost() const override { return fHost; }
    const KestroViewEnvironment& GetEnvironment() const { return fEnvironment; }
    const HostBundle& GetBundle() const { return fEnvironment.fBundle; }
    Runtime* GetRuntime() const override { return fRuntime; }
    IPhonePlatformBase* GetPlatform() const { return fPlatform; }
    KestroViewRuntimeDelegate* GetRuntimeDelegate() const { return fRuntimeDelegate; }
    MKestroRuntime* GetPluginContext() const { return fPluginContext; }
    void SetPluginContext(MKestroRuntime* context) { fPluginContext = context; }
    MKestroViewDelegate* GetKestroViewDelegate() const { return fKestroViewDelegate; }
    void SetKestroViewDelegate(MKestroViewDelegate* delegate) { fKestroViewDelegate = delegate; }
    MKestroViewLaunchDelegate* GetLaunchDelegate() const { return fLaunchDelegate; }
    void SetLaunchDelegate(MKestroViewLaunchDelegate* delegate) { fLaunchDelegate = delegate; }
    bool GetObserveSuspendResume() const { return fObserveSuspendResume; }
    void SetObserveSuspendResume(bool observe) { fObserveSuspendResume = observe; }
    bool GetBeginRunLoopManually() const { return fBeginRunLoopManually; }
    void SetBeginRunLoopManually(bool manually) { fBeginRunLoopManually = manually; }
    int GetSuspendCount() const { return fSuspendCount; }
    int GetLoadOrientation() const { return fLoadOrientation; }
    const std::string& GetResourcePath() const { return fResourcePath; }
    // The view's touch, tap, key and text input (the view's responder).
    KestroViewInput& GetInput() const override { return *fInput; }
    // Seconds a single tap waits for a second one (0: taps at once).
    double GetTapDelay() const;
    void SetTapDelay(double seconds);
    // Touches are ignored while the count is 1 or more.
    int GetInhibitCount() const;
    void SetInhibitCount(int count);
    // Not owned; null: nothing is drawn over the frame.
    MKestroViewOverlay* GetOverlay() const { return fOverlay; }
    void SetOverlay(MKestroViewOverlay* overlay) { fOverlay = overlay; }

private:
    static int KestroViewListener(lua_State* L);
    static std::shared_ptr<MKestroSensorObserver> NewSensorObserver(const std::shared_ptr<KestroView*>& proxy);
    bool SimulateLaunch(const NativeValue* options);
    // The engine's number of the device orientation now (0 unknown).
    int CurrentDeviceOrientation() const;
    void Relaunch();

    MHost& fHost;
    KestroViewEnvironment fEnvironment;
    std::string fResourcePath;
    int32_t fSuspendCount = 0;
    int32_t fLastContentHeight = -1;
    int32_t fPreviousDeviceOrientation = 0;
    bool fShouldInvalidate = false;
    bool fBeganRunLoop = false;
    int32_t fLoadOrientation = 1;
    NativeValue fParams;
    bool fObserveSuspendResume = true;
    bool fBeginRunLoopManually = false;
    bool fObservingApplication = false;
    MKestroViewDelegate* fKestroViewDelegate = nullptr;
    IPhonePlatformBase* fPlatform = nullptr;
    Runtime* fRuntime = nullptr;
    KestroViewRuntimeDelegate* fRuntimeDelegate = nullptr;
    MKestroRuntime* fPluginContext = nullptr;
    MKestroViewLaunchDelegate* fLaunchDelegate = nullptr;
    MKestroViewOverlay* fOverlay = nullptr;
    std::unique_ptr<KestroViewInput> fInput;
    // Cut off when the view terminates, so that late observers find nothing.
    std::shared_ptr<KestroView*> fObserverProxy;
    std::shared_ptr<MKestroSensorObserver> fSensorObserver;
    // The game controllers' input for this view's runtime.
    std::unique_ptr<AppleInputMFiDeviceListener> fMFiInputListener;
    GyroscopePoller fGyroscope;
};

} // namespace Vun
