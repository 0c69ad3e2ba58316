// The host: what the platform layer needs of the desktop or test environment
// in place of the device's application services. A headless host (tests,
// headless runs) and a windowed host implement it.
#pragma once

#include <memory>

namespace Vun {

class HostApplication;
class HostGLContext;
class HostNotificationCenter;
class HostRunLoop;
class HostViewController;

// Insets from the edges, in points.
struct HostInsets {
    float fTop = 0.0f;
    float fLeft = 0.0f;
    float fBottom = 0.0f;
    float fRight = 0.0f;
};

// The main screen as the device profile describes it: bounds in points
// (portrait), the native scale (pixels per point), the highest frame rate of
// its display, the status bar's height and the safe-area insets in points.
// The defaults are those of the phone the games expect (414 x 896 points at
// scale 2).
struct HostScreen {
    float fWidth = 414.0f;
    float fHeight = 896.0f;
    float fScale = 2.0f;
    int fMaximumFramesPerSecond = 60;
    float fStatusBarHeight = 48.0f;
    HostInsets fSafeAreaInsets = {48.0f, 0.0f, 34.0f, 0.0f};
};

class MHost {
public:
    virtual ~MHost() = default;

    virtual HostRunLoop& GetRunLoop() = 0;
    virtual HostNotificationCenter& GetNotificationCenter() = 0;
    virtual HostApplication& GetApplication() = 0;
    virtual const HostScreen& GetMainScreen() const = 0;

    // A new OpenGL ES context of that major version; null when none can be
    // made. The caller owns it.
    virtual std::unique_ptr<HostGLContext> CreateGLContext(int api) = 0;

    // The window's root view controller, whose display cycle the host runs
    // (not owned).
    virtual void SetRootViewController(HostViewController* controller) = 0;
    virtual HostViewController* GetRootViewController() const = 0;

    // Hands the URL to the desktop (never through a shell); answers whether
    // it was opened. CanOpenURL: whether some handler takes its scheme.
    virtual bool OpenURL(const char* url) = 0;
    virtual bool CanOpenURL(const char* url) const = 0;

    // The application turned its interface (the status bar's orientation):
    // the host gives its frame (window, drawable) the matching shape. The
    // screen keeps its upright size.
    virtual void InterfaceOrientationDidChange() {}

    // Runs the loop until Stop is called or the application terminates.
    virtual void Run() = 0;
    // Any thread: makes Run return after the current turn.
    virtual void Stop() = 0;
};

} // namespace Vun
