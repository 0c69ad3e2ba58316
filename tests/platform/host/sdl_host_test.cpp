// The windowed host: SDL events become touches, key presses, text and
// life-cycle calls; under a virtual X server a window opens, draws a frame
// and reads it back.
#include "Vun_HeadlessHost.h"
#include "Vun_HostApplication.h"
#include "Vun_HostInterruption.h"
#include "Vun_HostServicePanel.h"
#include "Vun_HostView.h"
#include "Vun_HostWebView.h"
#include "Vun_File.h"
#include "Vun_IPhoneMapViewObject.h"
#include "Vun_IPhoneTextObjects.h"
#include "Vun_KestroApplication.h"
#include "Vun_KestroViewInput.h"
#include "Vun_KestroViewController.h"
#include "Vun_SDLDialog.h"
#include "Vun_SDLHost.h"
#include "Vun_SDLInput.h"
#include "lua.h"

#include <GLES2/gl2.h>

#include "Vun_GLApi.h"
#include "image_files.h"
#include <SDL.h>
#include <cairo.h>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <link.h>
#include <memory>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The system's message bus library, which SDL's video starts, keeps a buffer
// for the life of the process; the leak checker is told so.
// Fontconfig, driven by Pango's font map (which matches fonts on worker
// threads), now and then leaves one font pattern unreleased at exit under
// load: about one run in three hundred of a test that only draws text. The
// library keeps no frame pointers, so its own frame is all the report has.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so.1\n";
}

namespace {

class RecordingResponder : public Vun::MHostResponder {
public:
    void TouchesBegan(const Vun::HostTouch* t, int n) override { Record("began", t, n); }
    void TouchesMoved(const Vun::HostTouch* t, int n) override { Record("moved", t, n); }
    void TouchesEnded(const Vun::HostTouch* t, int n) override { Record("ended", t, n); }
    void TouchesCancelled(const Vun::HostTouch* t, int n) override { Record("cancelled", t, n); }
    bool KeyDown(const Vun::HostKeyPress& press) override { return Key("down", press); }
    bool KeyUp(const Vun::HostKeyPress& press) override { return Key("up", press); }
    void InsertText(const std::string& text) override { fLog.push_back("text " + text); }

    std::vector<std::string> fLog;

private:
    void Record(const char* phase, const Vun::HostTouch* touches, int count) {
        for (int i = 0; i < count; ++i) {
            const Vun::HostTouch& t = touches[i];
            char line[160];
            std::snprintf(line, sizeof(line), "%s id%lu (%g,%g) taps%d%s", phase, static_cast<unsigned long>(t.fId),
                          t.fX, t.fY, t.fTapCount, t.fHasForce ? " force" : "");
            fLog.push_back(line);
        }
    }
    bool Key(const char* phase, const Vun::HostKeyPress& press) {
        fLog.push_back(std::string("key ") + phase + " " + std::to_string(press.fKeyCode) + " '" + press.fCharacters +
                       "' '" + press.fCharactersIgnoringModifiers + "' mods" + std::to_string(press.fModifierFlags));
        return true;
    }
};

SDL_Event MouseButton(Uint32 type, int x, int y, Uint8 clicks, Uint8 button = SDL_BUTTON_LEFT,
                      Uint32 which = 0) {
    SDL_Event e{};
    e.button.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = clicks;
    e.button.which = which;
    return e;
}

// A click of the left button at the window's pixel, queued for the host.
void PushClick(int x, int y) {
    SDL_Event down = MouseButton(SDL_MOUSEBUTTONDOWN, x, y, 1);
    SDL_Event up = MouseButton(SDL_MOUSEBUTTONUP, x, y, 1);
    up.button.state = SDL_RELEASED;
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
}

SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.motion.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.which = which;
    return e;
}

SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y, float pressure = 0.0f) {
    SDL_Event e{};
    e.tfinger.type = type;
    e.tfinger.touchId = 7;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.pressure = pressure;
    return e;
}

