/*
 * Runs a Lua runtime inside a GL view, from setup through frames to teardown. RunWithPath creates
 * platform, runtime and delegate when missing, stores path and parameters, and goes on to
 * BeginRunLoop, which loads the application and starts the frames. From then on the draw callback
 * drives the runtime, while application notifications suspend and resume it through a nesting
 * count. Terminate frees the runtime objects, and Relaunch goes through teardown and fresh setup
 * before running the same path again. The observers reach the view through a shared cell that
 * teardown sets to null.
 */
#include "Vun_KestroView.h"

#include "Vun_AppleGameInputDevice.h"
#include "Vun_ApplicationEvent.h"
#include "Vun_Display.h"
#include "Vun_Event.h"
#include "Vun_HostApplication.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_IPhoneGLVideoTexture.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroLuaObjC.h"
#include "Vun_KestroRuntimeDelegate.h"
#include "Vun_KestroSystemResourceManager.h"
#include "Vun_KestroViewController.h"
#include "Vun_KestroViewInput.h"
#include "Vun_Lua.h"
#include "Vun_MHost.h"
#include "Vun_PlatformDisplayObject.h"
#include "Vun_Rect.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cfloat>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace Vun {

// ----------------------------------------------------------------------------
// Plugin context

KestroView* KestroViewPluginContext::View() const {
    // Null when the controller shows some other kind of view; the callers below check for it.
    return dynamic_cast<KestroView*>(fOwner.GetView());
}

MHost* KestroViewPluginContext::GetAppWindow() const {
    return &fOwner.GetHost();
}

HostViewController* KestroViewPluginContext::GetAppViewController() const {
    return &fOwner;
}

lua_State* KestroViewPluginContext::GetL() const {
    KestroView* view = View();
    // Null before InitializeRuntime and again after Terminate, so a plugin should ask anew instead
    // of keeping the state.
    return (view && view->GetRuntime()) ? view->GetRuntime()->VMState() : nullptr;
}

// Without a runtime there is no scale to apply and the point comes back unchanged.
KestroPoint KestroViewPluginContext::ContentToPoint(Runtime* runtime, KestroPoint point) {
    if (!runtime) {
        return point;
    }
    float sx = 1.0f;
    float sy = 1.0f;
    runtime->GetDisplay().GetContentToScreenScale(sx, sy);
    if (std::fabs(sx - 1.0f) < FLT_EPSILON && std::fabs(sy - 1.0f) < FLT_EPSILON) {
        return point;
    }
    Rect bounds;
    // The point travels as a rectangle of no size, so its minimum corner is the converted point.
    // The scales are inverted: a content-to-screen scale of 0.5 is passed on as 2.
    bounds.xMin = bounds.xMax = static_cast<float>(point.x);
    bounds.yMin = bounds.yMax = static_cast<float>(point.y);
    PlatformDisplayObject::CalculateScreenBounds(runtime->GetDisplay(), bounds, 1.0f / sx, 1.0f / sy);
    return KestroPoint{bounds.xMin, bounds.yMin};
}

KestroPoint KestroViewPluginContext::KestroPointToUIKitPoint(KestroPoint point) const {
    KestroView* view = View();
    return ContentToPoint(view ? view->GetRuntime() : nullptr, point);
}

void KestroViewPluginContext::Suspend() {
    if (KestroView* view = View()) {
        view->Suspend();
    }
}

void KestroViewPluginContext::Resume() {
    if (KestroView* view = View()) {
        view->Resume();
    }
}

// ----------------------------------------------------------------------------
// View

KestroView::KestroView(MHost& host, const KestroViewEnvironment& environment, float width, float height,
                       float scale, HostGLContext* context)
    : HostGLView(width, height, scale, context), fHost(host), fEnvironment(environment) {
    SetOrientationProvider(this);
    SetDrawCallback([this](HostGLView&) { DrawRect(); });
    InitCommon();
}

KestroView::~KestroView() {
    // A relaunch still waiting points at this view.
    fHost.GetRunLoop().CancelPerformRequests(this);
    // Teardown comes first because Terminate still uses the input object. The responder is then
    // unset before the members, fInput among them, are destroyed.
    DeallocCommon();
    SetResponder(nullptr);
    SetDrawCallback(nullptr);
}

