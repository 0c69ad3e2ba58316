#include "Vun_SDLHost.h"

#include "Vun_AudioSessionServices.h"
#include "Vun_GLApi.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_HostDesktopNotifier.h"
#include "Vun_HostInterruption.h"
#include "Vun_HostMediaChooser.h"
#include "Vun_HostNativeView.h"
#include "Vun_HostSensors.h"
#include "Vun_HostURL.h"
#include "Vun_HostView.h"
#include "Vun_IPhoneGLVideoTexture.h"
#include "Vun_Log.h"
#include "Vun_SDLDialog.h"
#include "Vun_URLOpener.h"
#include "Vun_X11Errors.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace Vun {

namespace {

// The window's context. Its GL entry points become the engine's GL table
// whenever it is current.
class SDLHostGLContext : public HostGLContext {
public:
    SDLHostGLContext(int api, SDL_Window* window, SDL_GLContext context)
        : HostGLContext(api), fWindow(window), fContext(context) {
        const char* missing = nullptr;
        fHasApi = GLLoadApi(fApi, &LoadProc, &missing);
        if (!fHasApi) {
            Vun_LogPrintf("WARNING: the window's GL context lacks %s; nothing will be drawn",
                          missing ? missing : "entry points");
        }
    }

    ~SDLHostGLContext() override {
        if (IsCurrent()) {
            HostGLContext::SetCurrent(nullptr);
        }
        ForgetApi();
        SDL_GL_DeleteContext(fContext);
    }

    void InstallApi() {
        if (fHasApi) {
            GLSetApi(&fApi);
        }
    }

protected:
    bool Bind() override {
        if (SDL_GL_MakeCurrent(fWindow, fContext) != 0) {
            return false;
        }
        InstallApi();
        return true;
    }
    void Unbind() override {
        SDL_GL_MakeCurrent(fWindow, nullptr);
        ForgetApi();
    }

private:
    static void* LoadProc(const char* name) { return SDL_GL_GetProcAddress(name); }

    void ForgetApi() {
        if (GLGetApi() == &fApi) {
            GLSetApi(nullptr);
        }
    }

    SDL_Window* fWindow;
    SDL_GLContext fContext;
    GLApi fApi = {};
    bool fHasApi = false;
};

bool IsHandledScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file";
}

// SDL's audio only tells of output devices coming and going (the sound
// itself goes through OpenAL); without it the game still runs. It is
// started once for the process and never shut down: its device watcher runs
// at the lowest priority and looks over the sound cards once more before it
// stops, so waiting for it when a window closes takes as long as the machine
// leaves such a thread no time (minutes beside a busy process on every
// core). The end of the process stops it.
void WatchAudioDevices() {
    static const bool sWatching = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    (void)sWatching;
}

} // namespace

float SDLHost::FitScale(float width, float height, int usableWidth, int usableHeight) {
    if (width <= 0.0f || height <= 0.0f || usableWidth <= 0 || usableHeight <= 0) {
        return 1.0f;
    }
    const float across = static_cast<float>(usableWidth);
    const float down = static_cast<float>(usableHeight);
    return std::min({1.0f, across / width, down / height, across / height, down / width});
}

SDL_Rect SDLHost::CentredIn(const SDL_Rect& area, int width, int height) {
    SDL_Rect placed{area.x + (area.w - width) / 2, area.y + (area.h - height) / 2, width, height};
    // Too large for the area: its top left corner stays on it.
    placed.x = std::max(placed.x, area.x);
    placed.y = std::max(placed.y, area.y);
    return placed;
}

void SDLHost::CentreWindow() {
    const int display = std::max(0, SDL_GetWindowDisplayIndex(fWindow));
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(fWindow, &width, &height);
    const SDL_Rect placed = CentredIn(usable, width, height);
    SDL_SetWindowPosition(fWindow, placed.x, placed.y);
}

HostScreen SDLHost::Config::DesktopScreen() {
    HostScreen screen;
    screen.fScale = 1.0f;
    return screen;
}

