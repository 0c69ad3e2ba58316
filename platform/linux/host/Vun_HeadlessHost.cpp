/*
 * Runs the application without a window, on a clock that moves only when the host moves it.
 * RunFrame is the heart: it finds the next frame time, steps the clock through the events due
 * before it, waits for background work, then lets the root view controller draw. Run, RunFrames
 * and RunFor repeat it until a stop or limit, a count or a time. Input and sensor values are
 * injected between frames, going straight to the root view's responder or to the shared managers,
 * which the host resets at both ends of its life.
 */
#include "Vun_HeadlessHost.h"

#include "Vun_AudioSessionServices.h"
#include "Vun_HostBackgroundWork.h"
#include "Vun_HostHaptics.h"
#include "Vun_HostInterruption.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_HostURL.h"
#include "Vun_HostView.h"
#include "Vun_IPhoneGLVideoTexture.h"
#include "Vun_Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Vun {

namespace {

// The EGL context without a window, with a frame buffer of the screen's
// size in pixels standing in for the view's drawable.
class HeadlessHostGLContext : public HostGLContext {
public:
    explicit HeadlessHostGLContext(int api) : HostGLContext(api) {}

    // No window to swap: the frame goes to the rasteriser.
    void Present() override { fContext.Present(); }
    bool MovesToReplayThread() const override { return true; }

    bool Create(int width, int height) {
        const char* error = nullptr;
        if (!fContext.Create(width, height, &error)) {
            Vun_LogPrintf("WARNING: headless GL context: %s", error ? error : "unknown error");
            return false;
        }
        return true;
    }

protected:
    bool Bind() override { return fContext.MakeCurrent(); }
    void Unbind() override {}

private:
    HeadlessGLContext fContext;
};

// Worked out from the index instead of adding up rounded periods, so errors do not pile up: at 60
// a second, frames 1, 2 and 3 fall at 16667, 33333 and 50000 microseconds, where three times 16667
// would give 50001. The rate must not be 0.
HostTime FrameOffset(uint64_t index, int fps) {
    return static_cast<HostTime>(std::llround(static_cast<double>(index) * 1e6 / fps));
}

} // namespace

HeadlessHost::HeadlessHost() : HeadlessHost(Config()) {}

HeadlessHost::HeadlessHost(const Config& config)
    : fConfig(config), fClock(0, 1, 1), fApplication(fCenter) {
    fClock.Install();
    // The wall clock is read once, here. NowDate adds the host clock's seconds to this base, so
    // dates advance with simulated time and not with the time a run really takes.
    fDateAtStart = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                   NowSeconds();
    // Headless runs show the camera texture's test pattern, never a camera.
    IPhoneGLVideoTexture::Install(false);
    // The frame grid starts now, at the rate that holds before there is a root view controller.
    fAnchor = Now();
    fAnchorFps = GetFramesPerSecond();
    ResetSensors();
    // Comes after the reset, which might otherwise undo it.
    HostMotionManager::Shared().SetGyroAvailable(true);
}

HeadlessHost::~HeadlessHost() {
    // Each call takes one controller out of the map, so the loop ends, and listeners hear of every
    // controller that goes.
    while (!fControllers.empty()) {
        DisconnectController(fControllers.begin()->first);
    }
    ResetSensors();
    fClock.Uninstall();
}

// These managers are shared by the process and outlive a host. Clearing them at construction and
// destruction keeps one host's values and settings from reaching the next.
void HeadlessHost::ResetSensors() {
    HostMotionManager::Shared().Reset();
    HostLocationManager::Shared().Reset();
    HostDeviceOrientation::Shared().Reset();
    HostGameControllers::Shared().Reset();
    HostHaptics::Shared().Reset();
}

// Only API 2 is served; null tells the caller that there is no context. A screen of 320 by 480 at
// scale 2 gives 640 by 960 pixels, or 960 by 640 when the status bar stands in landscape.
std::unique_ptr<HostGLContext> HeadlessHost::CreateGLContext(int api) {
    if (fFailContextCreation || api != 2) {
        return nullptr;
    }
    const HostScreen& screen = fConfig.fScreen;
    int width = static_cast<int>(screen.fWidth * screen.fScale);
    int height = static_cast<int>(screen.fHeight * screen.fScale);
    // The drawable stands as the interface does.
    const int orientation = fApplication.GetStatusBarOrientation();
    if (orientation == HostApplication::kInterfaceOrientationLandscapeRight ||
        orientation == HostApplication::kInterfaceOrientationLandscapeLeft) {
        std::swap(width, height);
    }
    auto context = std::make_unique<HeadlessHostGLContext>(api);
    if (width <= 0 || height <= 0 || !context->Create(width, height)) {
        return nullptr;
    }
    // Creating made the new context current; record that.
    HostGLContext::SetCurrent(nullptr);
    HostGLContext::SetCurrent(context.get());
    return context;
}