// Shared by the constructor and Relaunch, so it must put back whatever a former run changed. The
// environment and the delegates set from outside are left alone.
void KestroView::InitCommon() {
    fResourcePath.clear();
    fParams = NativeValue();
    fSuspendCount = 0;
    fLastContentHeight = -1;
    fPreviousDeviceOrientation = 0;
    fShouldInvalidate = false;
    fBeganRunLoop = false;
    fLoadOrientation = 1;
    fObserveSuspendResume = true;
    // The old input object is about to be replaced, so the view must not keep pointing at it.
    SetResponder(nullptr);
    fInput = std::make_unique<KestroViewInput>(nullptr, *this, fHost.GetRunLoop());
    const NativeValue* moves = fEnvironment.fInfo.Find("KestroWindowMovesWhenKeyboardAppears");
    // The property may be a boolean or a number; true and 1 both turn it on, a missing entry
    // leaves it off.
    fInput->SetWindowMovesWhenKeyboardAppears(moves && (moves->GetBool() || moves->GetNumber() != 0.0));
    SetResponder(fInput.get());
    // A shared cell holding the view's address. Observers keep the cell, not the view, and find
    // null in it after Terminate.
    fObserverProxy = std::make_shared<KestroView*>(this);
    fSensorObserver = NewSensorObserver(fObserverProxy);
    fGyroscope = GyroscopePoller();
}

void KestroView::DeallocCommon() {
    Terminate();
    fParams = NativeValue();
    fResourcePath.clear();
}

double KestroView::GetTapDelay() const {
    return fInput->GetTapDelay();
}

void KestroView::SetTapDelay(double seconds) {
    fInput->SetTapDelay(seconds);
}

int KestroView::GetInhibitCount() const {
    return fInput->GetInhibitCount();
}

void KestroView::SetInhibitCount(int count) {
    fInput->SetInhibitCount(count);
}

void KestroView::InitializeRuntime() {
    InitializeRuntime(nullptr, nullptr);
}

void KestroView::InitializeRuntime(std::unique_ptr<IPhonePlatformBase> platform,
                                   std::unique_ptr<KestroViewRuntimeDelegate> delegate) {
    // A second call changes nothing, and a platform or delegate passed to it is destroyed on
    // return.
    if (fRuntime) {
        return;
    }
    if (!platform) {
        platform = std::make_unique<IPhoneViewPlatform>(fHost, *this, fEnvironment.fBundle,
                                                        fEnvironment.fDirectories, fEnvironment.fLocale,
                                                        fEnvironment.fUserDefaults, fEnvironment.fProfile);
    }
    // From here the view owns platform, runtime and delegate through plain pointers, and Terminate
    // deletes them. The platform has to exist first, since the runtime is built on a reference to
    // it.
    fPlatform = platform.release();
    fPlatform->SetUserInterfaceIdiom(fEnvironment.fUserInterfaceIdiom);
    // A camera texture's session is chosen for this device and screen.
    AVCaptureController::SetScreen(fHost.GetMainScreen(), 1 == fEnvironment.fUserInterfaceIdiom);
    fRuntime = new Runtime(*fPlatform);
    fInput->SetRuntime(fRuntime);
    if (!delegate) {
        delegate = std::make_unique<KestroViewRuntimeDelegate>(*this);
    }
    fRuntimeDelegate = delegate.release();
    fRuntime->SetDelegate(fRuntimeDelegate);
    fRuntime->SetProperty(0x1000 | Runtime::kIsParserAvailable, false);
}

// Answers the device orientation for an interface orientation name: landscape left gives 4,
// landscape right 2. Null and unknown names count as portrait, 1.
int KestroView::DeviceOrientationForString(const char* name) {
    if (name) {
        if (0 == std::strcmp(name, "UIInterfaceOrientationPortraitUpsideDown")) {
            return 3;
        }
        if (0 == std::strcmp(name, "UIInterfaceOrientationLandscapeLeft")) {
            return 4;
        }
        if (0 == std::strcmp(name, "UIInterfaceOrientationLandscapeRight")) {
            return 2;
        }
    }
    return 1;
}