int SDLHost::Config::DesktopScaleFromEnvironment() {
    const char* text = std::getenv("GDK_SCALE");
    if (text == nullptr || text[0] < '1' || text[0] > '4' || text[1] != '\0') {
        return 1;
    }
    return text[0] - '0';
}

SDLHost::SDLHost(const Config& config) : fConfig(config), fApplication(fCenter) {
    // The camera texture shows a V4L2 camera when one exists.
    IPhoneGLVideoTexture::Install(true);
}

std::unique_ptr<SDLHost> SDLHost::Create(const Config& config, std::string* error) {
    std::unique_ptr<SDLHost> host(new SDLHost(config));
    if (!host->Open(error)) {
        return nullptr;
    }
    return host;
}

bool SDLHost::Open(std::string* error) {
    auto fail = [error](const std::string& what) {
        if (error != nullptr) {
            *error = what + ": " + SDL_GetError();
        }
        return false;
    };
    if (!(fConfig.fScreen.fWidth >= 1.0f) || !(fConfig.fScreen.fHeight >= 1.0f)) {
        if (error != nullptr) {
            *error = "the screen has no size";
        }
        return false;
    }
    // OpenGL ES through EGL, also on X11.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    // The run's own handlers take the interrupt and termination signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // On a machine without a graphics card the window draws through the
    // same software rasteriser as a headless run.
    SetRasterThreadDefault();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail("no video");
    }
    fVideoInitialised = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::string(driver) == "x11") {
        InstallX11ErrorHandler();
    }
    fUnitsPerPoint = static_cast<float>(std::clamp(fConfig.fDesktopScale, 1, 4));
    // The device is made smaller until the window fits the desktop's usable
    // area in either shape, so turning it never pushes it past an edge.
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        const float fit = FitScale(fConfig.fScreen.fWidth * fUnitsPerPoint, fConfig.fScreen.fHeight * fUnitsPerPoint,
                                   usable.w, usable.h);
        fConfig.fScreen.fWidth = std::max(1.0f, std::floor(fConfig.fScreen.fWidth * fit));
        fConfig.fScreen.fHeight = std::max(1.0f, std::floor(fConfig.fScreen.fHeight * fit));
    }
    const HostScreen& screen = fConfig.fScreen;
    int width = static_cast<int>(std::lround(screen.fWidth * fUnitsPerPoint));
    int height = static_cast<int>(std::lround(screen.fHeight * fUnitsPerPoint));
    WatchAudioDevices();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    fWindow = SDL_CreateWindow(fConfig.fTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (fWindow == nullptr) {
        return fail("no window");
    }
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(fWindow, &drawableWidth, &drawableHeight);
    if (drawableWidth > width && fUnitsPerPoint > 1.0f) {
        // The driver has drawables of its own larger than their windows:
        // its window coordinates are points already.
        fUnitsPerPoint = 1.0f;
        width = static_cast<int>(std::lround(screen.fWidth));
        height = static_cast<int>(std::lround(screen.fHeight));
        SDL_SetWindowSize(fWindow, width, height);
        SDL_GL_GetDrawableSize(fWindow, &drawableWidth, &drawableHeight);
    }
    CentreWindow();
    int windowWidth = width;
    int windowHeight = height;
    SDL_GetWindowSize(fWindow, &windowWidth, &windowHeight);
    // The view's pixels per point: the drawable over the window in points.
    const float pointWidth = static_cast<float>(windowWidth) / fUnitsPerPoint;
    fConfig.fScreen.fScale =
        drawableWidth > 0 && pointWidth > 0.0f ? static_cast<float>(drawableWidth) / pointWidth : fUnitsPerPoint;
    fTranslator = std::make_unique<SDLEventTranslator>(fApplication, windowWidth, windowHeight, pointWidth,
                                                       static_cast<float>(windowHeight) / fUnitsPerPoint);
    // A desktop stands where it is told to, else it has no position.
    HostLocationManager::Shared().ServeEnvironmentPosition();
    HostDesktopNotifier::Shared().SetEnabled(true);
    std::string noControllers;
    if (!fControllers.Open(&noControllers)) {
        Vun_LogPrintf("WARNING: no game controllers: %s", noControllers.c_str());
    }
    // Alerts open as dialogs on the window, after the current turn of the
    // loop (the dialog waits for the user).
    fApplication.GetAlertPresenter().SetShowHook([this](const HostAlert& alert) {
        const uint64_t id = alert.fId;
        fRunLoop.Post([this, id]() { PresentAlert(id); });
    });
    fApplication.SetMediaChooser([this](bool videos, HostApplication::PickAnswer answer) {
        PresentMediaChooser(videos, std::move(answer));
    });
    return true;
}