// Null is allowed: frames then still move time and run events but draw nothing, and touches, keys,
// text and scrolling are refused.
void HeadlessHost::SetRootViewController(HostViewController* controller) {
    fRootViewController = controller;
}

// The screen's maximum, or 60 when none is configured, is what the controller is offered; its
// answer is the rate.
int HeadlessHost::GetFramesPerSecond() const {
    const int maximum = fConfig.fScreen.fMaximumFramesPerSecond > 0 ? fConfig.fScreen.fMaximumFramesPerSecond : 60;
    return fRootViewController ? fRootViewController->GetFramesPerSecond(maximum) : maximum;
}

// At an unchanged rate this is the next point of the grid. After a change it is one new period
// past the last frame: with the last at 50000 and a change from 60 to 30 a second, the next is at
// 83333. A time already past becomes now, so a late frame is due at once.
HostTime HeadlessHost::GetNextFrameTime() const {
    const HostTime last = fAnchor + FrameOffset(fAnchorIndex, fAnchorFps);
    const int fps = GetFramesPerSecond();
    HostTime next = (fps == fAnchorFps) ? fAnchor + FrameOffset(fAnchorIndex + 1, fAnchorFps)
                                        : last + FrameOffset(1, fps);
    const HostTime now = Now();
    return next < now ? now : next;
}

// Time only moves forward; an earlier time is ignored. HostTime counts microseconds and the clock
// a thousand ticks to each, so 16667 becomes 16667000 ticks.
void HeadlessHost::SetTime(HostTime time) {
    if (time > Now()) {
        fClock.SetTicks(time * 1000);
    }
}

// Stops the clock at each due time, so an event sees its own time and may schedule others that
// still fall in the span. Events due exactly at the given time are left to the caller's next
// RunOnce: up to 50000, one due at 20000 runs, one due at 50000 does not, and the clock ends at
// 50000.
void HeadlessHost::AdvanceEventsBefore(HostTime time) {
    for (;;) {
        fRunLoop.RunOnce();
        HostTime due = 0;
        if (!fRunLoop.GetNextDueTime(due) || due >= time) {
            break;
        }
        SetTime(due);
    }
    SetTime(time);
}

void HeadlessHost::RunFrame() {
    const HostTime frameTime = GetNextFrameTime();
    AdvanceEventsBefore(frameTime);
    // A fixed position answers the starts of location updates, as in a
    // window, at the frame's time.
    HostLocationManager::Shared().ServeFixed(NowDate());
    // The frame's own grid point; a changed rate starts a new grid here.
    const int fps = GetFramesPerSecond();
    // The rate is read again because the events just run may have changed it. The second test
    // catches a late frame: with the anchor at 0, index 0, 60 a second and the clock already at
    // 40000, the frame is not at 16667, so the grid restarts at 40000 and the next frame falls at
    // 56667.
    if (fps != fAnchorFps || fAnchor + FrameOffset(fAnchorIndex + 1, fAnchorFps) != frameTime) {
        fAnchor = frameTime;
        fAnchorIndex = 0;
        fAnchorFps = fps;
    } else {
        ++fAnchorIndex;
    }
    // Results of work started before this frame (web loads) arrive now.
    HostBackgroundWork::WaitUntilIdle();
    // Runs the events due exactly at the frame's time, which AdvanceEventsBefore left, before the
    // frame is drawn.
    fRunLoop.RunOnce();
    // Counts cycles whether or not they draw; the frame limit in Run goes by this count.
    ++fCycleCount;
    if (fRootViewController != nullptr && fRootViewController->DisplayFrame()) {
        ++fDrawnFrameCount;
        if (HostGLContext* context = HostGLContext::GetCurrent()) {
            context->Present();
        }
    }
}

void HeadlessHost::RunFrames(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        RunFrame();
    }
}

