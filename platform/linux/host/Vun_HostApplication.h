// The application object of the host: its life-cycle state, the delegate that
// receives the life-cycle calls and the notifications posted for them, and the
// application-wide state the platform reads (the status bar's interface
// orientation).
//
// Each transition first calls the delegate, then posts its notification
// (sender: the application). Transitions that do not apply in the current
// state do nothing and answer false.
#pragma once

#include "Vun_HostAlert.h"

#include <deque>
#include <functional>
#include <string>

namespace Vun {

class HostApplication;
class HostNotificationCenter;

class MHostApplicationDelegate {
public:
    virtual ~MHostApplicationDelegate() = default;

    // Answers false when the application cannot run.
    virtual bool DidFinishLaunching(HostApplication& application) { return true; }
    virtual void WillResignActive(HostApplication& application) {}
    virtual void DidBecomeActive(HostApplication& application) {}
    virtual void DidEnterBackground(HostApplication& application) {}
    virtual void WillEnterForeground(HostApplication& application) {}
    virtual void WillTerminate(HostApplication& application) {}
    virtual void DidReceiveMemoryWarning(HostApplication& application) {}
    // Answers whether the URL was handled.
    virtual bool OpenURL(HostApplication& application, const char* url) { return false; }
};

class HostApplication {
public:
    enum State {
        kNotRunning = 0,
        kInactive,   // launched or resigned, in the foreground
        kActive,
        kBackground,
        kTerminated,
    };

    // Interface orientations (values of the status bar's orientation).
    enum InterfaceOrientation {
        kInterfaceOrientationUnknown = 0,
        kInterfaceOrientationPortrait = 1,
        kInterfaceOrientationPortraitUpsideDown = 2,
        kInterfaceOrientationLandscapeRight = 3,
        kInterfaceOrientationLandscapeLeft = 4,
    };

    static const char kDidFinishLaunchingNotification[];
    static const char kWillResignActiveNotification[];
    static const char kDidBecomeActiveNotification[];
    static const char kDidEnterBackgroundNotification[];
    static const char kWillEnterForegroundNotification[];
    static const char kWillTerminateNotification[];
    static const char kDidReceiveMemoryWarningNotification[];

    explicit HostApplication(HostNotificationCenter& center) : fCenter(center) {}
    HostApplication(const HostApplication&) = delete;
    HostApplication& operator=(const HostApplication&) = delete;

    void SetDelegate(MHostApplicationDelegate* delegate) { fDelegate = delegate; }
    MHostApplicationDelegate* GetDelegate() const { return fDelegate; }
    HostNotificationCenter& GetNotificationCenter() const { return fCenter; }
    State GetState() const { return fState; }

    // Not running → inactive, then active. When the delegate refuses, the
    // application is terminated (no terminate call) and false is answered.
    bool Launch();
    // Active → inactive.
    bool ResignActive();
    // Inactive → active.
    bool BecomeActive();
    // Active or inactive → background (resigning first when active).
    bool EnterBackground();
    // Background → inactive.
    bool EnterForeground();
    // Any running state → terminated.
    bool Terminate();
    // While running.
    bool ReceiveMemoryWarning();
    // While running: the delegate's answer; false without a delegate or text.
    bool OpenURL(const char* url);

    int GetStatusBarOrientation() const { return fStatusBarOrientation; }
    void SetStatusBarOrientation(int orientation) { fStatusBarOrientation = orientation; }
    bool IsStatusBarHidden() const { return fStatusBarHidden; }
    void SetStatusBarHidden(bool hidden) { fStatusBarHidden = hidden; }
    // The status bar's style: 0 default (dark text), 1 black translucent,
    // 2 light content.
    int GetStatusBarStyle() const { return fStatusBarStyle; }
    void SetStatusBarStyle(int style) { fStatusBarStyle = style; }
    // Where the application's alerts open.
    HostAlertPresenter& GetAlertPresenter() { return fAlertPresenter; }
    // The full-screen activity indicator (native.setActivityIndicator).
    void SetActivityIndicatorVisible(bool visible) { fActivityIndicatorVisible = visible; }
    bool IsActivityIndicatorVisible() const { return fActivityIndicatorVisible; }
    // While set, the screen does not dim or lock for lack of input.
    bool IsIdleTimerDisabled() const { return fIdleTimerDisabled; }
    void SetIdleTimerDisabled(bool disabled) { fIdleTimerDisabled = disabled; }
    int GetIconBadgeNumber() const { return fIconBadgeNumber; }
    void SetIconBadgeNumber(int number) { fIconBadgeNumber = number; }
    bool GetSupportsShakeToEdit() const { return fSupportsShakeToEdit; }
    void SetSupportsShakeToEdit(bool supports) { fSupportsShakeToEdit = supports; }
    bool IsNetworkActivityIndicatorVisible() const { return fNetworkActivityIndicatorVisible; }
    void SetNetworkActivityIndicatorVisible(bool visible) { fNetworkActivityIndicatorVisible = visible; }
    // The photo and video pickers' choosers. A windowed host shows its own
    // and answers once, later, with the picked file (picked true) or a
    // cancel; without a chooser the pickers take the queue below.
    using PickAnswer = std::function<void(bool picked, const std::string& path)>;
    using MediaChooser = std::function<void(bool videos, PickAnswer answer)>;
    void SetMediaChooser(MediaChooser chooser) { fMediaChooser = std::move(chooser); }
    const MediaChooser& GetMediaChooser() const { return fMediaChooser; }
    // The files the user picks next in the photo and video pickers, in
    // order (a headless run is given them up front). TakePickedFile answers
    // false when none is left: the user cancelled.
    void QueuePickedFile(std::string path) { fPickedFiles.push_back(std::move(path)); }
    bool TakePickedFile(std::string& path) {
        if (fPickedFiles.empty()) {
            return false;
        }
        path = std::move(fPickedFiles.front());
        fPickedFiles.pop_front();
        return true;
    }

private:
    bool IsRunning() const { return fState != kNotRunning && fState != kTerminated; }
    void Notify(const char* name);

    HostNotificationCenter& fCenter;
    MHostApplicationDelegate* fDelegate = nullptr;
    State fState = kNotRunning;
    int fStatusBarOrientation = kInterfaceOrientationPortrait;
    bool fStatusBarHidden = false;
    int fStatusBarStyle = 0;
    HostAlertPresenter fAlertPresenter;
    bool fActivityIndicatorVisible = false;
    bool fIdleTimerDisabled = false;
    int fIconBadgeNumber = 0;
    bool fSupportsShakeToEdit = true;
    bool fNetworkActivityIndicatorVisible = false;
    std::deque<std::string> fPickedFiles;
    MediaChooser fMediaChooser;
};

} // namespace Vun