void SDLHost::PresentMediaChooser(bool videos, HostApplication::PickAnswer answer) {
    if (fMediaChooser) {
        // Its answer (a cancel) drops it.
        fMediaChooser->Dismiss();
    }
    HostGLView* view = fRootViewController != nullptr ? fRootViewController->GetView() : nullptr;
    if (view == nullptr) {
        answer(false, std::string());
        return;
    }
    auto panel = HostMediaChooser::NewPanel(view->GetBoundsWidth(), view->GetBoundsHeight(), videos,
                                            HostMediaChooser::UserFolder(videos),
                                            [this, answer = std::move(answer)](bool picked, const std::string& path) {
                                                fMediaChooser.reset();
                                                answer(picked, path);
                                            });
    fMediaChooser = panel;
    view->AddSubview(panel.get());
}

void SDLHost::PresentAlert(uint64_t id) {
    HostAlertPresenter& presenter = fApplication.GetAlertPresenter();
    const auto& open = presenter.GetOpenAlerts();
    const auto found = std::find_if(open.begin(), open.end(), [id](const HostAlert& a) { return a.fId == id; });
    if (found == open.end()) {
        return;
    }
    const HostAlert alert = *found;
    const int chosen = SDLDialog::Run(fWindow, alert.fTitle, alert.fMessage, alert.fButtons);
    if (chosen == SDLDialog::kQuit) {
        EndRun();
        return;
    }
    if (chosen == SDLDialog::kNoWindow) {
        // The alert stays open; its text at least reaches the log.
        Vun_LogPrintf("WARNING: no dialog for the alert (%s): %s: %s", SDL_GetError(), alert.fTitle.c_str(),
                      alert.fMessage.c_str());
        return;
    }
    // Closed without a choice, the alert stays open, as it would on the
    // device until a button is touched, unless it names the button that
    // closing it stands for.
    if (chosen >= 0) {
        presenter.Click(id, chosen);
    } else if (chosen == SDLDialog::kClosed && alert.fCancelButton >= 0) {
        presenter.Click(id, alert.fCancelButton);
    }
}

bool SDLHost::EndRunOnSignal() {
    if (HostInterruption::GetSignal() == 0) {
        return false;
    }
    EndRun();
    return true;
}

void SDLHost::EndRun() {
    fApplication.Terminate();
    fStopRequested = true;
}

SDLHost::~SDLHost() {
    HostDesktopNotifier::Shared().SetEnabled(false);
    if (fWindow != nullptr) {
        SDL_DestroyWindow(fWindow);
    }
    if (fVideoInitialised) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

std::unique_ptr<HostGLContext> SDLHost::CreateGLContext(int api) {
    if (api != 2 || fWindow == nullptr) {
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(fWindow);
    if (context == nullptr) {
        Vun_LogPrintf("WARNING: SDL GL context: %s", SDL_GetError());
        return nullptr;
    }
    // The host paces the frames itself.
    SDL_GL_SetSwapInterval(0);
    auto result = std::make_unique<SDLHostGLContext>(api, fWindow, context);
    // Creating made the new context current; record that.
    HostGLContext::SetCurrent(nullptr);
    HostGLContext::SetCurrent(result.get());
    return result;
}

bool SDLHost::CanOpenURL(const char* url) const {
    std::string scheme;
    return HostURL::Parse(url, scheme) && IsHandledScheme(scheme);
}

bool SDLHost::OpenURL(const char* url) {
    return CanOpenURL(url) && Vun_OpenURLWithProgram("xdg-open", url);
}

MHostResponder* SDLHost::GetResponder() const {
    if (fRootViewController == nullptr || fRootViewController->GetView() == nullptr) {
        return nullptr;
    }
    return fRootViewController->GetView()->GetResponder();
}

void SDLHost::HandlePendingEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        HandleDisplayOrientation(event);
        HandleWindowSize(event);
        HandleAudioDevice(event);
        if (!fControllers.Handle(event)) {
            fTranslator->Handle(event, GetResponder());
        }
    }
    if (fTranslator->IsQuitRequested()) {
        fStopRequested = true;
    }
    EndRunOnSignal();
    HostLocationManager::Shared().ServeFixed(static_cast<double>(std::time(nullptr)));
}