void HeadlessHost::RunFor(double seconds) {
    const HostTime target = Now() + HostRunLoop::FromSeconds(seconds);
    // A frame that falls exactly on the target still runs: 0.05 seconds from a fresh anchor at 60
    // a second gives three frames, the last at 50000. The RunOnce at the end picks up events due
    // at the target itself.
    while (GetNextFrameTime() <= target) {
        RunFrame();
    }
    AdvanceEventsBefore(target);
    fRunLoop.RunOnce();
}

bool HeadlessHost::CanOpenURL(const char* url) const {
    std::string scheme;
    return HostURL::Parse(url, scheme) && fHandledSchemes.count(scheme) != 0;
}

// Nothing is launched: a URL whose scheme is among the handled ones is recorded and reported as
// opened, any other refused.
bool HeadlessHost::OpenURL(const char* url) {
    if (!CanOpenURL(url)) {
        return false;
    }
    fOpenedURLs.emplace_back(url);
    return true;
}

// A frame limit of 0 means no limit. The limit is compared with the host's total cycle count, so
// cycles run before this call count too.
void HeadlessHost::Run() {
    while (!fStopRequested && fApplication.GetState() != HostApplication::kTerminated &&
           (fConfig.fFrameLimit == 0 || fCycleCount < fConfig.fFrameLimit)) {
        // A signal ends the run as the desktop's quit ends a window's.
        if (HostInterruption::GetSignal() != 0) {
            fApplication.Terminate();
            break;
        }
        // Called ahead of the frame, so input injected here is in place when the frame is drawn.
        if (fConfig.fBeforeCycle) {
            fConfig.fBeforeCycle(*this);
        }
        if (fConfig.fAlertButton >= 0) {
            AnswerAlerts();
        }
        RunFrame();
    }
    // Cleared on the way out so that a later Run can start. A stop asked for before Run makes it
    // return without a single cycle.
    fStopRequested = false;
}

void HeadlessHost::AnswerAlerts() {
    HostAlertPresenter& presenter = fApplication.GetAlertPresenter();
    // A copy: answering runs listeners, which may open the next alert; that
    // one waits for the next cycle.
    const std::vector<HostAlert> open = presenter.GetOpenAlerts();
    for (const HostAlert& alert : open) {
        if (alert.fButtons.empty()) {
            continue;
        }
        // A choice past the last button takes the last one: index 2 on an alert with two buttons
        // clicks index 1, which the log, counting from one, calls button 2.
        const int button = std::min(fConfig.fAlertButton, static_cast<int>(alert.fButtons.size()) - 1);
        Vun_LogPrintf("alert: %s: button %d (%s)", alert.fTitle.c_str(), button + 1, alert.fButtons[button].c_str());
        presenter.Click(alert.fId, button);
    }
}

// ----------------------------------------------------------------------------
// Input

MHostResponder* HeadlessHost::GetRootResponder() const
{
    HostGLView* view = fRootViewController ? fRootViewController->GetView() : nullptr;
    return view ? view->GetResponder() : nullptr;
}

// The touches are taken by value because their phase is overwritten. False means that nothing was
// delivered, for want of a responder or of touches.
bool HeadlessHost::InjectTouches(int phase, std::vector<HostTouch> touches)
{
    MHostResponder* responder = GetRootResponder();
    if (!responder || touches.empty())
    {
        return false;
    }
    for (HostTouch& touch : touches)
    {
        touch.fPhase = phase;
    }
    const int count = static_cast<int>(touches.size());
    switch (phase)
    {
        case kHostTouchBegan: responder->TouchesBegan(touches.data(), count); break;
        case kHostTouchMoved:
        case kHostTouchStationary: responder->TouchesMoved(touches.data(), count); break;
        case kHostTouchEnded: responder->TouchesEnded(touches.data(), count); break;
        // Any phase not named above is delivered as a cancellation.
        default: responder->TouchesCancelled(touches.data(), count); break;
    }
    return true;
}

bool HeadlessHost::InjectClick(std::uintptr_t id, float x, float y, int clickCount)
{
    HostTouch touch;
    touch.fId = id;
    touch.fX = x;
    touch.fY = y;
    touch.fTapCount = clickCount;
    // Both phases arrive at the same clock time with no frame between them, and the end is sent
    // only if the start was delivered.
    return InjectTouches(kHostTouchBegan, {touch}) && InjectTouches(kHostTouchEnded, {touch});
}