int KestroView::RunWithPath(const char* path, const NativeValue* parameters) {
    int orientation = DefaultOrientation();
    const NativeValue* name = parameters ? parameters->Find("orientation") : nullptr;
    if (name && name->IsString()) {
        // Only the four names count; anything else is no orientation.
        const char* text = name->GetString().c_str();
        // DeviceOrientationForString turns unknown names into 1, so the name is matched here
        // first. "UIInterfaceOrientationLandscapeLeft" ends as 4, "sideways" stays 0. Without a
        // string the default orientation is kept.
        orientation = 0;
        for (const char* known : {"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown",
                                  "UIInterfaceOrientationLandscapeRight", "UIInterfaceOrientationLandscapeLeft"}) {
            if (0 == std::strcmp(known, text)) {
                orientation = DeviceOrientationForString(text);
            }
        }
    }
    return RunWithPath(path, parameters, orientation);
}

int KestroView::RunWithPath(const char* path, const NativeValue* parameters, int orientation) {
    // Does nothing when the caller already initialized the runtime with its own platform or
    // delegate.
    InitializeRuntime();
    if (!fMFiInputListener) {
        // The listener is made only when the platform's input manager is of the Apple kind. It
        // starts later, in BeginRunLoop, after the application loaded.
        auto* manager = dynamic_cast<AppleGameInputDeviceManager*>(fPlatform->GetDevice().GetInputDeviceManager());
        if (manager) {
            fMFiInputListener = std::make_unique<AppleInputMFiDeviceListener>(*fRuntime, *manager, fHost.GetRunLoop());
        }
    }
    // Answers 1 when the main chunk is loaded already; the path, parameters and orientation of
    // this call are then ignored.
    if (fRuntime->IsProperty(Runtime::kIsMainLoaded)) {
        return 1;
    }
    AddApplicationObserver();
    fResourcePath = path ? path : "";
    if (path) {
        fPlatform->SetResourcePath(path);
    }
    if (HostGLContext* context = GetContext()) {
        context->MakeCurrent();
    }
    fLoadOrientation = orientation;
    fParams = parameters ? *parameters : NativeValue();
    // In manual mode 0 means only that everything is prepared. Nothing is loaded until the caller
    // calls BeginRunLoop, which uses the orientation and parameters stored above.
    return fBeginRunLoopManually ? 0 : BeginRunLoop();
}

int KestroView::BeginRunLoop() {
    // The flag is set before loading and cleared by Terminate, so a further call answers 1 even
    // when the first load failed.
    if (fBeganRunLoop) {
        return 1;
    }
    fBeganRunLoop = true;

    Runtime::LaunchOptions options;
    options.orientation = fLoadOrientation;
    const NativeValue* width = fParams.Find("contentWidth");
    const NativeValue* height = fParams.Find("contentHeight");
    // Both sizes must be usable or neither is taken. The bounds keep the casts within int32_t, and
    // NaN fails the comparisons. 320.5 by 480 becomes 320 by 480; 0 by 480 leaves the options' own
    // defaults.
    if (width && height && width->IsNumber() && height->IsNumber() && width->GetNumber() >= 1.0 &&
        height->GetNumber() >= 1.0 && width->GetNumber() < 2147483648.0 && height->GetNumber() < 2147483648.0) {
        options.width = static_cast<int32_t>(width->GetNumber());
        options.height = static_cast<int32_t>(height->GetNumber());
    }
    const uint8_t result = fRuntime->LoadApplication(options);
    // A failed load hands its code to the caller, with no listener added and no run loop started.
    if (result != 0) {
        return result;
    }
    if (fMFiInputListener) {
        fMFiInputListener->Start();
    }
    // Comes before the run loop starts, so the launch arguments and the event listener are in
    // place for the first frame.
    WillBeginRunLoop(fParams.IsDictionary() ? &fParams : nullptr);
    // The run loop's first tick draws the first frame; the view does not
    // display again at once, which would run a second frame at the same
    // instant (two "enterFrame" events with the same time).
    fRuntime->BeginRunLoop();
    return 0;
}

void KestroView::WillBeginRunLoop(const NativeValue* parameters) {
    lua_State* L = fRuntime->VMState();
    if (parameters) {
        // The parameters are copied into the launch arguments table on top of the stack, which is
        // popped afterwards to leave the stack balanced.
        fRuntime->PushLaunchArgs(true);
        KestroLuaObjC::CopyEntries(L, *parameters, -1);
        lua_pop(L, 1);
    }
    Lua::AddRuntimeListener(L, &KestroViewListener, this);
}