void SDLHost::InterfaceOrientationDidChange() {
    if (fWindow == nullptr) {
        return;
    }
    const int orientation = fApplication.GetStatusBarOrientation();
    const bool landscape = orientation == HostApplication::kInterfaceOrientationLandscapeRight ||
                           orientation == HostApplication::kInterfaceOrientationLandscapeLeft;
    // The screen's upright shape, turned with a landscape interface.
    const HostScreen& screen = fConfig.fScreen;
    int width = static_cast<int>(std::lround(screen.fWidth * fUnitsPerPoint));
    int height = static_cast<int>(std::lround(screen.fHeight * fUnitsPerPoint));
    if (landscape) {
        std::swap(width, height);
    }
    int current = 0;
    int currentHeight = 0;
    SDL_GetWindowSize(fWindow, &current, &currentHeight);
    if (current != width || currentHeight != height) {
        SDL_SetWindowSize(fWindow, width, height);
        SDL_GetWindowSize(fWindow, &width, &height);
        // Turned about its old centre it could run past the screen's edge.
        CentreWindow();
    }
    fTranslator->SetSizes(width, height, static_cast<float>(width) / fUnitsPerPoint,
                          static_cast<float>(height) / fUnitsPerPoint);
}

void SDLHost::HandleWindowSize(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT || event.window.event != SDL_WINDOWEVENT_SIZE_CHANGED) {
        return;
    }
    const int width = event.window.data1;
    const int height = event.window.data2;
    if (width <= 0 || height <= 0) {
        return;
    }
    const float viewWidth = static_cast<float>(width) / fUnitsPerPoint;
    const float viewHeight = static_cast<float>(height) / fUnitsPerPoint;
    fTranslator->SetSizes(width, height, viewWidth, viewHeight);
    if (fRootViewController == nullptr) {
        return;
    }
    const HostGLView* view = fRootViewController->GetView();
    if (view == nullptr || view->GetBoundsWidth() != viewWidth || view->GetBoundsHeight() != viewHeight) {
        fRootViewController->ViewWillTransitionToSize(viewWidth, viewHeight);
    }
}

void SDLHost::HandleDisplayOrientation(const SDL_Event& event) {
    if (event.type != SDL_DISPLAYEVENT || event.display.event != SDL_DISPLAYEVENT_ORIENTATION) {
        return;
    }
    // The display's turn as the device's: the device numbers a landscape
    // by its top's side.
    switch (event.display.data1) {
        case SDL_ORIENTATION_PORTRAIT: HostDeviceOrientation::Shared().SetOrientation(1); break;
        case SDL_ORIENTATION_PORTRAIT_FLIPPED: HostDeviceOrientation::Shared().SetOrientation(2); break;
        case SDL_ORIENTATION_LANDSCAPE: HostDeviceOrientation::Shared().SetOrientation(3); break;
        case SDL_ORIENTATION_LANDSCAPE_FLIPPED: HostDeviceOrientation::Shared().SetOrientation(4); break;
        default: break;
    }
}

// An output device going away interrupts the audio session; one coming back
// ends that interruption. Capture devices do not matter here.
void SDLHost::HandleAudioDevice(const SDL_Event& event) {
    if ((event.type != SDL_AUDIODEVICEADDED && event.type != SDL_AUDIODEVICEREMOVED) || event.adevice.iscapture) {
        return;
    }
    if (event.type == SDL_AUDIODEVICEREMOVED) {
        AudioSessionServices::Get().OutputDeviceRemoved();
    } else {
        AudioSessionServices::Get().OutputDeviceAdded();
    }
}