SDL_Event Key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0) {
    SDL_Event e{};
    e.key.type = type;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event Window(Uint8 what) {
    SDL_Event e{};
    e.window.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

class SDLInputTest : public ::testing::Test {
protected:
    // A window of 200 × 400 pixels over a view of 100 × 200 points.
    SDLInputTest() : fTranslator(fHost.GetApplication(), 200, 400, 100.0f, 200.0f) {}

    Vun::HeadlessHost fHost;
    Vun::SDLEventTranslator fTranslator;
    RecordingResponder fResponder;
};

TEST_F(SDLInputTest, MouseIsOneFingerAndScreenFingersHaveTheirOwnIds) {
    const SDL_Event events[] = {
        MouseMotion(10, 10),                                  // hovering: no touch
        MouseButton(SDL_MOUSEBUTTONDOWN, 20, 40, 2),          // a double click
        MouseButton(SDL_MOUSEBUTTONDOWN, 20, 40, 2),          // pressed twice: not a second touch
        MouseMotion(30, 50),
        MouseButton(SDL_MOUSEBUTTONDOWN, 0, 0, 1, SDL_BUTTON_RIGHT),
        MouseMotion(30, 50, SDL_TOUCH_MOUSEID),               // made from a touch: ignored
        MouseButton(SDL_MOUSEBUTTONUP, 40, 60, 2),
        MouseButton(SDL_MOUSEBUTTONUP, 40, 60, 2),
        Finger(SDL_FINGERDOWN, 100, 0.5f, 0.25f, 0.5f),
        Finger(SDL_FINGERDOWN, 200, 0.1f, 0.1f),
        Finger(SDL_FINGERMOTION, 100, 0.5f, 0.5f, 0.5f),
        Finger(SDL_FINGERUP, 100, 0.5f, 0.5f),
        Finger(SDL_FINGERMOTION, 100, 0.5f, 0.5f),            // lifted: nothing
        Finger(SDL_FINGERUP, 200, 1.0f, 1.0f),
        Finger(SDL_FINGERDOWN, 100, 0.0f, 0.0f),              // down again: a new id
    };
    for (const SDL_Event& event : events) {
        fTranslator.Handle(event, &fResponder);
    }
    EXPECT_EQ(fResponder.fLog, (std::vector<std::string>{
                                   "began id1 (10,20) taps2",
                                   "moved id1 (15,25) taps1",
                                   "ended id1 (20,30) taps0",
                                   "began id2 (50,50) taps1 force",
                                   "began id3 (10,20) taps1",
                                   "moved id2 (50,100) taps0 force",
                                   "ended id2 (50,100) taps0",
                                   "ended id3 (100,200) taps0",
                                   "began id4 (0,0) taps1",
                               }));
    // Without a responder input is dropped, and nothing breaks.
    fTranslator.Handle(MouseButton(SDL_MOUSEBUTTONDOWN, 1, 1, 1), nullptr);
    fTranslator.Handle(MouseButton(SDL_MOUSEBUTTONUP, 1, 1, 1), nullptr);
}

// A touch lifted near where it went down is a tap; one that travelled
// further than the slop is a drag and stays one, even if it comes back.
TEST_F(SDLInputTest, ATouchThatTravelsIsNoTap) {
    const SDL_Event events[] = {
        MouseButton(SDL_MOUSEBUTTONDOWN, 20, 20, 1),
        MouseMotion(34, 20),                       // 7 points: still a tap
        MouseButton(SDL_MOUSEBUTTONUP, 38, 20, 1), // 9 points
        MouseButton(SDL_MOUSEBUTTONDOWN, 20, 20, 1),
        MouseMotion(60, 20),                       // 20 points: a drag
        MouseMotion(20, 20),                       // back home: still a drag
        MouseButton(SDL_MOUSEBUTTONUP, 20, 20, 1),
        Finger(SDL_FINGERDOWN, 5, 0.5f, 0.5f),
        Finger(SDL_FINGERMOTION, 5, 0.5f, 0.52f),  // 4 points
        Finger(SDL_FINGERUP, 5, 0.5f, 0.52f),
    };
    for (const SDL_Event& event : events) {
        fTranslator.Handle(event, &fResponder);
    }
    EXPECT_EQ(fResponder.fLog, (std::vector<std::string>{
                                   "began id1 (10,10) taps1",
                                   "moved id1 (17,10) taps1",
                                   "ended id1 (19,10) taps1",
                                   "began id1 (10,10) taps1",
                                   "moved id1 (30,10) taps0",
                                   "moved id1 (10,10) taps0",
                                   "ended id1 (10,10) taps0",
                                   "began id2 (50,100) taps1",
                                   "moved id2 (50,104) taps1",
                                   "ended id2 (50,104) taps1",
                               }));
}

TEST_F(SDLInputTest, KeysCarryUsageCodesCharactersAndModifiers) {
    SDL_Event text{};
    text.text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "\xc3\xa9t\xc3\xa9");
    SDL_Event emptyText{};
    emptyText.text.type = SDL_TEXTINPUT;
    const SDL_Event events[] = {
        Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a),
        Key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, 0, 1), // a repeat: not a new press
        Key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a),
        Key(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b, KMOD_LSHIFT),
        Key(SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b, KMOD_LSHIFT | KMOD_CAPS),
        Key(SDL_KEYDOWN, SDL_SCANCODE_1, SDLK_1, KMOD_RCTRL | KMOD_LALT | KMOD_LGUI),
        Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT),
        Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN),
        text,
        emptyText,
    };
    for (const SDL_Event& event : events) {
        fTranslator.Handle(event, &fResponder);
    }
    EXPECT_EQ(fResponder.fLog, (std::vector<std::string>{
                                   "key down 4 'a' 'a' mods0",
                                   "key up 4 'a' 'a' mods0",
                                   "key down 5 'B' 'b' mods1",
                                   "key down 5 'b' 'b' mods17",
                                   "key down 30 '1' '1' mods14",
                                   "key down 80 '' '' mods0",
                                   "key down 40 '\r' '\r' mods0",
                                   "text \xc3\xa9t\xc3\xa9",
                               }));
}

TEST_F(SDLInputTest, WindowEventsDriveTheLifeCycle) {
    Vun::HostApplication& application = fHost.GetApplication();
    ASSERT_TRUE(application.Launch());
    struct Step {
        SDL_Event event;
        Vun::HostApplication::State state;
    } steps[] = {
        {Window(SDL_WINDOWEVENT_FOCUS_LOST), Vun::HostApplication::kInactive},
        {Window(SDL_WINDOWEVENT_FOCUS_GAINED), Vun::HostApplication::kActive},
        {Window(SDL_WINDOWEVENT_MINIMIZED), Vun::HostApplication::kBackground},
        {Window(SDL_WINDOWEVENT_RESTORED), Vun::HostApplication::kInactive},
        {Window(SDL_WINDOWEVENT_MINIMIZED), Vun::HostApplication::kBackground},
        {Window(SDL_WINDOWEVENT_FOCUS_GAINED), Vun::HostApplication::kActive},
        {Window(SDL_WINDOWEVENT_MOVED), Vun::HostApplication::kActive},
    };
    for (const Step& step : steps) {
        fTranslator.Handle(step.event, &fResponder);
        EXPECT_EQ(application.GetState(), step.state) << static_cast<int>(step.event.window.event);
    }
    int warnings = 0;
    fHost.GetNotificationCenter().AddObserver(this, Vun::HostApplication::kDidReceiveMemoryWarningNotification,
                                             nullptr, [&warnings](const Vun::HostNotification&) { ++warnings; });
    SDL_Event event{};
    event.type = SDL_APP_LOWMEMORY;
    fTranslator.Handle(event, &fResponder);
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(fTranslator.IsQuitRequested());
    event.type = SDL_QUIT;
    fTranslator.Handle(event, &fResponder);
    EXPECT_TRUE(fTranslator.IsQuitRequested());
    EXPECT_EQ(application.GetState(), Vun::HostApplication::kTerminated);
    EXPECT_TRUE(fResponder.fLog.empty());
}

// A virtual X server on a display it picks itself; stopped with the test.
// Its screen is large enough for the tests' windows in either shape, so
// none is made smaller to fit it.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const char* size = "640x480") {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::string(size) + "x24";
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&fPid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            fPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        while (fPid > 0 && poll(&readable, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            fDisplay = ":" + number;
        }
    }
    ~VirtualDisplay() {
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            int status = 0;
            waitpid(fPid, &status, 0);
        }
    }
    const std::string& GetName() const { return fDisplay; }

private:
    pid_t fPid = -1;
    std::string fDisplay;
};

bool HasProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        const size_t end = paths.find(':', start);
        const std::string folder = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

// The SDL host's window tests run under a virtual X server of their own,
// skipped where there is no Xvfb.
class SDLHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasProgram("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        fDisplay = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(fDisplay->GetName().empty()) << "Xvfb did not start";
        setenv("DISPLAY", fDisplay->GetName().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The windows are one pixel a point unless a test says otherwise.
        unsetenv("GDK_SCALE");
    }

    void TearDown() override {
        if (fDisplay) {
            unsetenv("DISPLAY");
        }
    }

    std::unique_ptr<VirtualDisplay> fDisplay;
};