// Called from Lua with the event table as first argument and the view as upvalue. It hands the
// event to the view's delegate and returns the delegate's answer to Lua, or no value when there is
// no interested delegate.
int KestroView::KestroViewListener(lua_State* L) {
    KestroView* view = static_cast<KestroView*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!view || !lua_istable(L, 1) || !view->fKestroViewDelegate ||
        !view->fKestroViewDelegate->RespondsToReceiveEvent()) {
        return 0;
    }
    NativeValue event = KestroLuaObjC::ToDictionary(L, 1);
    NativeValue answer = view->fKestroViewDelegate->ReceiveEvent(*view, event);
    return KestroLuaObjC::PushLuaValue(L, answer) ? 1 : 0;
}

NativeValue KestroView::SendEvent(const NativeValue& event) {
    const NativeValue* name = event.Find("name");
    // An event needs a non-empty string name; without one, or without a runtime, the answer is a
    // default value.
    if (!fRuntime || !name || !name->IsString() || name->GetString().empty()) {
        return NativeValue();
    }
    lua_State* L = fRuntime->VMState();
    const int top = lua_gettop(L);
    KestroLuaObjC::PushTable(L, event);
    Lua::DispatchRuntimeEvent(L, 1);
    NativeValue result;
    // Only nil and false count as no answer. In Lua 0 and the empty string are true, so they are
    // converted and returned.
    if (lua_toboolean(L, -1)) {
        result = KestroLuaObjC::ToValue(L, -1);
    }
    lua_settop(L, top);
    return result;
}

void KestroView::DispatchEvent(const MEvent* event) {
    if (event && fRuntime) {
        fRuntime->DispatchEvent(*event);
    }
}

void KestroView::Suspend() {
    if (!fRuntime) {
        return;
    }
    // Calls nest, and only the step from 0 to 1 reaches the runtime. After two suspends and one
    // resume the count is 1 and the runtime stays suspended.
    if (++fSuspendCount == 1) {
        if (fKestroViewDelegate) {
            fKestroViewDelegate->WillSuspend(*this);
        }
        fRuntime->Suspend(true);
        if (fKestroViewDelegate) {
            fKestroViewDelegate->DidSuspend(*this);
        }
    }
}

void KestroView::Resume() {
    // A resume without a matching suspend is ignored; a negative count would make the next suspend
    // pass without effect.
    if (!fRuntime || fSuspendCount <= 0) {
        return;
    }
    if (--fSuspendCount == 0) {
        if (fKestroViewDelegate) {
            fKestroViewDelegate->WillResume(*this);
        }
        fRuntime->Resume(true);
        // Marks the display for redrawing after the pause, before the delegate hears that the view
        // resumed.
        fRuntime->GetDisplay().Invalidate();
        if (fKestroViewDelegate) {
            fKestroViewDelegate->DidResume(*this);
        }
    }
}

// Can be called repeatedly: the pointers are nulled after deletion and the other steps check what
// is left. Relaunch relies on this, as does the destructor after an explicit call.
void KestroView::Terminate() {
    HostGLContext* previous = HostGLContext::GetCurrent();
    HostGLContext* own = GetContext();
    // The view's own context is made current for the teardown, so that GL objects are released in
    // the context they belong to. The previous one is put back at the end.
    if (own && previous != own) {
        own->MakeCurrent();
    }
    RemoveApplicationObserver();
    fBeganRunLoop = false;
    // The input object outlives the runtime and must let go of it first.
    fInput->SetRuntime(nullptr);
    // Before the runtime and the devices it dispatches with go.
    fMFiInputListener.reset();
    // The runtime goes first, since it was built on the platform and holds the delegate; both must
    // still exist while it is destroyed.
    delete fRuntime;
    fRuntime = nullptr;
    delete fRuntimeDelegate;
    fRuntimeDelegate = nullptr;
    delete fPlatform;
    fPlatform = nullptr;
    // The cell is nulled before it is released, so that a callback still holding it finds no view.
    if (fObserverProxy) {
        *fObserverProxy = nullptr;
        fObserverProxy.reset();
    }
    if (fSensorObserver) {
        KestroSystemResourceManager& sensors = KestroSystemResourceManager::SharedInstance();
        // The observer is removed under every valid key, so there is no need to record which ones
        // it was added for.
        for (const std::string& key : KestroSystemResourceManager::ValidKeys()) {
            sensors.RemoveObserver(fSensorObserver, key);
        }
        fSensorObserver.reset();
    }
    if (own && previous != own) {
        HostGLContext::SetCurrent(previous);
    }
}

