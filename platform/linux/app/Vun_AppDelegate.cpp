/*
 * Runs the game as an application: it builds the root view controller and its view, starts the
 * runtime in that view and passes on life-cycle, URL, alert and acceleration events. Launch goes
 * from DidFinishLaunching through InitializeWithApplication to RunView, and the view has to exist
 * before the runtime does. Handlers look up the runtime and the delegate through fView at each
 * call and skip what is not there. The view controller keeps the status bar, the device
 * orientation and the runtime in step when the window turns or changes shape. A splash image
 * covers the view until the main script has loaded and a timed fade is over.
 */
#include "Vun_AppDelegate.h"

#include "Vun_ApplicationEvent.h"
#include "Vun_Display.h"
#include "Vun_HostRunLoop.h"
#include "Vun_IPhoneAudioSessionManager.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_InterfaceOrientation.h"
#include "Vun_KestroAppDelegate.h"
#include "Vun_KestroRuntimeDelegate.h"
#include "Vun_KestroSystemResourceManager.h"
#include "Vun_Log.h"
#include "Vun_MHost.h"
#include "Vun_Runtime.h"
#include "Vun_SplashScreen.h"

extern "C" {
#include "lua.h"
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace Vun {

const char AppDelegate::kLaunchOptionsURLKey[] = "UIApplicationLaunchOptionsURLKey";
const char AppDelegate::kSplashScreenFileName[] = "_KestroSplashScreen.png";

namespace {

// The splash fade: 0.4 s, ending 2.5 s after launch at the earliest.
constexpr double kSplashFadeDuration = 0.4;
constexpr double kSplashEndAfterLaunch = 2.5;

// A missing key or a value that is no array counts as not containing the text, so the result of
// Find can be passed straight in.
bool ArrayHasString(const NativeValue* array, const char* text) {
    if (!array || !array->IsArray()) {
        return false;
    }
    for (const NativeValue& entry : *array->GetArray()) {
        if (entry.IsString() && entry.GetString() == text) {
            return true;
        }
    }
    return false;
}

// A property-list boolean: true, or a non-zero number.
bool BoolValue(const NativeValue* value) {
    return value && (value->GetBool() || (value->IsNumber() && value->GetNumber() != 0.0));
}

} // namespace

// ----------------------------------------------------------------------------
// Root view controller

AppViewController::AppViewController(MHost& host, const KestroViewEnvironment& environment)
    : KestroViewController(host), fEnvironment(environment), fPluginContext(*this) {}

AppViewController::~AppViewController() = default;

std::unique_ptr<HostGLView> AppViewController::CreateView(float width, float height, float scale,
                                                          HostGLContext* context) {
    auto view = std::make_unique<KestroView>(GetHost(), fEnvironment, width, height, scale, context);
    // The context is a member of this controller, so the view must not use it once the controller
    // is gone.
    view->SetPluginContext(&fPluginContext);
    return view;
}

// Null when there is no view yet or it is of another type; the callers here check for that.
KestroView* AppViewController::GetKestroView() const {
    return dynamic_cast<KestroView*>(GetView());
}

int AppViewController::GetInterfaceOrientation() const {
    return GetHost().GetApplication().GetStatusBarOrientation();
}

void AppViewController::ViewWillLayoutSubviews() {
    if (KestroView* view = GetKestroView()) {
        view->NotifyRuntimeAboutOrientationChange(GetInterfaceOrientation());
        view->DidOrientationChange();
    }
}

// Only announces the coming orientation to the runtime; the view's own handling of the turn is
// left to ViewWillLayoutSubviews.
void AppViewController::WillRotateToInterfaceOrientation(int interfaceOrientation) {
    if (KestroView* view = GetKestroView()) {
        view->NotifyRuntimeAboutOrientationChange(interfaceOrientation);
    }
}

int AppViewController::SupportedInterfaceOrientations() const {
    return InterfaceOrientation::MaskForSupportedNames(
        fEnvironment.fInfo.Find("KestroViewSupportedInterfaceOrientations"));
}

int AppViewController::GetLaunchInterfaceOrientation() const {
    const NativeValue* supported = fEnvironment.fInfo.Find("KestroViewSupportedInterfaceOrientations");
    const NativeValue::Array* names = supported ? supported->GetArray() : nullptr;
    // Without a list of supported orientations the current one stands.
    if (!names || names->empty()) {
        return GetInterfaceOrientation();
    }
    const NativeValue& first = names->front();
    return InterfaceOrientation::ValueForName(first.IsString() ? first.GetString().c_str() : nullptr);
}

void AppViewController::TurnToInterfaceOrientation(int interfaceOrientation) {
    // The status bar comes first because GetInterfaceOrientation reads it, so whoever is told by
    // the calls below finds the new value.
    GetHost().GetApplication().SetStatusBarOrientation(interfaceOrientation);
    // The device's own number of a pose is the interface's of the same value.
    HostDeviceOrientation::Shared().SetOrientation(interfaceOrientation);
    GetHost().InterfaceOrientationDidChange();
}

void AppViewController::ViewWillTransitionToSize(float width, float height) {
    // A resize counts as a turn only if the current orientation does not fit the new shape and a
    // supported one does. Otherwise the view just takes the new size.
    KestroView* view = GetKestroView();
    if (!view || width <= 0.0f || height <= 0.0f) {
        return;
    }
    int orientation = GetInterfaceOrientation();
    // Landscape is the shape across the upright screen's.
    const HostScreen& screen = GetHost().GetMainScreen();
    // On a 320 by 480 screen a 600 by 400 window is wide. On a 1280 by 800 screen the same window
    // is not, as it has the screen's own shape.
    const bool wide = (width > height) != (screen.fWidth > screen.fHeight);
    if (wide != IsLandscapeInterface(orientation)) {
        // The first supported orientation of the new shape (an orientation's
        // mask is 1 << its value).
        const int mask = SupportedInterfaceOrientations();
        // The order is the preference: if both landscapes are supported, the first one is taken.
        static const int kLandscape[] = {HostApplication::kInterfaceOrientationLandscapeRight,
                                         HostApplication::kInterfaceOrientationLandscapeLeft};
        static const int kPortrait[] = {HostApplication::kInterfaceOrientationPortrait,
                                        HostApplication::kInterfaceOrientationPortraitUpsideDown};
        for (int candidate : wide ? kLandscape : kPortrait) {
            if (mask & (1 << candidate)) {
                orientation = candidate;
                break;
            }
        }
    }
    view->SetBoundsSize(width, height);
    // Worked out before the status bar is changed, since afterwards the two values would be equal.
    const bool turned = orientation != GetInterfaceOrientation();
    if (turned) {
        GetHost().GetApplication().SetStatusBarOrientation(orientation);
    }
    view->NotifyRuntimeAboutOrientationChange(orientation);
    // The new bounds are already set here, so the display can compare them with the size it knew.
    if (Runtime* runtime = view->GetRuntime(); runtime && runtime->GetDisplay().HasWindowSizeChanged()) {
        runtime->WindowSizeChanged();
    }
    view->SetNeedsInvalidate();
    if (turned) {
        // The user turned the device with the window; an orientation
        // listener hears of it here.
        HostDeviceOrientation::Shared().SetOrientation(orientation);
    }
    ViewWillLayoutSubviews();
}

// ----------------------------------------------------------------------------
// Application delegate

double AppDelegate::Now() {
    // Dividing by 1e6 gives seconds, the unit of the splash times: a count of 2500000 is 2.5.
    return static_cast<double>(HostRunLoop::Now()) / 1e6;
}

// The launch time is taken at construction, and the splash's earliest end is counted from it.
AppDelegate::AppDelegate(MHost& host, const KestroViewEnvironment& environment, const NativeValue& launchOptions)
    : fHost(host), fEnvironment(environment), fAppLaunchTime(Now()), fLaunchOptions(launchOptions) {}

AppDelegate::~AppDelegate() {
    // Pending callbacks go first, since the delayed HideSplashScreen captures this object. The
    // splash follows while the view can still supply its GL context.
    fHost.GetApplication().GetAlertPresenter().Forget(this);
    fHost.GetRunLoop().CancelPerformRequests(this);
    RemoveSplash();
    if (fView) {
        fView->Terminate();
    }
    // Another controller may have become the root since; only our own is taken out before it is
    // destroyed.
    if (fHost.GetRootViewController() == fViewController.get()) {
        fHost.SetRootViewController(nullptr);
    }
    fView = nullptr;
    fViewController.reset();
}

// Opens nothing: it only answers whether the launch URL is one the game handles.
// DidFinishLaunching ignores the answer.
bool AppDelegate::WillFinishLaunching(HostApplication&, const NativeValue& options) {
    const NativeValue* url = options.Find(kLaunchOptionsURLKey);
    return url && url->IsString() && KestroAppDelegate::HandlesUrl(fEnvironment.fInfo, url->GetString().c_str());
}

bool AppDelegate::DidFinishLaunching(HostApplication& application) {
    WillFinishLaunching(application, fLaunchOptions);
    InitializeWithApplication(application, fLaunchOptions);
    // Looked up after the initialization because RunView installs the runtime's delegate, and
    // before that only fKestroDelegate would be found.
    if (MKestroDelegate* delegate = GetKestroAppDelegate()) {
        // The answer only tells whether a launch URL was handled; the
        // application runs either way.
        delegate->DidFinishLaunching(application, fLaunchOptions);
    }
    return true;
}

void AppDelegate::InitializeWithApplication(HostApplication& application, const NativeValue& options) {
    fViewController = std::make_unique<AppViewController>(fHost, fEnvironment);
    // The system shows the interface in an orientation the game supports:
    // the device is held in the first one at launch.
    fViewController->TurnToInterfaceOrientation(fViewController->GetLaunchInterfaceOrientation());
    fViewController->LoadView();
    fViewController->ViewDidLoad();
    fView = fViewController->GetKestroView();
    fHost.SetRootViewController(fViewController.get());
    // The splash must be in place before the runtime starts, because DidLoadMain begins no fade
    // without one.
    ShowSplashScreen();
    InitializeRuntimeWithApplication(application, options);
    // The view's first layout pass: it records the content height that a
    // later turn or resize is measured from.
    if (fRunResult == 0) {
        fViewController->ViewWillLayoutSubviews();
    }
}

void AppDelegate::InitializeRuntimeWithApplication(HostApplication&, const NativeValue& options) {
    fLaunchOptions = options;
    // Set before RunView, which already runs the game.
    fView->SetLaunchDelegate(this);
    fRunResult = RunView(*fView, nullptr, fLaunchParameters.IsDictionary() ? &fLaunchParameters : nullptr);
    // A failure is logged and kept in fRunResult. The application goes on, but
    // InitializeWithApplication leaves out the first layout pass.
    if (0 != fRunResult) {
        Vun_LogWriteToSystemLog("KestroSDK: Failed to initialize Kestro runtime");
    }
}

int AppDelegate::RunView(KestroView& view, const char* path, const NativeValue* parameters) {
    fAccelerometer.ClearTimeStamp();
    const NativeValue* modes = fEnvironment.fInfo.Find("UIBackgroundModes");
    // These settings belong to shared objects rather than to the runtime, and are made before it
    // is created.
    KestroSystemResourceManager::SharedInstance().SetBackgroundLocation(ArrayHasString(modes, "location"));
    Vun_IPhoneAudioSessionManagerImplementation::SetDeclaresBackgroundAudio(ArrayHasString(modes, "audio"));
    UseFixedPosition(fEnvironment.fInfo);
    auto platform = std::make_unique<IPhoneAppPlatform>(fHost, view, fEnvironment.fBundle, fEnvironment.fDirectories,
                                                        fEnvironment.fLocale, fEnvironment.fUserDefaults,
                                                        fEnvironment.fProfile, this);
    auto delegate = std::make_unique<AppDelegateRuntimeDelegate>(view, *this, fEnvironment.fInfo, fKestroDelegate);
    // Taken before the delegate is moved into the view. The move changes only the owner, so the
    // reference still names the same object when the runtime is set below.
    KestroAppDelegate& fanOut = delegate->GetKestroAppDelegate();
    view.InitializeRuntime(std::move(platform), std::move(delegate));
    Runtime* runtime = view.GetRuntime();
    fanOut.SetRuntime(runtime);
    runtime->SetProperty(Runtime::kIsParserAvailable | 0x100, false);

    int orientation = fViewController ? fViewController->GetInterfaceOrientation() : 1;
    if (fViewController) {
        fViewController->SetPreferredStatusBarStyle(1);
        fViewController->SetNeedsStatusBarAppearanceUpdate();
    }
    bool contentLocked = false;
    orientation = ChooseLaunchOrientation(fEnvironment.fInfo, fEnvironment.fUserInterfaceIdiom == 1,
                                          HostDeviceOrientation::Shared().GetHeldOrientation(), orientation,
                                          contentLocked);
    if (contentLocked) {
        runtime->SetProperty(Runtime::kIsOrientationLocked, true);
    }
    // The launch arguments must be in the Lua state before RunWithPath starts the game.
    SetLaunchArgs(fLaunchOptions);
    view.SetObserveSuspendResume(false);
    return view.RunWithPath(path, parameters, InterfaceOrientation::ToDeviceOrientation(orientation));
}

int AppDelegate::ChooseLaunchOrientation(const NativeValue& info, bool isPad, int deviceOrientation, int current,
                                         bool& contentLocked) {
    // Later rules override earlier ones: the current orientation, on a pad the held pose and then
    // the supported list, and finally ContentOrientation, which counts on every device.
    int o = current;
    if (isPad) {
        // Other values, such as a device lying flat, match no interface orientation and leave the
        // current one.
        if (deviceOrientation >= 1 && deviceOrientation <= 4) {
            o = deviceOrientation;
        }
        const NativeValue* supported = info.Find("KestroViewSupportedInterfaceOrientations");
        if (supported && supported->IsArray()) {
            const NativeValue::Array& names = *supported->GetArray();
            const char* name = InterfaceOrientation::NameForDeviceOrientation(o);
            // The held pose gives way only if the list lacks its name. A pad held at 3 whose list
            // names only portrait starts in that first entry's orientation.
            if (!names.empty() && name && !ArrayHasString(supported, name) && names[0].IsString()) {
                o = InterfaceOrientation::ValueForName(names[0].GetString().c_str());
            }
        } else if (o != 3 && o != 4) {
            // Without a list only 3 and 4 are kept, so a pad held at 2 starts at 1.
            o = 1;
        }
    }
    contentLocked = false;
    const NativeValue* content = info.Find("ContentOrientation");
    // A name that maps to 0 is unknown, and it neither locks nor changes the orientation.
    if (content && content->IsString() &&
        InterfaceOrientation::DeviceOrientationForName(content->GetString().c_str()) != 0) {
        contentLocked = true;
        o = InterfaceOrientation::ValueForName(content->GetString().c_str());
    }
    return o;
}

void AppDelegate::SetLaunchArgs(const NativeValue& options) {
    Runtime* runtime = GetRuntime();
    if (!runtime) {
        return;
    }
    lua_State* L = runtime->VMState();
    // Leaves a table on the Lua stack. It has to be popped below whether or not there is a URL, or
    // the stack would grow with each call.
    runtime->PushLaunchArgs(true);
    const NativeValue* url = options.Find(kLaunchOptionsURLKey);
    if (url && url->IsString()) {
        lua_pushlstring(L, url->GetString().data(), url->GetString().size());
        // The table is at -2 because the URL string lies on top of it; setting the field pops the
        // string.
        lua_setfield(L, -2, "url");
    }
    lua_pop(L, 1);

    NativeValue parameters = NativeValue::NewDictionary();
    if (!options.IsNull()) {
        parameters.Set("launchOptions", options);
    }
    MKestroDelegate* delegate = GetKestroAppDelegate();
    // The delegate is called even without launch options and then gets an empty dictionary.
    if (delegate && delegate->RespondsTo(KestroSelector::kExecute)) {
        delegate->Execute(*this, "pushLaunchArgs", &parameters);
    }
}

// Prefers the delegate inside the runtime's own, and falls back to fKestroDelegate, which may be
// null.
MKestroDelegate* AppDelegate::GetKestroAppDelegate() const {
    auto* delegate = fView ? dynamic_cast<AppDelegateRuntimeDelegate*>(fView->GetRuntimeDelegate()) : nullptr;
    return delegate ? &delegate->GetKestroAppDelegate() : fKestroDelegate;
}

void AppDelegate::UseFixedPosition(const NativeValue& info) {
    // A position of the machine's own (the environment's) comes first.
    HostLocationManager& location = HostLocationManager::Shared();
    const NativeValue* fixed = info.Find("KestroLocation");
    if (!location.GetServesFixed() || location.GetFixedPosition() || !fixed) {
        return;
    }
    // The environment's form, "latitude,longitude[,altitude[,heading]]", or
    // an object of those fields.
    if (fixed->IsString()) {
        // A string that does not parse leaves the manager without a position, and that is how the
        // check below notices it.
        location.SetFixedPosition(HostLocationManager::ParseFixedPosition(fixed->GetString()));
        if (!location.GetFixedPosition()) {
            Vun_LogPrintf("WARNING: Info.json's KestroLocation \"%s\" is not \"latitude,longitude[,altitude[,heading]]\"",
                          fixed->GetString().c_str());
        }
        return;
    }
    if (!fixed->IsDictionary()) {
        Vun_LogPrintf("WARNING: Info.json's KestroLocation needs a latitude and a longitude in degrees");
        return;
    }
    const NativeValue* latitude = fixed->Find("latitude");
    const NativeValue* longitude = fixed->Find("longitude");
    // Both limits are inclusive: a latitude of 90 is accepted and 90.5 is refused.
    if (!latitude || !longitude || !latitude->IsNumber() || !longitude->IsNumber() ||
        std::fabs(latitude->GetNumber()) > 90.0 || std::fabs(longitude->GetNumber()) > 180.0) {
        Vun_LogPrintf("WARNING: Info.json's KestroLocation needs a latitude and a longitude in degrees");
        return;
    }
    HostLocationManager::FixedPosition position;
    position.fLocation.fLatitude = latitude->GetNumber();
    position.fLocation.fLongitude = longitude->GetNumber();
    // Altitude and heading are optional; a missing one, or one that is no number, keeps the
    // default without a warning.
    if (const NativeValue* altitude = fixed->Find("altitude"); altitude && altitude->IsNumber()) {
        position.fLocation.fAltitude = altitude->GetNumber();
    }
    if (const NativeValue* heading = fixed->Find("heading"); heading && heading->IsNumber()) {
        position.fHeading = heading->GetNumber();
    }
    location.SetFixedPosition(position);
}

void AppDelegate::DidAccelerate(const HostAcceleration& sample) {
    const double raw[3] = {sample.fX, sample.fY, sample.fZ};
    AccelerometerFilter::Result values;
    // Samples go through the filter even while there is no runtime. When it yields no result, no
    // event is sent.
    if (!fAccelerometer.Process(raw, sample.fTimestamp, Now(), values)) {
        return;
    }
    if (Runtime* runtime = GetRuntime()) {
        AccelerometerEvent event(values.fGravity, values.fInstant, values.fRaw, values.fIsShake, nullptr,
                                 values.fDeltaTime);
        runtime->DispatchEvent(event);
    }
}

// Null before the view is made, and also while the view has no runtime.
Runtime* AppDelegate::GetRuntime() const {
    return fView ? fView->GetRuntime() : nullptr;
}

lua_State* AppDelegate::GetL() const {
    Runtime* runtime = GetRuntime();
    return runtime ? runtime->VMState() : nullptr;
}

KestroPoint AppDelegate::KestroPointToUIKitPoint(KestroPoint point) const {
    return KestroViewPluginContext::ContentToPoint(GetRuntime(), point);
}

// Calls nest: after two Suspends and one Resume the runtime is still suspended. Each Resume needs
// an earlier Suspend, as a count of -1 would make the next Suspend reach 0 and do nothing.
void AppDelegate::Suspend() {
    if (++fSuspendCount == 1) {
        if (Runtime* runtime = GetRuntime()) {
            runtime->Suspend(true);
        }
    }
}

void AppDelegate::Resume() {
    if (--fSuspendCount == 0) {
        if (Runtime* runtime = GetRuntime()) {
            runtime->Resume(true);
        }
    }
}

// ----------------------------------------------------------------------------
// Life cycle

uint32_t AppDelegate::DecideSuspendOverrides(uint32_t current, bool enteredBackground,
                                             const AudioSessionState& audio, const NativeValue& info) {
    // Returns current untouched when nothing calls for a change, and otherwise replaces just the
    // audio, location and host bits.
    const bool exitsOnSuspend = BoolValue(info.Find("UIApplicationExitsOnSuspend"));
    const NativeValue* modes = info.Find("UIBackgroundModes");
    const bool location = ArrayHasString(modes, "location");
    const bool voip = ArrayHasString(modes, "voip");
    const bool bg = audio.fSupportsBackgroundAudio;
    const bool lock = audio.fAllowsAudioDuringScreenLock;
    if (audio.fInInterruption) {
        return current;
    }
    bool keepAudio;
    // In the background, exiting on suspend or having no background mode leaves the mask alone.
    // While merely inactive, audio allowed during screen lock counts as well, and exiting on
    // suspend plays no part.
    if (enteredBackground) {
        if (exitsOnSuspend || !(bg || location || voip)) {
            return current;
        }
        keepAudio = bg;
    } else {
        if (!(bg || location || voip || lock)) {
            return current;
        }
        keepAudio = bg || lock;
    }
    // With location as the only mode and no audio allowed, the location bit is set, the audio and
    // host bits are cleared and all others stay.
    auto assign = [](uint32_t mask, uint32_t bit, bool on) { return on ? (mask | bit) : (mask & ~bit); };
    uint32_t mask = assign(current, Runtime::kBackgroundAudio, keepAudio);
    mask = assign(mask, Runtime::kBackgroundLocation, location);
    return assign(mask, Runtime::kBackgroundHost, voip);
}

void AppDelegate::WillResignActive(HostApplication& application) {
    if (MKestroDelegate* delegate = GetKestroAppDelegate()) {
        delegate->WillResignActive(application);
    }
    if (Runtime* runtime = GetRuntime()) {
        AudioSessionManager* session = AudioSessionManager::GetInstance();
        // Read afresh at each call, because the session can change between one suspend and the
        // next.
        fAudioSession.fSupportsBackgroundAudio = session->SupportsBackgroundAudio();
        fAudioSession.fAllowsAudioDuringScreenLock = session->AllowsAudioDuringScreenLock();
        fAudioSession.fInInterruption = session->InInterruption();
        const uint32_t current = runtime->GetSuspendOverrides();
        const uint32_t mask =
            DecideSuspendOverrides(current, fAppEnteredBackground, fAudioSession, fEnvironment.fInfo);
        // All bits are cleared before the mask is set, or bits that were dropped from it would
        // linger. This has to come before the view is suspended below, so that the suspend obeys
        // the new mask.
        runtime->SetSuspendOverrides(~0u, false);
        runtime->SetSuspendOverrides(mask, true);
    }
    if (fView) {
        fView->Suspend();
    }
}

void AppDelegate::DidBecomeActive(HostApplication& application) {
    // The first activation belongs to the launch and has no suspend before it, so there is nothing
    // to resume yet.
    if (fIsAppStarted) {
        if (fView) {
            fView->Resume();
        }
    } else {
        fIsAppStarted = true;
    }
    if (MKestroDelegate* delegate = GetKestroAppDelegate()) {
        delegate->DidBecomeActive(application);
    }
}

void AppDelegate::DidEnterBackground(HostApplication& application) {
    if (MKestroDelegate* delegate = GetKestroAppDelegate()) {
        delegate->DidEnterBackground(application);
    }
    // WillResignActive passes this flag to DecideSuspendOverrides, which then applies the
    // background rules.
    fAppEnteredBackground = true;
}

void AppDelegate::WillEnterForeground(HostApplication& application) {
    fAppEnteredBackground = false;
    if (MKestroDelegate* delegate = GetKestroAppDelegate()) {
        delegate->WillEnterForeground(application);
    }
}

void AppDelegate::WillTerminate(HostApplication& application) {
    // The delegate hears of the end while the runtime is still there.
    if (MKestroDelegate* delegate = GetKestroAppDelegate()) {
        delegate->WillTerminate(application);
    }
    if (fView && fView->GetRuntime()) {
        // Cleared before the view ends, so that GetKestroAppDelegate has no fallback to hand out
        // once the runtime's delegate is gone.
        fKestroDelegate = nullptr;
        fView->Terminate();
    }
}

void AppDelegate::DidReceiveMemoryWarning(HostApplication& application) {
    if (Runtime* runtime = GetRuntime()) {
        // The event goes out before the collection, so that whatever the listeners let go of is
        // freed by it.
        MemoryWarningEvent event;
        runtime->DispatchEvent(event);
        runtime->Collect();
    }
    if (MKestroDelegate* delegate = GetKestroAppDelegate()) {
        delegate->DidReceiveMemoryWarning(application);
    }
}

bool AppDelegate::OpenURL(HostApplication& application, const char* url) {
    MKestroDelegate* delegate = GetKestroAppDelegate();
    // The delegate has the first say and ends the matter by returning true. Otherwise the game
    // gets an event, and the answer is false even though it was sent.
    if (delegate && delegate->RespondsTo(KestroSelector::kOpenURLSourceApplication)) {
        NativeValue options = NativeValue::NewDictionary();
        options.Set("sourceApplication", NativeValue::String(""));
        if (delegate->OpenURL(application, url, options)) {
            return true;
        }
    }
    if (Runtime* runtime = GetRuntime()) {
        SystemOpenEvent event(url);
        runtime->DispatchEvent(event);
    }
    return false;
}

int AppDelegate::SupportedInterfaceOrientations(HostApplication& application) {
    MKestroDelegate* delegate = GetKestroAppDelegate();
    if (delegate && delegate->RespondsTo(KestroSelector::kSupportedInterfaceOrientations)) {
        return delegate->SupportedInterfaceOrientations(application);
    }
    // With no delegate to restrict them, all orientations are allowed.
    return InterfaceOrientation::kAllMask;
}

bool AppDelegate::AlertViewClickedButton(const char* title, const char* message) {
    static const char kSuffix[] = " error";
    const size_t suffixLength = sizeof(kSuffix) - 1;
    const size_t length = title ? std::strlen(title) : 0;
    // The title must end in the suffix with its space and in lower case: "Runtime error" matches,
    // while "error" alone is too short. Other alerts are left alone.
    if (length < suffixLength || 0 != std::strcmp(title + length - suffixLength, kSuffix)) {
        return false;
    }
    std::string line = std::string("Pelvanto Runtime Error: ") + (message ? message : "");
    Vun_LogWriteToSystemLog(line.c_str());
    fHost.GetApplication().Terminate();
    fHost.Stop();
    return true;
}

// The button's number does not matter: closing an error alert by any button ends the application.
void AppDelegate::AlertClickedButton(const HostAlert& alert, int) {
    AlertViewClickedButton(alert.fTitle.c_str(), alert.fMessage.c_str());
}

// ----------------------------------------------------------------------------
// Splash screen

void AppDelegate::ShowSplashScreen() {
    if (fEnvironment.fBundle.fResourceDirectory.empty()) {
        return;
    }
    std::unique_ptr<SplashScreen> screen =
        SplashScreen::Load(fEnvironment.fBundle.fResourceDirectory + "/" + kSplashScreenFileName);
    // Without an image fSplash stays empty, and the other splash methods then do nothing.
    if (!screen) {
        return;
    }
    Splash splash;
    splash.fScreen = std::move(screen);
    fSplash = splash;
    if (fView) {
        fView->SetOverlay(this);
    }
}

void AppDelegate::DrawOverlay(KestroView& view) {
    if (fSplash && fSplash->fScreen) {
        // The alpha is worked out from the clock at each draw, so the length of the fade does not
        // depend on the frame rate.
        fSplash->fScreen->SetAlpha(GetSplashAlpha());
        fSplash->fScreen->DrawOverlay(view);
    }
}

void AppDelegate::RemoveSplash() {
    if (!fSplash) {
        return;
    }
    if (fView) {
        // Another overlay may have been set meanwhile, and it is left in place.
        if (fView->GetOverlay() == this) {
            fView->SetOverlay(nullptr);
        }
        fSplash->fScreen->ReleaseGL(fView->GetContext());
    }
    fSplash.reset();
}

void AppDelegate::DidLoadMain(Runtime&) {
    // A second call during the fade would suspend the view again and schedule another end.
    if (!fSplash || fSplash->fFading) {
        return;
    }
    if (fView) {
        // The view stays suspended behind the splash until HideSplashScreen resumes it.
        fView->Suspend();
    }
    const double now = Now();
    // Loaded 0.5 s after launch, the delay is 1.6 s and the fade runs from 2.1 to 2.5 s. Loaded
    // after 3 s, the delay is negative, so the fade starts at once and ends at 3.4 s.
    const double delay = fAppLaunchTime - now + kSplashEndAfterLaunch - kSplashFadeDuration;
    fSplash->fFading = true;
    fSplash->fFadeStart = now + std::max(0.0, delay);
    // Registered under this object, so the destructor's CancelPerformRequests drops it before the
    // captured pointer goes stale.
    fHost.GetRunLoop().PerformAfterDelay(this, std::max(0.0, delay) + kSplashFadeDuration,
                                         [this]() { HideSplashScreen(); });
}

float AppDelegate::GetSplashAlpha() const {
    if (!fSplash) {
        return 0.0f;
    }
    if (!fSplash->fFading) {
        return 1.0f;
    }
    // Until the fade begins t is held at 0 and the splash stays opaque. Halfway through, 0.2 s in,
    // t is 0.5 and the alpha 0.75.
    const double t = std::clamp((Now() - fSplash->fFadeStart) / kSplashFadeDuration, 0.0, 1.0);
    // Ease-in: slow at first.
    return static_cast<float>(1.0 - t * t);
}

void AppDelegate::HideSplashScreen() {
    if (!fSplash) {
        return;
    }
    // The splash is taken off before Display, so that the redraw shows the game alone. The Resume
    // matches the Suspend in DidLoadMain.
    RemoveSplash();
    if (fView) {
        fView->Resume();
        fView->Display();
    }
}

} // namespace Vun