// The result says whether the key reached a responder, and handled whether that responder used it.
// handled may be null, and is left alone when there is no responder.
bool HeadlessHost::InjectKeyDown(const HostKeyPress& press, bool* handled)
{
    MHostResponder* responder = GetRootResponder();
    if (!responder)
    {
        return false;
    }
    const bool result = responder->KeyDown(press);
    if (handled)
    {
        *handled = result;
    }
    return true;
}

bool HeadlessHost::InjectKeyUp(const HostKeyPress& press, bool* handled)
{
    MHostResponder* responder = GetRootResponder();
    if (!responder)
    {
        return false;
    }
    const bool result = responder->KeyUp(press);
    if (handled)
    {
        *handled = result;
    }
    return true;
}

bool HeadlessHost::InjectText(const std::string& text)
{
    MHostResponder* responder = GetRootResponder();
    if (!responder)
    {
        return false;
    }
    responder->InsertText(text);
    return true;
}

bool HeadlessHost::InjectMouseScroll(float x, float y, float scrollX, float scrollY)
{
    MHostResponder* responder = GetRootResponder();
    if (!responder)
    {
        return false;
    }
    responder->MouseScrolled(x, y, scrollX, scrollY);
    return true;
}

double HeadlessHost::NowSeconds() const
{
    return static_cast<double>(Now()) / 1e6;
}

double HeadlessHost::NowDate() const
{
    return fDateAtStart + NowSeconds();
}

void HeadlessHost::InjectAcceleration(double x, double y, double z)
{
    // Motion samples are stamped with seconds of the host clock, while InjectLocation stamps a
    // date.
    HostMotionManager::Shared().DeliverAcceleration(HostAcceleration{x, y, z, NowSeconds()});
}

void HeadlessHost::InjectRotationRate(double x, double y, double z)
{
    HostMotionManager::Shared().DeliverRotationRate(HostRotationRate{x, y, z, NowSeconds()});
}

void HeadlessHost::InjectLocation(HostLocation location)
{
    // Replaces any timestamp the caller set, so that locations keep to the host's simulated date.
    location.fTimestamp = NowDate();
    HostLocationManager::Shared().DeliverLocation(location);
}

void HeadlessHost::InjectHeading(double geographic, double magnetic)
{
    HostLocationManager::Shared().DeliverHeading(HostHeading{geographic, magnetic});
}

void HeadlessHost::InjectLocationError(int code, const std::string& description)
{
    HostLocationManager::Shared().DeliverError(code, description);
}

void HeadlessHost::InjectLocationServicesEnabled(bool enabled)
{
    HostLocationManager::Shared().SetLocationServicesEnabled(enabled);
}

// A name already connected gives back the same controller without connecting it again. The
// reference holds until DisconnectController is called for that name or the host is destroyed.
ScriptedGameController& HeadlessHost::ConnectController(const std::string& name)
{
    std::unique_ptr<ScriptedGameController>& controller = fControllers[name];
    if (!controller)
    {
        controller = std::make_unique<ScriptedGameController>(name, true, true);
        HostGameControllers::Shared().Connect(*controller);
    }
    return *controller;
}

bool HeadlessHost::DisconnectController(const std::string& name)
{
    auto found = fControllers.find(name);
    if (found == fControllers.end())
    {
        return false;
    }
    // Forgotten first: the listener hears of it while it is still valid,
    // and nothing finds it after.
    std::unique_ptr<ScriptedGameController> gone = std::move(found->second);
    // When the destructor calls, name refers to the key inside this very entry, so it must not be
    // read after the erase.
    fControllers.erase(found);
    HostGameControllers::Shared().Disconnect(*gone);
    return true;
}

ScriptedGameController* HeadlessHost::FindController(const std::string& name) const
{
    auto found = fControllers.find(name);
    return found == fControllers.end() ? nullptr : found->second.get();
}

void HeadlessHost::InjectDeviceOrientation(int orientation)
{
    HostDeviceOrientation::Shared().SetOrientation(orientation);
}

void HeadlessHost::InjectAudioInterruption(bool began)
{
    if (began)
    {
        AudioSessionServices::Get().BeginInterruption();
    }
    else
    {
        AudioSessionServices::Get().EndInterruption();
    }
}

void HeadlessHost::InjectAudioOutputDevice(bool added)
{
    if (added)
    {
        AudioSessionServices::Get().OutputDeviceAdded();
    }
    else
    {
        AudioSessionServices::Get().OutputDeviceRemoved();
    }
}

} // namespace Vun