void KestroView::AddApplicationObserver() {
    // The flag prevents double registration when RunWithPath is called again. After Terminate
    // there is no cell, so nothing is registered until InitCommon makes a new one.
    if (fObservingApplication || !fObserverProxy) {
        return;
    }
    fObservingApplication = true;
    // The callbacks hold the cell weakly, so they do not keep it alive past Terminate.
    std::weak_ptr<KestroView*> proxy = fObserverProxy;
    HostNotificationCenter& center = fHost.GetNotificationCenter();
    center.AddObserver(this, HostApplication::kWillResignActiveNotification, nullptr,
                       [proxy](const HostNotification&) {
                           // Both tests matter: the lock fails when the cell is gone, and the cell
                           // may be there but hold null.
                           if (auto target = proxy.lock(); target && *target) {
                               (*target)->ApplicationWillResignActive();
                           }
                       });
    center.AddObserver(this, HostApplication::kDidBecomeActiveNotification, nullptr,
                       [proxy](const HostNotification&) {
                           if (auto target = proxy.lock(); target && *target) {
                               (*target)->ApplicationDidBecomeActive();
                           }
                       });
}

void KestroView::RemoveApplicationObserver() {
    if (!fObservingApplication) {
        return;
    }
    fObservingApplication = false;
    HostNotificationCenter& center = fHost.GetNotificationCenter();
    center.RemoveObserver(this, HostApplication::kWillResignActiveNotification, nullptr);
    center.RemoveObserver(this, HostApplication::kDidBecomeActiveNotification, nullptr);
}

void KestroView::ApplicationWillResignActive() {
    // With the flag off, changes of application activity leave the suspend count to explicit
    // calls.
    if (fObserveSuspendResume) {
        Suspend();
    }
}

void KestroView::ApplicationDidBecomeActive() {
    if (fObserveSuspendResume) {
        Resume();
    }
}

void KestroView::DrawView() {
    if (fRuntime) {
        (*fRuntime)();
    }
}

void KestroView::DrawRect() {
    PollAndDispatchMotionEvents();
    // States beyond kRunning skip the runtime's frame, but the overlay below is still drawn.
    if (fRuntime && fRuntime->GetState() <= Runtime::kRunning) {
        DrawView();
    }
    // A one-time request: it is cleared once the display was invalidated, and waits while there is
    // no runtime. Coming after the frame, it affects the next one.
    if (fShouldInvalidate && fRuntime) {
        fRuntime->GetDisplay().Invalidate();
        fShouldInvalidate = false;
    }
    if (fOverlay) {
        fOverlay->DrawOverlay(*this);
    }
}

// Handles "launch" at once and "relaunch" later, so true means done for the first and merely
// scheduled for the second. Other commands answer false.
bool KestroView::SimulateCommand(const NativeValue& command) {
    const NativeValue* name = command.Find("command");
    if (!name || !name->IsString()) {
        return false;
    }
    if (name->GetString() == "launch") {
        const NativeValue* options = command.Find("options");
        return SimulateLaunch(options && options->IsDictionary() ? options : nullptr);
    }
    if (name->GetString() == "relaunch") {
        // Relaunch deletes the runtime, so it is left to the run loop instead of running under the
        // caller, which may be inside that runtime. Passing this as target lets the destructor
        // cancel it.
        fHost.GetRunLoop().PerformAfterDelay(this, 0.0, [this]() { Relaunch(); });
        return true;
    }
    return false;
}