void SDLHost::WaitUntil(HostTime time) {
    const HostTime now = HostRunLoop::Now();
    if (time <= now) {
        return;
    }
    const HostTime wait = std::min<HostTime>((time - now + 999) / 1000, 100);
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait)) == 0) {
        EndRunOnSignal();
        return;
    }
    HandleDisplayOrientation(event);
    HandleWindowSize(event);
    HandleAudioDevice(event);
    if (!fControllers.Handle(event)) {
        fTranslator->Handle(event, GetResponder());
        if (fTranslator->IsQuitRequested()) {
            fStopRequested = true;
        }
    }
}

bool SDLHost::DrawFrame() {
    ++fCycleCount;
    if (fRootViewController == nullptr || !fRootViewController->DisplayFrame()) {
        return false;
    }
    DrawNativeViews();
    if (fApplication.IsActivityIndicatorVisible()) {
        DrawActivityIndicator();
    }
    if (fFrameObserver) {
        int width = 0;
        int height = 0;
        SDL_GL_GetDrawableSize(fWindow, &width, &height);
        fFrameObserver(width, height);
    }
    SDL_GL_SwapWindow(fWindow);
    return true;
}

void SDLHost::DrawNativeViews() {
    HostGLView* view = fRootViewController->GetView();
    if (view == nullptr) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(fWindow, &width, &height);
    fNativeViews.Draw(*view, width, height);
    // An input method shows its candidates under the focused text.
    if (auto* text = dynamic_cast<HostTextView*>(view->GetFirstResponder())) {
        SDL_Rect rect{static_cast<int>(text->GetX() * fUnitsPerPoint), static_cast<int>(text->GetY() * fUnitsPerPoint),
                      static_cast<int>(text->GetWidth() * fUnitsPerPoint),
                      static_cast<int>(text->GetHeight() * fUnitsPerPoint)};
        SDL_SetTextInputRect(&rect);
    }
}

// A small square in the middle of the window that blinks while the game
// shows the activity indicator. The renderer sets the scissor test and the
// clear colour afresh each frame, so changing them here is safe.
void SDLHost::DrawActivityIndicator() {
    const GLApi* gl = GLGetApi();
    if (gl == nullptr || gl->Scissor == nullptr) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(fWindow, &width, &height);
    const int side = std::max(8, std::min(width, height) / 12);
    const bool bright = (fCycleCount / 15) % 2 == 0;
    gl->Enable(GL_SCISSOR_TEST);
    gl->Scissor((width - side) / 2, (height - side) / 2, side, side);
    gl->ClearColor(bright ? 1.0f : 0.55f, bright ? 1.0f : 0.55f, bright ? 1.0f : 0.55f, 1.0f);
    gl->Clear(GL_COLOR_BUFFER_BIT);
    gl->Disable(GL_SCISSOR_TEST);
}

void SDLHost::Run() {
    const int maximum = fConfig.fScreen.fMaximumFramesPerSecond > 0 ? fConfig.fScreen.fMaximumFramesPerSecond : 60;
    HostTime nextFrame = HostRunLoop::Now();
    while (!fStopRequested && fApplication.GetState() != HostApplication::kTerminated &&
           (fConfig.fFrameLimit == 0 || fCycleCount < fConfig.fFrameLimit)) {
        HandlePendingEvents();
        fRunLoop.RunOnce();
        if (fStopRequested) {
            break;
        }
        const HostTime now = HostRunLoop::Now();
        if (now >= nextFrame) {
            DrawFrame();
            const int fps = fRootViewController != nullptr ? fRootViewController->GetFramesPerSecond(maximum) : maximum;
            const HostTime period = HostRunLoop::FromSeconds(1.0 / std::max(fps, 1));
            nextFrame += period;
            // After a stall the next frame starts a new grid rather than
            // catching up in a burst.
            if (nextFrame <= now) {
                nextFrame = now + period;
            }
            continue;
        }
        HostTime wake = nextFrame;
        HostTime due = 0;
        if (fRunLoop.GetNextDueTime(due) && due < wake) {
            wake = due;
        }
        WaitUntil(wake);
    }
    fStopRequested = false;
}

} // namespace Vun