TEST_F(SDLHost, OpensAWindowUnderAVirtualDisplayAndDrawsAFrame) {
    Vun::SDLHost::Config config;
    config.fScreen.fWidth = 64.0f;
    config.fScreen.fHeight = 48.0f;
    config.fFrameLimit = 3;
    std::string error;
    {
        std::unique_ptr<Vun::SDLHost> host = Vun::SDLHost::Create(config, &error);
        ASSERT_NE(host, nullptr) << error;
        {
            Vun::KestroViewController controller(*host);
            controller.LoadView();
            controller.ViewDidLoad();
            ASSERT_NE(controller.GetContext(), nullptr) << "no GL ES context";
            host->SetRootViewController(&controller);

            int frames = 0;
            GLubyte pixel[4] = {0, 0, 0, 0};
            // The engine draws through its GL table: the window's context
            // installs it while current.
            controller.GetView()->SetDrawCallback([&](Vun::HostGLView&) {
                ASSERT_NE(Vun::GLGetApi(), nullptr);
                const Vun::GLApi& gl = Vun::GL();
                ++frames;
                gl.Viewport(0, 0, 64, 48);
                gl.ClearColor(0.25f, 0.5f, 0.75f, 1.0f);
                gl.Clear(GL_COLOR_BUFFER_BIT);
                gl.ReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            });
            host->Run();
            EXPECT_EQ(host->GetCycleCount(), 3u);
            EXPECT_EQ(frames, 3);
            EXPECT_NEAR(pixel[0], 64, 1);
            EXPECT_NEAR(pixel[1], 128, 1);
            EXPECT_NEAR(pixel[2], 191, 1);
            EXPECT_EQ(pixel[3], 255);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            host->SetRootViewController(nullptr);
        }
        EXPECT_EQ(Vun::GLGetApi(), nullptr) << "the table went with its context";
    }
}

// Keeps the GL driver loaded to the end of the process, so that the leak
// check still sees what the driver holds.
void PinGLDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so")) {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