// Runs another directory's main.lua in the existing Lua state. Globals and loaded modules stay,
// unlike with Relaunch, which builds a new runtime.
bool KestroView::SimulateLaunch(const NativeValue* options) {
    const NativeValue* value = options ? options->Find("resourcePath") : nullptr;
    if (!value || !value->IsString() || value->GetString().empty() || !fRuntime || !fPlatform) {
        return false;
    }
    const std::string path = value->GetString();
    const std::string main = path + "/main.lua";
    struct stat info;
    // Checked before anything is changed, so a path without a regular main.lua file leaves the
    // resource path and package.path as they were.
    if (0 != ::stat(main.c_str(), &info) || !S_ISREG(info.st_mode)) {
        return false;
    }
    fPlatform->SetResourcePath(path.c_str());
    lua_State* L = fRuntime->VMState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_pushfstring(L, "%s/?.lua", path.c_str());
        // Replaces the whole search path: for "/games/demo" it becomes "/games/demo/?.lua" and the
        // former entries are gone.
        lua_setfield(L, -2, "path");
    }
    lua_settop(L, top);
    const int status = Lua::DoFile(L, main.c_str(), 0, true);
    lua_settop(L, top);
    return 0 == status;
}

void KestroView::Relaunch() {
    // The path outlives the teardown below.
    const std::string path = fResourcePath;
    // Teardown clears the path, input link and observer cell, and InitCommon makes them usable
    // again. The launch parameters are not carried over; the new run gets none.
    DeallocCommon();
    InitCommon();
    const char* resourcePath = path.empty() ? nullptr : path.c_str();
    // A launch delegate takes over the start of the new run, so RunWithPath is then not called
    // here.
    if (fLaunchDelegate) {
        fLaunchDelegate->RunView(*this, resourcePath, nullptr);
    } else {
        RunWithPath(resourcePath, nullptr);
    }
}

void KestroView::NotifyRuntimeAboutOrientationChange(int interfaceOrientation) {
    if (fRuntime) {
        // Interface and device numbering differ in the middle: interface 2 is device 3, and 3 is
        // device 2. Values outside 1 to 4 become 0.
        static const int kDevice[] = {0, 1, 3, 2, 4};
        const int device = (interfaceOrientation >= 1 && interfaceOrientation <= 4) ? kDevice[interfaceOrientation] : 0;
        fRuntime->WindowDidRotate(device);
    }
}

int KestroView::CurrentDeviceOrientation() const {
    // How the machine is held (the host turns it with the interface).
    const HostDeviceOrientation& device = HostDeviceOrientation::Shared();
    const int raw = device.GetHeldOrientation();
    // The same swap of 2 and 3 for the held orientation, with 5 and 6 passing unchanged. Anything
    // else is 0, which the callers take as unknown.
    static const int kDevice[] = {0, 1, 3, 2, 4, 5, 6};
    return (raw >= 1 && raw <= 6) ? kDevice[raw] : 0;
}

void KestroView::RecordDeviceOrientation() {
    // Sets the starting point for DidOrientationChange, and only while none is known, so a later
    // call cannot hide a turn not yet reported.
    if (fPreviousDeviceOrientation == 0) {
        fPreviousDeviceOrientation = CurrentDeviceOrientation();
    }
}

void KestroView::DidOrientationChange() {
    const int orientation = CurrentDeviceOrientation();
    // An unknown orientation keeps the previous one, so the next known one is compared with the
    // last real value.
    if (orientation == 0 || !fRuntime) {
        return;
    }
    const int previous = fPreviousDeviceOrientation;
    fPreviousDeviceOrientation = orientation;
    // The first known orientation is only recorded. Going from 1 to 4 sends an event with both
    // values; 4 to 4 sends none.
    if (previous != 0 && previous != orientation) {
        OrientationEvent event(orientation, previous);
        fRuntime->DispatchEvent(event);
    }
    const int height = fRuntime->GetDisplay().ContentHeight();
    // The height starts at -1, so the first call only stores it. A later change from 480 to 320
    // sends a resize event, even when the orientation event was not sent.
    if (fLastContentHeight >= 0 && fLastContentHeight != height) {
        ResizeEvent event;
        fRuntime->DispatchEvent(event);
    }
    fLastContentHeight = height;
}

bool KestroView::IsUpright() const {
    const int orientation = fHost.GetApplication().GetStatusBarOrientation();
    // Status bar orientations 1 and 2 are the two portrait ones.
    return orientation == 1 || orientation == 2;
}

} // namespace Vun
