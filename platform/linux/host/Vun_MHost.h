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

// The main screen: bounds in points, the native scale (pixels per point) and
// the highest frame rate of its display.
struct HostScreen {
    float fWidth = 320.0f;
    float fHeight = 480.0f;
    float fScale = 2.0f;
    int fMaximumFramesPerSecond = 60;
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

    // Runs the loop until Stop is called or the application terminates.
    virtual void Run() = 0;
    // Any thread: makes Run return after the current turn.
    virtual void Stop() = 0;
};

} // namespace Vun