// The window's frame as GL holds it: RGBA, the bottom row first.
std::vector<uint8_t> ReadFrame(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    Vun::GL().ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The pixel at (x, y), y counted from the top, of a frame read by ReadFrame.
const uint8_t* FramePixel(const std::vector<uint8_t>& frame, int width, int height, int x, int y) {
    return &frame[(static_cast<size_t>(height - 1 - y) * width + x) * 4];
}

// Writes frame pixels (RGBA, bottom row first) as a PNG when path is set:
// a look at what a test drew.
void WriteScreenshot(const char* path, const std::vector<uint8_t>& pixels, int width, int height) {
    if (path == nullptr) {
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = FramePixel(pixels, width, height, x, y);
            reinterpret_cast<uint32_t*>(data + y * stride)[x] = (p[0] << 16) | (p[1] << 8) | p[2];
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path);
    cairo_surface_destroy(surface);
}

// A window of the engine's view controller, its view cleared to one colour
// each frame and its input taking the window's events, for a number of
// frames; Open fails the test when no window or GL ES context comes.
class ClearedWindow {
public:
    void Open(int width, int height, int frames, float r, float g, float b) {
        Vun::SDLHost::Config config;
        config.fScreen.fWidth = static_cast<float>(width);
        config.fScreen.fHeight = static_cast<float>(height);
        config.fFrameLimit = frames;
        std::string error;
        host = Vun::SDLHost::Create(config, &error);
        ASSERT_NE(host, nullptr) << error;
        controller = std::make_unique<Vun::KestroViewController>(*host);
        controller->LoadView();
        controller->ViewDidLoad();
        ASSERT_NE(controller->GetContext(), nullptr) << "no GL ES context";
        PinGLDriver();
        host->SetRootViewController(controller.get());
        Vun::HostGLView& view = *controller->GetView();
        input = std::make_unique<Vun::KestroViewInput>(nullptr, view, host->GetRunLoop());
        view.SetResponder(input.get());
        view.SetDrawCallback([width, height, r, g, b](Vun::HostGLView&) {
            const Vun::GLApi& gl = Vun::GL();
            gl.Viewport(0, 0, width, height);
            gl.ClearColor(r, g, b, 1.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT);
        });
    }
    ~ClearedWindow() {
        if (host) {
            host->SetRootViewController(nullptr);
        }
    }
    Vun::HostGLView& View() const { return *controller->GetView(); }

    std::unique_ptr<Vun::SDLHost> host;
    std::unique_ptr<Vun::KestroViewController> controller;
    std::unique_ptr<Vun::KestroViewInput> input;
};

// A text field over the frame takes text typed into the window: SDL's text
// events reach the focused field through the view's input, and the field is
// drawn over the GL frame with its border, text and caret.
TEST_F(SDLHost, DrawsAFocusedTextFieldThatTakesTypedText) {
    {
        ClearedWindow window;
        ASSERT_NO_FATAL_FAILURE(window.Open(200, 80, 6, 0.1f, 0.2f, 0.4f));
        Vun::SDLHost* host = window.host.get();
        Vun::HostGLView& view = window.View();
        Vun::KestroViewInput& input = *window.input;
        auto field = std::make_shared<Vun::Vun_UITextField>(10.0f, 20.0f, 180.0f, 40.0f);
        field->SetBorderStyle(3);
        field->SetFont("Sans", 20.0f);
        field->SetDelegate(&input);
        view.AddSubview(field.get());
        ASSERT_TRUE(field->BecomeFirstResponder());

        // Dark pixels (text) inside the field, counted in each frame.
        std::vector<int> dark;
        std::vector<uint8_t> last;
        host->SetFrameObserver([&](int width, int height) {
            std::vector<uint8_t> pixels = ReadFrame(width, height);
            int count = 0;
            for (int y = 25; y < 55; ++y) {
                for (int x = 15; x < 185; ++x) {
                    const uint8_t* p = FramePixel(pixels, width, height, x, y);
                    count += (p[0] < 80 && p[1] < 80 && p[2] < 80) ? 1 : 0;
                }
            }
            dark.push_back(count);
            last = std::move(pixels);
            if (dark.size() == 2) {
                SDL_Event event{};
                event.type = SDL_TEXTINPUT;
                std::snprintf(event.text.text, sizeof(event.text.text), "%s", "Kestro!");
                SDL_PushEvent(&event);
                SDL_Event key{};
                key.type = SDL_KEYDOWN;
                key.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
                key.key.keysym.sym = SDLK_BACKSPACE;
                SDL_PushEvent(&key);
            }
        });
        host->Run();
        host->SetFrameObserver(nullptr);
        EXPECT_EQ("Kestro", field->GetRawText());
        ASSERT_EQ(dark.size(), 6u);
        EXPECT_LT(dark.front(), 10) << "an empty field";
        EXPECT_GT(dark.back(), 100) << "typed text drawn";
        // Inside the field and away from the text: its white background;
        // outside it the frame's own colour.
        const int width = 200;
        const int height = 80;
        auto pixel = [&](int x, int y) { return FramePixel(last, width, height, x, y); };
        EXPECT_GT(pixel(180, 50)[0], 240);
        EXPECT_NEAR(pixel(100, 5)[2], 102, 2);
        WriteScreenshot(std::getenv("KESTRO_TEXT_FIELD_SCREENSHOT"), last, width, height);
        field.reset();
    }
}

// A game service's panel is drawn over the frame (the frame dimmed around a
// light card with its lines and a blue Done) until a click on Done closes
// it; then the frame shows again.
TEST_F(SDLHost, DrawsAServicePanelUntilItsDoneIsClicked) {
    const int width = 320;
    const int height = 240;
    {
        ClearedWindow window;
        ASSERT_NO_FATAL_FAILURE(window.Open(width, height, 6, 0.1f, 0.6f, 0.2f));
        Vun::SDLHost* host = window.host.get();
        Vun::HostGLView& view = window.View();
        auto panel = std::make_shared<Vun::HostServicePanel>(
            static_cast<float>(width), static_cast<float>(height), "Leaderboards",
            std::vector<Vun::HostServicePanel::Row>{{"high", ""}, {"  1. Ada", "500"}, {"  2. Bob", "150"}});
        int done = 0;
        panel->SetDoneFunction([&done] { ++done; });
        view.AddSubview(panel.get());
        const int doneX = static_cast<int>(panel->GetDoneX() + Vun::HostServicePanel::kDoneWidth / 2);
        const int doneY = static_cast<int>(panel->GetDoneY() + Vun::HostServicePanel::kDoneHeight / 2);

        std::vector<std::vector<uint8_t>> frames;
        host->SetFrameObserver([&](int w, int h) {
            frames.push_back(ReadFrame(w, h));
            if (frames.size() == 2) {
                PushClick(doneX, doneY);
            }
        });
        host->Run();
        host->SetFrameObserver(nullptr);
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(panel->GetSuperview(), nullptr);

        auto pixel = [&](const std::vector<uint8_t>& frame, int x, int y) {
            return FramePixel(frame, width, height, x, y);
        };
        const std::vector<uint8_t>& shown = frames.front();
        WriteScreenshot(std::getenv("KESTRO_SERVICE_PANEL_SCREENSHOT"), shown, width, height);
        EXPECT_NEAR(pixel(shown, 4, 4)[1], 77, 4) << "the frame dimmed around the card";
        EXPECT_GT(pixel(shown, 300, 200)[0], 230) << "the card";
        EXPECT_GT(pixel(shown, doneX - 30, doneY - 12)[2], 230) << "the blue Done";
        EXPECT_LT(pixel(shown, doneX - 30, doneY - 12)[0], 30);
        int dark = 0;
        for (int y = 70; y < 150; ++y) {
            for (int x = 30; x < 290; ++x) {
                const uint8_t* p = pixel(shown, x, y);
                dark += (p[0] < 100 && p[1] < 100 && p[2] < 100) ? 1 : 0;
            }
        }
        EXPECT_GT(dark, 100) << "the lines' text";
        const uint8_t* after = pixel(frames.back(), 300, 200);
        EXPECT_NEAR(after[1], 153, 2) << "the frame again";
    }
}

// A map in the window: drawn over the frame with its pin, dragged with the
// mouse it scrolls (the pin follows the pointer), and the wheel zooms it.
TEST_F(SDLHost, DrawsAMapThatTheMouseDragsAndTheWheelZooms) {
    const int width = 320;
    const int height = 240;
    {
        ClearedWindow window;
        ASSERT_NO_FATAL_FAILURE(window.Open(width, height, 7, 0.0f, 0.0f, 0.0f));
        Vun::SDLHost* host = window.host.get();
        Vun::HostGLView& view = window.View();
        std::shared_ptr<Vun::Vun_MKMapView> map = Vun::Vun_MKMapView::initWithFrame(0.0f, 0.0f, width, height);
        // 0.01 degrees a point, a pin in the middle: its head at (160, 108).
        map->SetRegion(0.0, 0.0, 2.4, 3.2);
        Vun::AddressAnnotationWithCallout pin;
        pin.annotationId = 1;
        map->fAnnotations.push_back(pin);
        view.AddSubview(map.get());

        std::vector<std::vector<uint8_t>> frames;
        host->SetFrameObserver([&](int w, int h) {
            frames.push_back(ReadFrame(w, h));
            if (frames.size() == 2) {
                // Down at (100, 100), dragged right 60 and down 30 points.
                SDL_Event down = MouseButton(SDL_MOUSEBUTTONDOWN, 100, 100, 1);
                SDL_Event move = MouseMotion(160, 130);
                SDL_Event up = MouseButton(SDL_MOUSEBUTTONUP, 160, 130, 1);
                up.button.state = SDL_RELEASED;
                SDL_PushEvent(&down);
                SDL_PushEvent(&move);
                SDL_PushEvent(&up);
            } else if (frames.size() == 4) {
                SDL_Event wheel{};
                wheel.wheel.type = SDL_MOUSEWHEEL;
                wheel.wheel.y = 1;
                wheel.wheel.preciseY = 1.0f;
                wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
                SDL_PushEvent(&wheel);
            }
        });
        host->Run();
        host->SetFrameObserver(nullptr);
        ASSERT_EQ(frames.size(), 7u);

        auto pixel = [&](const std::vector<uint8_t>& frame, int x, int y) {
            return FramePixel(frame, width, height, x, y);
        };
        const std::vector<uint8_t>& before = frames.front();
        const std::vector<uint8_t>& dragged = frames[3];
        WriteScreenshot(std::getenv("KESTRO_MAP_SCREENSHOT"), dragged, width, height);
        EXPECT_GT(pixel(before, 20, 30)[1], 200) << "the map's light ground over the black frame";
        EXPECT_GT(pixel(before, 160, 108)[0], 180) << "the red pin";
        EXPECT_LT(pixel(before, 160, 108)[1], 80);
        EXPECT_GT(pixel(dragged, 220, 138)[0], 180) << "the pin moved with the drag";
        EXPECT_LT(pixel(dragged, 220, 138)[1], 80);
        EXPECT_GT(pixel(dragged, 160, 108)[1], 120) << "no pin where it was";
        // The grid, a line every quarter degree, moved with the ground: the
        // line through longitude -0.5 went from x = 110 to 170.
        EXPECT_LT(pixel(before, 110, 30)[1], 200);
        EXPECT_GT(pixel(before, 170, 30)[1], 225);
        EXPECT_LT(pixel(dragged, 170, 30)[1], 200);
        EXPECT_GT(pixel(dragged, 110, 30)[1], 225);
        EXPECT_NEAR(0.3, map->fCenterLatitude, 1e-9);
        EXPECT_NEAR(-0.6, map->fCenterLongitude, 1e-9);
        // One notch away from the user: twice as close.
        EXPECT_NEAR(1.2, map->fLatitudeSpan, 1e-9);
        EXPECT_NEAR(1.6, map->fLongitudeSpan, 1e-9);
        map->RemoveFromSuperview();
    }
}

// A web page in the window: drawn over the frame, its field takes a click
// and typed text, and return sends its form, which the view asks about.
TEST_F(SDLHost, DrawsAWebPageWhoseFormTakesAClickAndTypedText) {
    const int width = 320;
    const int height = 240;
    const std::string folder = Vun_MakeTempDirectory("/tmp/kestro-web-window-XXXXXX");
    std::ofstream(folder + "/form.html")
        << "<body style='margin:0;background:#00ff00'><form action='next.html'>"
           "<input name='word' style='position:absolute;left:0;top:0;width:200px;height:40px'></form></body>";
    std::ofstream(folder + "/next.html") << "<body>next</body>";
    struct Delegate : Vun::MHostWebViewDelegate {
        bool WebViewShouldNavigate(Vun::HostWebView&, const std::string& url, int type) override {
            asked.push_back(std::to_string(type) + " " + url.substr(url.rfind('/') + 1));
            return true;
        }
        void WebViewDidFinishLoad(Vun::HostWebView&) override { ++finished; }
        void WebViewDidFailLoad(Vun::HostWebView&, const std::string&, const std::string&, int) override {}
        std::vector<std::string> asked;
        int finished = 0;
    } delegate;
    {
        ClearedWindow window;
        // At most a minute of frames: the page's process starts first.
        ASSERT_NO_FATAL_FAILURE(window.Open(width, height, 3600, 0.0f, 0.0f, 0.0f));
        Vun::SDLHost* host = window.host.get();
        auto web = std::make_shared<Vun::HostWebView>(host->GetRunLoop(), 20.0f, 20.0f, 280.0f, 200.0f);
        web->SetDelegate(&delegate);
        web->SetAllowedFolders({folder});
        window.View().AddSubview(web.get());
        web->LoadURL(Vun::HostWebView::FileURL(folder + "/form.html"));

        std::vector<uint8_t> shown;
        int typedAt = -1;
        int frame = 0;
        host->SetFrameObserver([&](int w, int h) {
            ++frame;
            if (delegate.finished == 1 && shown.empty() && !web->IsLoading()) {
                // A few frames after the load, the page is on screen.
                if (typedAt < 0) {
                    typedAt = frame + 30;
                } else if (frame >= typedAt) {
                    shown = ReadFrame(w, h);
                    SDL_Event down = MouseButton(SDL_MOUSEBUTTONDOWN, 60, 30, 1);
                    SDL_Event up = MouseButton(SDL_MOUSEBUTTONUP, 60, 30, 1);
                    up.button.state = SDL_RELEASED;
                    SDL_PushEvent(&down);
                    SDL_PushEvent(&up);
                    typedAt = frame + 30;
                }
            } else if (!shown.empty() && frame == typedAt) {
                SDL_Event text{};
                text.type = SDL_TEXTINPUT;
                std::snprintf(text.text.text, sizeof(text.text.text), "%s", "mint");
                SDL_PushEvent(&text);
                SDL_Event key{};
                key.type = SDL_KEYDOWN;
                key.key.keysym.scancode = SDL_SCANCODE_RETURN;
                key.key.keysym.sym = SDLK_RETURN;
                SDL_PushEvent(&key);
            }
            if (delegate.asked.size() == 2) {
                host->Stop();
            }
        });
        host->Run();
        host->SetFrameObserver(nullptr);
        ASSERT_FALSE(shown.empty()) << "the page never showed";
        auto pixel = [&](int x, int y) { return FramePixel(shown, width, height, x, y); };
        EXPECT_GT(pixel(160, 200)[1], 240) << "the page's green";
        EXPECT_LT(pixel(160, 200)[0], 16);
        EXPECT_LT(pixel(10, 10)[1], 16) << "the frame's black around the view";
        WriteScreenshot(std::getenv("KESTRO_WEB_SCREENSHOT"), shown, width, height);
        const std::vector<std::string> asked = {"5 form.html", "1 next.html?word=mint"};
        EXPECT_EQ(asked, delegate.asked);
        web->RemoveFromSuperview();
    }
    Vun_DeleteDirectory(folder.c_str());
}

#ifdef KESTRO_TOOL
} // namespace

