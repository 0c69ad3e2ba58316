// The host for tests and headless runs. It installs a virtual clock as the
// engine's absolute clock (so timers, delayed calls, frames and the runtime's
// own time all move only when the host steps), draws into an EGL context
// without a window, and runs the root view controller's display cycle on a
// fixed grid of frame times.
//
//   Vun::HeadlessHost host;                 // clock installed, starts at 0
//   host.SetRootViewController(&controller);
//   host.RunFrames(3);                       // three display cycles
//   host.RunFor(0.5);                        // half a second more
#pragma once

#include "Vun_AbsoluteTime.h"
#include "Vun_HostApplication.h"
#include "Vun_HostGameControllers.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostSensors.h"
#include "Vun_MHost.h"
#include "Vun_MHostResponder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vun {

class HeadlessHost : public MHost {
public:
    struct Config {
        HostScreen fScreen;
        // Display cycles after which Run returns; 0: no limit.
        uint64_t fFrameLimit = 0;
        // Called by Run before each display cycle it runs (GetCycleCount
        // tells which): where a scripted run feeds its input.
        std::function<void(HeadlessHost&)> fBeforeCycle;
        // Run answers every alert still open at the start of a display
        // cycle by pressing this button (from 0; the last one when the alert
        // has fewer), and logs "alert: TITLE: button N (LABEL)". An alert
        // that opens during a frame is so answered before the next one.
        // Below 0 alerts stay open for the caller to answer.
        int fAlertButton = -1;
    };

    HeadlessHost();
    explicit HeadlessHost(const Config& config);
    // Restores the system clock.
    ~HeadlessHost() override;

    HostRunLoop& GetRunLoop() override { return fRunLoop; }
    HostNotificationCenter& GetNotificationCenter() override { return fCenter; }
    HostApplication& GetApplication() override { return fApplication; }
    const HostScreen& GetMainScreen() const override { return fConfig.fScreen; }
    std::unique_ptr<HostGLContext> CreateGLContext(int api) override;
    void SetRootViewController(HostViewController* controller) override;
    HostViewController* GetRootViewController() const override { return fRootViewController; }
    // Records the URL; opens (answers true for) the schemes it handles.
    bool OpenURL(const char* url) override;
    bool CanOpenURL(const char* url) const override;
    void Run() override;
    void Stop() override { fStopRequested = true; }

    // The URLs opened so far, in order; the handled schemes (http, https,
    // mailto and file at first).
    const std::vector<std::string>& GetOpenedURLs() const { return fOpenedURLs; }
    void SetHandledSchemes(std::set<std::string> schemes) { fHandledSchemes = std::move(schemes); }

    VirtualClock& GetClock() { return fClock; }
    HostTime Now() const { return HostRunLoop::Now(); }

    // Runs n display cycles: the timers and delayed calls due before each
    // frame fire at their own times, then at the frame time the main queue
    // runs, what is due fires and the root controller displays (unless it is
    // paused). Cycles pass without a controller too, at the screen's rate.
    void RunFrames(uint64_t count);
    // Runs everything due in the next seconds, frames included, and leaves
    // the clock that much later.
    void RunFor(double seconds);
    // The time of the next display cycle.
    HostTime GetNextFrameTime() const;

    uint64_t GetCycleCount() const { return fCycleCount; }
    uint64_t GetDrawnFrameCount() const { return fDrawnFrameCount; }

    // Input for the root controller's view, as a window system hands it to
    // the view's responder. Each answers false when no view or responder
    // takes it. InjectTouches calls the responder method of the phase with
    // touches whose phase it sets; InjectClick is a touch beginning and
    // ending at (x, y) in points with the click count as tap count.
    bool InjectTouches(int phase, std::vector<HostTouch> touches);
    bool InjectClick(std::uintptr_t id, float x, float y, int clickCount);
    // handled (when given) receives the responder's answer.
    bool InjectKeyDown(const HostKeyPress& press, bool* handled = nullptr);
    bool InjectKeyUp(const HostKeyPress& press, bool* handled = nullptr);
    bool InjectText(const std::string& text);
    // A mouse wheel scroll over (x, y), by (scrollX, scrollY) points.
    bool InjectMouseScroll(float x, float y, float scrollX, float scrollY);

    // The machine's sensors, fed by the caller: each sample is stamped with
    // the clock's time in seconds and goes where the sensor sends it (to a
    // listener only while the game listens). The host has every sensor,
    // a gyroscope too, and starts each at rest.
    void InjectAcceleration(double x, double y, double z);
    void InjectRotationRate(double x, double y, double z);
    void InjectLocation(HostLocation location);
    void InjectHeading(double geographic, double magnetic);
    void InjectLocationError(int code, const std::string& description);
    // The user switches the machine's location services off or on.
    void InjectLocationServicesEnabled(bool enabled);
    // The device's physical orientation (1 portrait, 2 upside down, 3
    // landscape left, 4 landscape right, 5 face up, 6 face down).
    void InjectDeviceOrientation(int orientation);
    // The audio session: another program takes the sound and gives it back,
    // or the output device goes away and comes back.
    void InjectAudioInterruption(bool began);
    void InjectAudioOutputDevice(bool added);

    // Scripted game controllers, by name (the vendor name too): Connect
    // makes one with every profile and connects it (the one of that name
    // when it is connected already); Disconnect disconnects and forgets it.
    // The controller's own methods (Press, Move, Pause, Moved) play input.
    ScriptedGameController& ConnectController(const std::string& name);
    bool DisconnectController(const std::string& name);
    // Null when none of that name is connected.
    ScriptedGameController* FindController(const std::string& name) const;

    // Makes the next context creations fail (for tests of that failure).
    void SetFailContextCreation(bool fail) { fFailContextCreation = fail; }

private:
    int GetFramesPerSecond() const;
    MHostResponder* GetRootResponder() const;
    void SetTime(HostTime time);
    // Fires what is due before time, each at its own time; leaves the clock
    // at time without firing what is due exactly then.
    void AdvanceEventsBefore(HostTime time);
    void RunFrame();
    void AnswerAlerts();
    double NowSeconds() const;
    // Seconds since 1970 at the virtual clock's now: the date the run began
    // plus the run's own time, so the spacing of dates follows the frames.
    double NowDate() const;
    static void ResetSensors();

    Config fConfig;
    VirtualClock fClock;
    HostRunLoop fRunLoop;
    HostNotificationCenter fCenter;
    HostApplication fApplication;
    HostViewController* fRootViewController = nullptr;

    // Frames fall at fAnchor + round(k * 1e6 / fAnchorFps) for k = 1, 2, ...
    HostTime fAnchor = 0;
    uint64_t fAnchorIndex = 0;
    int fAnchorFps = 0;

    // Seconds since 1970 when the virtual clock stood at 0.
    double fDateAtStart = 0.0;

    uint64_t fCycleCount = 0;
    uint64_t fDrawnFrameCount = 0;
    bool fFailContextCreation = false;
    std::atomic<bool> fStopRequested{false};
    std::set<std::string> fHandledSchemes{"http", "https", "mailto", "file"};
    std::vector<std::string> fOpenedURLs;
    std::map<std::string, std::unique_ptr<ScriptedGameController>> fControllers;
};

} // namespace Vun
