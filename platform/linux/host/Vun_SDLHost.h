// The host for a person at a desktop: an SDL2 window with an OpenGL ES 2.0
// context (EGL underneath), real input turned into calls on the view's
// responder, frames paced to the root controller's frame rate on the real
// clock, and window events driving the application's life cycle.
//
//   std::string error;
//   auto host = Vun::SDLHost::Create(Vun::SDLHost::Config(), &error);
//   if (!host) { ... error says why (no display, no GL ES) ... }
//   host->SetRootViewController(&controller);
//   host->Run();                   // until quit, Stop or the frame limit
#pragma once

#include "Vun_HostApplication.h"
#include "Vun_HostNativeViewCompositor.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_MHost.h"
#include "Vun_SDLGameControllers.h"
#include "Vun_SDLInput.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Rect;

namespace Vun {

class HostServicePanel;

class SDLHost : public MHost {
public:
    struct Config {
        // The screen's size in points. Its scale (pixels per point, the
        // view's contentScaleFactor) is the window's: once the window is
        // open it becomes the drawable's size over the window's size in
        // points, 1 on an ordinary display and 2 on a HiDPI one.
        HostScreen fScreen = DesktopScreen();
        // Window units per point where the video driver gives no drawable
        // larger than its window (X11 has none): the desktop's own scale,
        // as GDK_SCALE gives it. The window is then that many window pixels
        // per point, and so is its drawable.
        int fDesktopScale = DesktopScaleFromEnvironment();
        // Display cycles after which Run returns; 0: no limit.
        uint64_t fFrameLimit = 0;
        std::string fTitle = "Kestro";

        static HostScreen DesktopScreen();
        // GDK_SCALE when it is a whole number from 1 to 4, else 1.
        static int DesktopScaleFromEnvironment();
    };

    // Null, with the reason in error, when SDL's video or the window cannot
    // be had.
    static std::unique_ptr<SDLHost> Create(const Config& config, std::string* error = nullptr);
    // Closes the window and shuts SDL's video down.
    ~SDLHost() override;

    SDLHost(const SDLHost&) = delete;
    SDLHost& operator=(const SDLHost&) = delete;

    HostRunLoop& GetRunLoop() override { return fRunLoop; }
    HostNotificationCenter& GetNotificationCenter() override { return fCenter; }
    HostApplication& GetApplication() override { return fApplication; }
    const HostScreen& GetMainScreen() const override { return fConfig.fScreen; }
    // An ES 2 context on the window; null for another version or when SDL
    // cannot make one. It is current when answered.
    std::unique_ptr<HostGLContext> CreateGLContext(int api) override;
    void SetRootViewController(HostViewController* controller) override { fRootViewController = controller; }
    HostViewController* GetRootViewController() const override { return fRootViewController; }
    // Through the desktop's opener program, without a shell: http, https,
    // mailto and file URLs.
    bool OpenURL(const char* url) override;
    bool CanOpenURL(const char* url) const override;
    void Run() override;
    void Stop() override { fStopRequested = true; }
    // The window takes the interface's shape: landscape while the status
    // bar is, else upright.
    void InterfaceOrientationDidChange() override;

    // One display cycle now: the root controller draws and the window shows
    // it. Answers whether a frame was drawn.
    bool DrawFrame();
    uint64_t GetCycleCount() const { return fCycleCount; }
    SDL_Window* GetWindow() const { return fWindow; }

    // Called with each finished frame (its size in pixels) just before the
    // window shows it, the frame buffer still readable.
    using FrameObserver = std::function<void(int width, int height)>;
    void SetFrameObserver(FrameObserver observer) { fFrameObserver = std::move(observer); }

    // The scale (at most 1) that fits a window of that size into the usable
    // area in both its upright and its turned shape.
    static float FitScale(float width, float height, int usableWidth, int usableHeight);
    // A rectangle of that size centred on the area.
    static SDL_Rect CentredIn(const SDL_Rect& area, int width, int height);

private:
    explicit SDLHost(const Config& config);
    bool Open(std::string* error);
    void HandlePendingEvents();
    void HandleDisplayOrientation(const SDL_Event& event);
    // The user resized the window: the root view follows, turning the
    // interface when the window's aspect turned.
    void HandleWindowSize(const SDL_Event& event);
    void HandleAudioDevice(const SDL_Event& event);
    // Centres the window on the usable area of its display.
    void CentreWindow();
    MHostResponder* GetResponder() const;
    // Waits for an event until the time (host clock); handles it.
    void WaitUntil(HostTime time);
    // Shows the open alert in a dialog and reports the button chosen.
    void PresentAlert(uint64_t id);
    // A signal ends the run as the desktop's quit does; answers whether one
    // came.
    bool EndRunOnSignal();
    void EndRun();
    // The photo and video pickers' chooser over the root view; one at a
    // time (a new one cancels the one open).
    void PresentMediaChooser(bool videos, HostApplication::PickAnswer answer);
    // Over the frame, before it is shown.
    void DrawActivityIndicator();
    // The root view's native views over the frame; text input goes where the
    // focused text view is.
    void DrawNativeViews();

    Config fConfig;
    HostRunLoop fRunLoop;
    HostNotificationCenter fCenter;
    HostApplication fApplication;
    HostViewController* fRootViewController = nullptr;
    SDL_Window* fWindow = nullptr;
    bool fVideoInitialised = false;
    std::unique_ptr<SDLEventTranslator> fTranslator;
    // Game controllers, when SDL has them.
    SDLGameControllers fControllers;
    uint64_t fCycleCount = 0;
    std::atomic<bool> fStopRequested{false};
    HostNativeViewCompositor fNativeViews;
    FrameObserver fFrameObserver;
    std::shared_ptr<HostServicePanel> fMediaChooser;
    // Window units (SDL's window coordinates) per point of the view: the
    // desktop scale, or 1 where the drawable itself is larger than the
    // window.
    float fUnitsPerPoint = 1.0f;
};

} // namespace Vun