#include "Vun_GameBuilder.h"

namespace {

// A game in the window picks a photo: the chooser lists the two images of the
// user's Pictures folder (found through XDG_CONFIG_HOME's user-dirs.dirs)
// with their pictures, a click picks the second, and the game shows it at
// its own size; a second chooser closed with Escape reports a cancel.
TEST_F(SDLHost, AGamePicksAPhotoInTheChooserAndCancelsTheNext) {
    const std::string root = ImageFiles::MakeTempDir();
    ASSERT_FALSE(root.empty());
    const std::string pictures = root + "/My Pictures";
    ASSERT_EQ(0, mkdir(pictures.c_str(), 0755));
    ASSERT_EQ(0, mkdir((root + "/config").c_str(), 0755));
    {
        std::FILE* dirs = std::fopen((root + "/config/user-dirs.dirs").c_str(), "w");
        ASSERT_NE(dirs, nullptr);
        std::fprintf(dirs, "XDG_PICTURES_DIR=\"%s\"\n", pictures.c_str());
        std::fclose(dirs);
    }
    ASSERT_TRUE(ImageFiles::WriteFile(pictures + "/one.png", ImageFiles::PngBytes(ImageFiles::Picture(30, 20, 0xFF0000FFu))));
    ASSERT_TRUE(ImageFiles::WriteFile(pictures + "/two.png", ImageFiles::PngBytes(ImageFiles::Picture(40, 30, 0xFFFF0000u))));
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptConfig = savedConfig ? savedConfig : "";
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    const std::string bundlePath = root + "/bundle";
    ASSERT_EQ(0, Vun_BuildGame(KESTRO_TEST_DATA "/chooser_game", bundlePath.c_str()));
    Vun::HostBundle bundle;
    std::string error;
    ASSERT_TRUE(Vun::HostBundle::ForFolder(bundlePath, "chooser_game", bundle, &error)) << error;

    const int width = 320;
    const int height = 240;
    Vun::SDLHost::Config config;
    config.fScreen.fWidth = width;
    config.fScreen.fHeight = height;
    // A bound only: the test stops the host once it saw every step.
    config.fFrameLimit = 3000;
    std::unique_ptr<Vun::SDLHost> host = Vun::SDLHost::Create(config, &error);
    ASSERT_NE(host, nullptr) << error;
    Vun::KestroViewEnvironment environment;
    environment.fBundle = bundle;
    environment.fDirectories = Vun::HostDirectories::ForRoot(root + "/data");
    environment.fLocale = Vun::HostLocale::FromNames("en_GB", nullptr);
    std::vector<uint8_t> chooser;
    std::vector<uint8_t> photo;
    std::vector<uint8_t> cancelled;
    {
        Vun::KestroApplication application(*host, environment);
        ASSERT_TRUE(application.Launch());
        PinGLDriver();
        auto pixel = [&](const std::vector<uint8_t>& frame, int x, int y) {
            return FramePixel(frame, width, height, x, y);
        };
        // Each step waits for what the frame shows, then acts.
        int step = 0;
        host->SetFrameObserver([&](int w, int h) {
            std::vector<uint8_t> frame = ReadFrame(w, h);
            const bool card = pixel(frame, 300, 200)[0] > 230 && pixel(frame, 300, 200)[2] > 230;
            if (step == 0 && card) {
                chooser = frame;
                PushClick(160, 152);  // the second line
                ++step;
            } else if (step == 1 && !card && pixel(frame, 30, 30)[2] > 200) {
                photo = frame;
                PushClick(200, 200);
                ++step;
            } else if (step == 2 && card) {
                SDL_Event escape = Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
                SDL_PushEvent(&escape);
                ++step;
            } else if (step == 3 && pixel(frame, 160, 120)[0] > 230 && pixel(frame, 160, 120)[2] < 30) {
                cancelled = frame;
                host->Stop();
            }
        });
        host->Run();
        host->SetFrameObserver(nullptr);
        ASSERT_FALSE(chooser.empty()) << "no chooser shown";
        WriteScreenshot(std::getenv("KESTRO_CHOOSER_SCREENSHOT"), chooser, width, height);
        EXPECT_NEAR(pixel(chooser, 4, 4)[1], 77, 4) << "the game dimmed around the card";
        // The pictures of the two images, each on its line.
        const uint8_t* first = pixel(chooser, 53, 96);
        EXPECT_TRUE(first[0] > 200 && first[2] < 60) << "red one.png";
        const uint8_t* second = pixel(chooser, 53, 152);
        EXPECT_TRUE(second[2] > 200 && second[0] < 60) << "blue two.png";
        ASSERT_FALSE(photo.empty()) << "no photo shown";
        // two.png at its own size, 40 x 30, from (20, 20).
        for (const auto& inside : {std::pair<int, int>{21, 21}, {58, 48}}) {
            EXPECT_GT(pixel(photo, inside.first, inside.second)[2], 200) << inside.first << "," << inside.second;
        }
        for (const auto& outside : {std::pair<int, int>{62, 30}, {30, 52}}) {
            EXPECT_NEAR(pixel(photo, outside.first, outside.second)[1], 153, 4) << outside.first << "," << outside.second;
        }
        EXPECT_FALSE(cancelled.empty()) << "no cancel reported";
        application.Terminate();
    }
    host.reset();
    if (savedConfig) {
        setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

// Writes a game folder's file.
void WriteGameFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

// A string global of the game's Lua state ("" when it is none).
std::string LuaGlobal(Vun::KestroApplication& application, const char* name) {
    lua_State* L = application.GetAppDelegate().GetL();
    if (!L) {
        return std::string();
    }
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "";
    lua_pop(L, 1);
    return value;
}

// The window opens in the shape of the game's first supported orientation,
// and a game that supports both turns with the window: the user drags it
// from upright to wide, and the game hears "orientation" and then "resize"
// with its content turned. On a desktop of scale 2 the window and its
// drawable are two pixels per point: the content scale is per pixel, so the
// "@2x" art is chosen, and the window keeps its points when it turns.
TEST_F(SDLHost, TheWindowTakesTheGamesOrientationAndTurnsWhenResized) {
    const std::string root = ImageFiles::MakeTempDir();
    ASSERT_FALSE(root.empty());
    const std::string main = R"lua(
        display.setDefault("background", 1, 0, 0)
        events = ""
        Runtime:addEventListener("orientation", function(e)
            events = events .. "orientation " .. e.type .. " " .. display.contentWidth .. ";"
        end)
        -- The screen as the content stands; the device's pixels as it is
        -- held upright.
        local function screen()
            return string.format("actual %gx%g viewable %dx%d pixels %dx%d", display.actualContentWidth,
                display.actualContentHeight, display.viewableContentWidth, display.viewableContentHeight,
                display.pixelWidth, display.pixelHeight)
        end
        Runtime:addEventListener("resize", function()
            events = events .. "resize " .. display.contentWidth .. "x" .. display.contentHeight .. " " .. screen() .. ";"
        end)
        shape = display.contentWidth .. "x" .. display.contentHeight .. " " .. system.orientation .. " " .. screen()
        scale = string.format("%g %g %s", display.contentScaleX, display.contentScaleY, tostring(display.imageSuffix))
        Runtime:addEventListener("touch", function(e)
            if e.phase == "began" then touch = string.format("%g %g", e.x, e.y) end
        end)
    )lua";
    const std::string config = "application = { content = { width = 240, height = 320, scale = \"letterbox\", "
                               "imageSuffix = { [\"@2x\"] = 1.5 } } }\n";
    struct Case {
        const char* name;
        const char* orientation;  // build.settings' table
        int desktopScale;
        int windowWidth, windowHeight;  // window pixels
        const char* shape;
        const char* scale;
        const char* touch;  // a click in the window's middle
        bool resize;
        const char* events;
    };
    const char* both = "default = \"portrait\", supported = { \"portrait\", \"landscapeRight\" }";
    const Case cases[] = {
        {"landscape_only", "default = \"landscapeRight\", supported = { \"landscapeLeft\", \"landscapeRight\" }", 1,
         320, 240, "320x240 landscapeRight actual 320x240 viewable 320x240 pixels 240x320", "1 1 nil", "160 120",
         false, ""},
        {"both", both, 1, 240, 320, "240x320 portrait actual 240x320 viewable 240x320 pixels 240x320", "1 1 nil",
         "120 160", true, "orientation landscapeRight 320;resize 320x240 actual 320x240 viewable 320x240 pixels 240x320;"},
        {"both_hidpi", both, 2, 480, 640, "240x320 portrait actual 240x320 viewable 240x320 pixels 480x640",
         "0.5 0.5 @2x", "120 160", true,
         "orientation landscapeRight 320;resize 320x240 actual 320x240 viewable 320x240 pixels 480x640;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string game = root + "/" + c.name;
        ASSERT_EQ(0, mkdir(game.c_str(), 0755));
        WriteGameFile(game + "/main.lua", main);
        WriteGameFile(game + "/config.lua", config);
        WriteGameFile(game + "/build.settings", std::string("settings = { orientation = { ") + c.orientation + " } }\n");
        const std::string bundlePath = game + "/bundle";
        ASSERT_EQ(0, Vun_BuildGame(game.c_str(), bundlePath.c_str()));
        Vun::HostBundle bundle;
        std::string error;
        ASSERT_TRUE(Vun::HostBundle::ForFolder(bundlePath, c.name, bundle, &error)) << error;

        Vun::SDLHost::Config hostConfig;
        hostConfig.fScreen.fWidth = 240;
        hostConfig.fScreen.fHeight = 320;
        hostConfig.fDesktopScale = c.desktopScale;
        hostConfig.fFrameLimit = 600;
        // A screen that holds the window of twice the pixels in both shapes.
        std::unique_ptr<VirtualDisplay> large;
        if (c.desktopScale > 1) {
            large = std::make_unique<VirtualDisplay>("1024x1024");
            ASSERT_FALSE(large->GetName().empty()) << "Xvfb did not start";
            setenv("DISPLAY", large->GetName().c_str(), 1);
        }
        std::unique_ptr<Vun::SDLHost> host = Vun::SDLHost::Create(hostConfig, &error);
        ASSERT_NE(host, nullptr) << error;
        Vun::KestroViewEnvironment environment;
        environment.fBundle = bundle;
        environment.fDirectories = Vun::HostDirectories::ForRoot(game + "/data");
        environment.fInfo = Vun::KestroApplication::InfoToNativeValue(bundle.fInfo);
        {
            Vun::KestroApplication application(*host, environment);
            ASSERT_TRUE(application.Launch());
            PinGLDriver();
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(host->GetWindow(), &width, &height);
            EXPECT_EQ(c.windowWidth, width);
            EXPECT_EQ(c.windowHeight, height);
            EXPECT_EQ(c.shape, LuaGlobal(application, "shape"));
            EXPECT_EQ(c.scale, LuaGlobal(application, "scale"));
            const int wide = 320 * c.desktopScale;
            const int narrow = 240 * c.desktopScale;

            int frames = 0;
            int frameWidth = 0;
            int frameHeight = 0;
            host->SetFrameObserver([&](int w, int h) {
                frameWidth = w;
                frameHeight = h;
                ++frames;
                if (frames == 2) {
                    SDL_Event down = MouseButton(SDL_MOUSEBUTTONDOWN, width / 2, height / 2, 1);
                    SDL_Event up = MouseButton(SDL_MOUSEBUTTONUP, width / 2, height / 2, 1);
                    up.button.state = SDL_RELEASED;
                    SDL_PushEvent(&down);
                    SDL_PushEvent(&up);
                } else if (frames == 3 && c.resize) {
                    // The user drags the window wide.
                    SDL_SetWindowSize(host->GetWindow(), wide, narrow);
                } else if (frames > 3 && (!c.resize || w == wide)) {
                    host->Stop();
                }
            });
            host->Run();
            host->SetFrameObserver(nullptr);
            EXPECT_EQ(wide, frameWidth);
            EXPECT_EQ(narrow, frameHeight);
            EXPECT_EQ(c.events, LuaGlobal(application, "events"));
            EXPECT_EQ(c.touch, LuaGlobal(application, "touch"));
            application.Terminate();
        }
        host.reset();
        if (large) {
            setenv("DISPLAY", fDisplay->GetName().c_str(), 1);
        }
    }
    std::system(("rm -rf '" + root + "'").c_str());
}

// A window never opens larger than the screen's usable area: on a small
// screen the device is drawn smaller, its shape kept, so that the window fits
// upright and turned, and it stands centred on the screen, also after the
// game turned it wide at launch.
TEST_F(SDLHost, TheWindowFitsASmallScreenAndStandsCentredOnIt) {
    const std::string root = ImageFiles::MakeTempDir();
    ASSERT_FALSE(root.empty());
    struct Case {
        const char* name;
        const char* screen;
        int screenWidth, screenHeight;
        const char* content;
        bool landscape;
    };
    const Case cases[] = {
        {"wide_960", "1280x720", 1280, 720, "width = 640, height = 960", true},
        {"wide_1920", "800x600", 800, 600, "width = 1080, height = 1920", true},
        {"upright_960", "1280x720", 1280, 720, "width = 640, height = 960", false},
        {"upright_1920", "800x600", 800, 600, "width = 1080, height = 1920", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualDisplay screen(c.screen);
        ASSERT_FALSE(screen.GetName().empty()) << "Xvfb did not start";
        setenv("DISPLAY", screen.GetName().c_str(), 1);
        const std::string game = root + "/" + c.name;
        ASSERT_EQ(0, mkdir(game.c_str(), 0755));
        WriteGameFile(game + "/main.lua", "display.setDefault('background', 0, 0, 1)\n");
        WriteGameFile(game + "/config.lua",
                      std::string("application = { content = { ") + c.content + ", scale = \"letterbox\" } }\n");
        WriteGameFile(game + "/build.settings",
                      c.landscape ? "settings = { orientation = { default = \"landscapeRight\", supported = { "
                                    "\"landscapeLeft\", \"landscapeRight\" } } }\n"
                                  : "settings = { orientation = { default = \"portrait\" } }\n");
        const std::string bundlePath = game + "/bundle";
        ASSERT_EQ(0, Vun_BuildGame(game.c_str(), bundlePath.c_str()));
        Vun::HostBundle bundle;
        std::string error;
        ASSERT_TRUE(Vun::HostBundle::ForFolder(bundlePath, c.name, bundle, &error)) << error;

        // The desktop's own device: 414 x 896 points.
        Vun::SDLHost::Config hostConfig;
        hostConfig.fFrameLimit = 3;
        std::unique_ptr<Vun::SDLHost> host = Vun::SDLHost::Create(hostConfig, &error);
        ASSERT_NE(host, nullptr) << error;
        Vun::KestroViewEnvironment environment;
        environment.fBundle = bundle;
        environment.fDirectories = Vun::HostDirectories::ForRoot(game + "/data");
        environment.fInfo = Vun::KestroApplication::InfoToNativeValue(bundle.fInfo);
        {
            Vun::KestroApplication application(*host, environment);
            ASSERT_TRUE(application.Launch());
            PinGLDriver();
            int frameWidth = 0;
            int frameHeight = 0;
            host->SetFrameObserver([&](int w, int h) {
                frameWidth = w;
                frameHeight = h;
            });
            host->Run();
            host->SetFrameObserver(nullptr);
            int x = 0, y = 0, width = 0, height = 0;
            SDL_GetWindowPosition(host->GetWindow(), &x, &y);
            SDL_GetWindowSize(host->GetWindow(), &width, &height);
            EXPECT_EQ(c.landscape, width > height) << width << "x" << height;
            EXPECT_LE(width, c.screenWidth);
            EXPECT_LE(height, c.screenHeight);
            EXPECT_NEAR(896.0 / 414.0, static_cast<double>(std::max(width, height)) / std::min(width, height), 0.01);
            EXPECT_NEAR((c.screenWidth - width) / 2, x, 1) << "centred across";
            EXPECT_NEAR((c.screenHeight - height) / 2, y, 1) << "centred down";
            EXPECT_EQ(width, frameWidth);
            EXPECT_EQ(height, frameHeight);
            application.Terminate();
        }
        host.reset();
    }
    setenv("DISPLAY", fDisplay->GetName().c_str(), 1);
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST(SDLDialog, StandsCentredOnItsWindowAndOnTheScreen) {
    const SDL_Rect usable{0, 0, 1280, 720};
    struct Case {
        const char* name;
        SDL_Rect parent;
        SDL_Rect expected;
    };
    const Case cases[] = {
        {"centred on the window", {280, 194, 720, 332}, {440, 285, 400, 150}},
        {"off the left edge, moved onto the screen", {-500, 100, 600, 400}, {0, 225, 400, 150}},
        {"off the bottom right", {1100, 650, 400, 300}, {880, 570, 400, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SDL_Rect placed = Vun::SDLDialog::Place(c.parent, usable, 400, 150);
        EXPECT_EQ(c.expected.x, placed.x);
        EXPECT_EQ(c.expected.y, placed.y);
        EXPECT_EQ(c.expected.w, placed.w);
        EXPECT_EQ(c.expected.h, placed.h);
    }
}

// The engine's dialog opens centred on the game's window and answers with
// the button chosen (Return: the last one), without one (Escape), or that
// the run is to end: a signal came while it waited.
TEST_F(SDLHost, ADialogOpensOnItsWindowAndEndsWithAButtonEscapeOrASignal) {
    ClearedWindow window;
    ASSERT_NO_FATAL_FAILURE(window.Open(320, 240, 1, 0.1f, 0.2f, 0.4f));
    SDL_Window* parent = window.host->GetWindow();
    int parentX = 0, parentY = 0;
    SDL_GetWindowPosition(parent, &parentX, &parentY);
    EXPECT_EQ(160, parentX);
    EXPECT_EQ(120, parentY);

    // What happens once the dialog shows.
    struct Watch {
        Uint32 parent = 0;
        std::string action;
        SDL_Rect shown{0, 0, 0, 0};
        // The dialog's window and how often it showed.
        Uint32 dialog = 0;
        int shows = 0;
    } watch;
    watch.parent = SDL_GetWindowID(parent);
    auto onEvent = [](void* data, SDL_Event* event) -> int {
        Watch& w = *static_cast<Watch*>(data);
        if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_SHOWN ||
            event->window.windowID == w.parent) {
            return 1;
        }
        if (w.dialog == 0) {
            w.dialog = event->window.windowID;
        }
        w.shows += event->window.windowID == w.dialog ? 1 : 0;
        if (w.action.empty()) {
            return 1;
        }
        SDL_Window* dialog = SDL_GetWindowFromID(event->window.windowID);
        SDL_GetWindowPosition(dialog, &w.shown.x, &w.shown.y);
        SDL_GetWindowSize(dialog, &w.shown.w, &w.shown.h);
        if (w.action == "signal") {
            raise(SIGTERM);
        } else {
            SDL_Event key{};
            key.type = SDL_KEYDOWN;
            key.key.keysym.sym = w.action == "return" ? SDLK_RETURN : SDLK_ESCAPE;
            SDL_PushEvent(&key);
        }
        w.action.clear();
        return 1;
    };
    SDL_AddEventWatch(onEvent, &watch);
    Vun::HostInterruption::Install();
    struct Case {
        const char* action;
        int answer;
    };
    const Case cases[] = {{"return", 2}, {"escape", Vun::SDLDialog::kClosed}, {"signal", Vun::SDLDialog::kQuit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        watch.action = c.action;
        watch.dialog = 0;
        watch.shows = 0;
        EXPECT_EQ(c.answer, Vun::SDLDialog::Run(parent, "Question", "Go on?", {"No", "Maybe", "Yes"}));
        EXPECT_TRUE(watch.action.empty()) << "the dialog did not show";
        // Drawing it did not put a new window in place of the one shown.
        EXPECT_EQ(1, watch.shows);
        EXPECT_NEAR(160 + 320 / 2, watch.shown.x + watch.shown.w / 2, 1);
        EXPECT_NEAR(120 + 240 / 2, watch.shown.y + watch.shown.h / 2, 1);
    }
    SDL_DelEventWatch(onEvent, &watch);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    Vun::HostInterruption::Reset();
}

#endif

} // namespace
