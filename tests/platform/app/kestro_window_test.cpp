// `kestro run` in a window: under a virtual X server the game starts, draws
// its frames, gets the desktop's quit and ends with status 0.

#include <gtest/gtest.h>

#ifdef KESTRO_TOOL

#include "Vun_File.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef KESTRO_TEST_XTEST
#include "Vun_SDLHost.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

extern char** environ;

namespace {

bool HasXvfb()
{
    return 0 == access("/usr/bin/Xvfb", X_OK) || 0 == access("/usr/local/bin/Xvfb", X_OK);
}

// Starts a program with its standard output on a pipe; pid -1 when it
// cannot start.
struct Child {
    pid_t pid = -1;
    int output = -1;

    // Standard error is dropped unless asked for (then it is read with
    // standard output).
    Child(const char* const* argv, char** env, bool withErrors = false)
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (withErrors)
        {
            posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        }
        else
        {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), env) != 0)
        {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        output = fds[0];
    }
    ~Child()
    {
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0)
        {
            close(output);
        }
    }

    // Reads until text has appeared or the time is up (or the pipe closed).
    bool ReadUntil(std::string& collected, const std::string& text, int milliseconds)
    {
        pollfd readable{output, POLLIN, 0};
        while (collected.find(text) == std::string::npos)
        {
            if (poll(&readable, 1, milliseconds) <= 0)
            {
                return false;
            }
            char buffer[256];
            const ssize_t count = read(output, buffer, sizeof(buffer));
            if (count <= 0)
            {
                return collected.find(text) != std::string::npos;
            }
            collected.append(buffer, static_cast<size_t>(count));
        }
        return true;
    }

    // Waits for the end; the exit status, or -1 for a signal or time-out.
    // A run that outlasts the bound is stuck somewhere: where each of its
    // threads stands goes to the test's output.
    int Wait(int seconds)
    {
        for (int i = 0; i < seconds * 10; ++i)
        {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(100000);
        }
        if (0 == access("/usr/bin/gdb", X_OK))
        {
            const std::string command =
                "gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt 30' 2>/dev/null 1>&2";
            std::fprintf(stderr, "kestro did not end; its threads:\n");
            std::fflush(stderr);
            (void)std::system(command.c_str());
        }
        return -1;
    }
};

// A virtual X server of the given screen size, on a display it picks
// itself; stopped with the object.
class VirtualScreen {
public:
    explicit VirtualScreen(const char* size)
    {
        int displayPipe[2];
        if (pipe(displayPipe) != 0)
        {
            return;
        }
        const std::string fd = std::to_string(displayPipe[1]);
        const std::string screen = std::string(size) + "x24";
        const char* xvfb[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, displayPipe[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&fServer, "Xvfb", &actions, nullptr, const_cast<char**>(xvfb), environ) != 0)
        {
            fServer = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(displayPipe[1]);
        // The X server tells its display's number once it takes clients.
        pollfd readable{displayPipe[0], POLLIN, 0};
        char c;
        while (fServer > 0 && poll(&readable, 1, 10000) > 0 && read(displayPipe[0], &c, 1) == 1 && c != '\n')
        {
            fNumber += c;
        }
        close(displayPipe[0]);
    }
    ~VirtualScreen()
    {
        if (fServer > 0)
        {
            kill(fServer, SIGTERM);
            waitpid(fServer, nullptr, 0);
        }
    }
    bool IsUp() const { return !fNumber.empty(); }
    std::string GetName() const { return ":" + fNumber; }

    // The environment of a program shown on this screen (or, without a
    // number, of a program without any display).
    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> variables = {"SDL_VIDEODRIVER=x11", "LP_NUM_THREADS=0"};
        if (!fNumber.empty())
        {
            variables.push_back("DISPLAY=:" + fNumber);
        }
        variables.insert(variables.end(), extra.begin(), extra.end());
        for (char** e = environ; *e; ++e)
        {
            std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
                entry.rfind("LP_NUM_THREADS=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
                entry.rfind("GDK_SCALE=", 0) != 0)
            {
                variables.push_back(entry);
            }
        }
        return variables;
    }

private:
    pid_t fServer = -1;
    std::string fNumber;
};

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
    {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A game folder of the given files, removed with the object.
struct GameFolder {
    std::string path = Vun_MakeTempDirectory("/tmp/kestro-window-test-XXXXXX");

    void Write(const char* name, const std::string& text) const
    {
        ASSERT_EQ(static_cast<int32_t>(text.size()),
                  Vun_WriteFile((path + "/" + name).c_str(), text.data(), static_cast<int32_t>(text.size())));
    }
    ~GameFolder() { Vun_DeleteDirectory(path.c_str()); }
};

TEST(KestroWindow, AGameRunsInAWindowAndEndsOnTheDesktopsQuit)
{
    if (!HasXvfb())
    {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    GameFolder game;
    ASSERT_NO_FATAL_FAILURE(game.Write("main.lua", R"lua(
        Runtime:addEventListener("system", function(e) print("system", e.type) end)
        local frames = 0
        Runtime:addEventListener("enterFrame", function()
            frames = frames + 1
            if frames == 5 then print("five frames") end
        end)
    )lua"));
    VirtualScreen screen("640x480");
    ASSERT_TRUE(screen.IsUp()) << "Xvfb did not start";
    std::vector<std::string> variables = screen.Environment();
    std::vector<char*> env = Pointers(variables);
    const char* argv[] = {KESTRO_TOOL, "run", game.path.c_str(), nullptr};
    Child kestro(argv, env.data());
    ASSERT_GT(kestro.pid, 0);
    std::string output;
    EXPECT_TRUE(kestro.ReadUntil(output, "five frames\n", 300000)) << output;
    kill(kestro.pid, SIGTERM);
    // The game closes as usual; the status is the shell's for the signal.
    EXPECT_EQ(128 + SIGTERM, kestro.Wait(300));
    kestro.ReadUntil(output, "applicationExit\n", 5000);
    // After the line naming the device the runtime pretends to be.
    const size_t platformEnd = output.rfind("Platform: ", 0) == 0 ? output.find('\n') : std::string::npos;
    EXPECT_NE(std::string::npos, platformEnd) << output;
    EXPECT_EQ("system\tapplicationStart\nfive frames\nsystem\tapplicationExit\n",
              platformEnd == std::string::npos ? output : output.substr(platformEnd + 1));
}

// Ctrl-C or the termination signal ends a run in the time a person waits
// for it, whatever the run is doing: drawing frames in a window or headless,
// saving its preferences every frame (beside a pipe another program left
// where a save once wrote first), or waiting on a dialog of the engine (the
// runtime-error report, an alert).
// The game closes as on a normal close: it hears "applicationExit" and what
// it saves then is kept.
TEST(KestroWindow, ASignalEndsTheRunAsANormalCloseDoes)
{
    const std::string main = R"lua(
        local mode = ...
        mode = (mode and mode.args and mode.args[1]) or "frames"
        print("file " .. system.pathForFile("closed.txt", system.DocumentsDirectory))
        Runtime:addEventListener("system", function(e)
            print("system", e.type)
            if e.type == "applicationExit" then
                local file = io.open(system.pathForFile("closed.txt", system.DocumentsDirectory), "w")
                file:write("saved")
                file:close()
            end
        end)
        local frames = 0
        Runtime:addEventListener("enterFrame", function()
            frames = frames + 1
            if mode == "saving" then
                system.setPreferences("app", {frame = frames, padding = string.rep("x", 256 * 1024)})
            end
            if frames == 5 then
                print("ready")
                if mode == "error" then
                    error("the game fails")
                elseif mode == "alert" then
                    native.showAlert("Question", "Go on?", {"No", "Yes"})
                end
            end
        end)
    )lua";
    GameFolder game;
    ASSERT_NO_FATAL_FAILURE(game.Write("main.lua", main));
    GameFolder scratch;
    struct Case {
        const char* name;
        bool window;
        const char* mode;
        int signal;
    };
    const Case cases[] = {
        {"headless frames, SIGTERM", false, "frames", SIGTERM},
        {"headless frames, SIGINT", false, "frames", SIGINT},
        {"headless saving preferences, SIGTERM", false, "saving", SIGTERM},
        {"window frames, SIGINT", true, "frames", SIGINT},
        {"window error dialog, SIGTERM", true, "error", SIGTERM},
        {"window alert dialog, SIGINT", true, "alert", SIGINT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.window && !HasXvfb())
        {
            continue;
        }
        VirtualScreen screen(c.window ? "640x480" : "");
        if (c.window)
        {
            ASSERT_TRUE(screen.IsUp()) << "Xvfb did not start";
        }
        const std::string data = scratch.path + "/" + std::to_string(&c - cases);
        if (std::string(c.mode) == "saving")
        {
            ASSERT_TRUE(Vun_MakeDirectories((data + "/Preferences").c_str()));
            ASSERT_EQ(0, mkfifo((data + "/Preferences/defaults.tmp").c_str(), 0644));
        }
        std::vector<std::string> variables =
            screen.Environment({"XDG_DATA_HOME=" + data + "/share", "XDG_CACHE_HOME=" + data + "/cache"});
        std::vector<char*> env = Pointers(variables);
        std::vector<const char*> argv = {KESTRO_TOOL, "run", game.path.c_str()};
        if (!c.window)
        {
            argv.insert(argv.end(), {"--headless", "--frames", "100000000", "--data", data.c_str()});
        }
        argv.insert(argv.end(), {"--", c.mode, nullptr});
        Child kestro(argv.data(), env.data());
        ASSERT_GT(kestro.pid, 0);
        std::string output;
        ASSERT_TRUE(kestro.ReadUntil(output, "ready\n", 300000)) << output;
        kill(kestro.pid, c.signal);
        EXPECT_EQ(128 + c.signal, kestro.Wait(300)) << output;
        kestro.ReadUntil(output, "applicationExit\n", 5000);
        EXPECT_NE(std::string::npos, output.find("system\tapplicationExit\n")) << output;
        const size_t file = output.find("file ");
        ASSERT_NE(std::string::npos, file) << output;
        const std::string path = output.substr(file + 5, output.find('\n', file) - file - 5);
        std::ifstream saved(path);
        std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
        EXPECT_EQ("saved", text) << path;
    }
}

// The stress game of pictures made and removed from several folders, in a
// window: the frames run on the real clock, timers and transitions with
// them, while the sound's threads run; every picture is found.
TEST(KestroWindow, PicturesMadeAndRemovedWithoutPauseAreAllFound)
{
    if (!HasXvfb())
    {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    VirtualScreen screen("800x600");
    ASSERT_TRUE(screen.IsUp()) << "Xvfb did not start";
    GameFolder scratch;
    std::vector<std::string> variables = screen.Environment(
        {"XDG_DATA_HOME=" + scratch.path + "/share", "XDG_CACHE_HOME=" + scratch.path + "/cache"});
    std::vector<char*> env = Pointers(variables);
    const std::string game = std::string(KESTRO_GAMES) + "/image_churn";
    const char* argv[] = {KESTRO_TOOL, "run", game.c_str(), "--frames", "250", "--", "240", nullptr};
    Child kestro(argv, env.data());
    ASSERT_GT(kestro.pid, 0);
    std::string output;
    EXPECT_TRUE(kestro.ReadUntil(output, "exit: made some, missing 0\n", 240000)) << output;
    EXPECT_EQ(0, kestro.Wait(300)) << output;
    EXPECT_NE(std::string::npos, output.find("done: made some, missing 0\n")) << output;
    EXPECT_EQ(std::string::npos, output.find("missing (")) << output;
    EXPECT_EQ(std::string::npos, output.find("Failed to find image")) << output;
}

// A window run on a machine without a sound card (ALSA asked for a device
// that does not exist, as on a machine without any) says so once in the
// engine's words, plays silently and ends with the game's status; neither
// ALSA nor OpenAL prints a line of its own, at the start or at the end.
TEST(KestroWindow, AMachineWithoutSoundHearsOnlyTheEnginesWord)
{
    if (!HasXvfb())
    {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    VirtualScreen screen("640x480");
    ASSERT_TRUE(screen.IsUp()) << "Xvfb did not start";
    GameFolder scratch;
    ASSERT_NO_FATAL_FAILURE(scratch.Write("alsoft.conf", "[alsa]\ndevice = kestro-no-such-card\n"));
    std::vector<std::string> variables = screen.Environment(
        {"ALSOFT_DRIVERS=alsa", "ALSOFT_CONF=" + scratch.path + "/alsoft.conf", "XDG_DATA_HOME=" + scratch.path +
         "/share", "XDG_CACHE_HOME=" + scratch.path + "/cache"});
    std::vector<char*> env = Pointers(variables);
    const std::string game = std::string(KESTRO_GAMES) + "/sound_then_exit";
    const char* argv[] = {KESTRO_TOOL, "run", game.c_str(), nullptr};
    Child kestro(argv, env.data(), true);
    ASSERT_GT(kestro.pid, 0);
    // Everything it prints, to its end.
    std::string output;
    kestro.ReadUntil(output, "\x01", 300000);
    EXPECT_EQ(3, kestro.Wait(300)) << output;
    EXPECT_NE(std::string::npos, output.find("quitting\n")) << output;
    EXPECT_NE(std::string::npos, output.find("WARNING: no sound device")) << output;
    EXPECT_NE(std::string::npos, output.find("playing\ttrue\n")) << output;
    for (const char* library : {"ALSA lib", "AL lib:", "[ALSOFT]"})
    {
        EXPECT_EQ(std::string::npos, output.find(library)) << output;
    }
}

#ifdef KESTRO_TEST_XTEST

// A user at the virtual screen: finds windows by their title, and clicks,
// types and closes as the mouse, the keyboard and a window manager do
// (XTEST input, the close request a window manager sends).
class ScreenUser {
public:
    explicit ScreenUser(const VirtualScreen& screen) : fDisplay(XOpenDisplay(screen.GetName().c_str()))
    {
        // A window that goes while it is looked at is an error of the X
        // protocol, which must not end the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~ScreenUser()
    {
        if (fDisplay)
        {
            XCloseDisplay(fDisplay);
        }
    }
    bool IsConnected() const { return fDisplay != nullptr; }

    // The shown window of that title; waits for it up to the bound (0: none).
    Window WaitForWindow(const std::string& title, int milliseconds)
    {
        for (int waited = 0; waited <= milliseconds; waited += 100)
        {
            if (Window found = Find(DefaultRootWindow(fDisplay), title))
            {
                return found;
            }
            usleep(100000);
        }
        return 0;
    }

    // The window's rectangle on the screen.
    XRectangle Frame(Window window)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(fDisplay, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), 0, 0, &x, &y, &child);
        return XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(attributes.width),
                          static_cast<unsigned short>(attributes.height)};
    }

    void MoveTo(Window window, int x, int y)
    {
        const XRectangle frame = Frame(window);
        XTestFakeMotionEvent(fDisplay, -1, frame.x + x, frame.y + y, CurrentTime);
        XFlush(fDisplay);
    }

    // Where the pointer is.
    void Click()
    {
        XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
        XFlush(fDisplay);
    }

    void Press(Window window, KeySym key)
    {
        XSetInputFocus(fDisplay, window, RevertToParent, CurrentTime);
        const KeyCode code = XKeysymToKeycode(fDisplay, key);
        XTestFakeKeyEvent(fDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(fDisplay, code, False, CurrentTime);
        XFlush(fDisplay);
    }

    void Close(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(fDisplay, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(fDisplay, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(fDisplay, window, False, NoEventMask, &event);
        XFlush(fDisplay);
    }

    void Resize(Window window, int width, int height)
    {
        XResizeWindow(fDisplay, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(fDisplay);
    }

    // The colour shown at (x, y) of the window, 0xRRGGBB.
    unsigned long Pixel(Window window, int x, int y)
    {
        XImage* image = XGetImage(fDisplay, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
        {
            return 0;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return pixel;
    }

private:
    Window Find(Window parent, const std::string& title)
    {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(fDisplay, parent, &root, &up, &children, &count))
        {
            return 0;
        }
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i)
        {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(fDisplay, children[i], &name) && name)
            {
                if (title == name && XGetWindowAttributes(fDisplay, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                {
                    found = children[i];
                }
                XFree(name);
            }
            if (!found)
            {
                found = Find(children[i], title);
            }
        }
        if (children)
        {
            XFree(children);
        }
        return found;
    }

    Display* fDisplay;
};

bool Near(unsigned long pixel, int r, int g, int b, int tolerance = 24)
{
    const int channels[3] = {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                             static_cast<int>(pixel & 0xff)};
    return std::abs(channels[0] - r) <= tolerance && std::abs(channels[1] - g) <= tolerance &&
           std::abs(channels[2] - b) <= tolerance;
}

// A runtime error in a window shows the report as a dialog over the frozen
// game; its OK, Escape and closing the dialog all end the run, with status
// 1. The traceback still goes to the terminal.
TEST(KestroWindow, TheRuntimeErrorDialogEndsTheRunWhicheverWayItCloses)
{
    if (!HasXvfb())
    {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    GameFolder game;
    ASSERT_NO_FATAL_FAILURE(game.Write("main.lua", R"lua(
        local frames = 0
        Runtime:addEventListener("enterFrame", function()
            frames = frames + 1
            if frames == 5 then
                print("ready")
                error("the game fails")
            end
            if frames > 5 then print("a frame after the error") end
        end)
    )lua"));
    GameFolder scratch;
    for (const char* way : {"ok", "escape", "close"})
    {
        SCOPED_TRACE(way);
        VirtualScreen screen("1280x800");
        ASSERT_TRUE(screen.IsUp()) << "Xvfb did not start";
        ScreenUser user(screen);
        ASSERT_TRUE(user.IsConnected());
        std::vector<std::string> variables = screen.Environment(
            {"XDG_DATA_HOME=" + scratch.path + "/share", "XDG_CACHE_HOME=" + scratch.path + "/cache"});
        std::vector<char*> env = Pointers(variables);
        const char* argv[] = {KESTRO_TOOL, "run", game.path.c_str(), nullptr};
        Child kestro(argv, env.data(), true);
        ASSERT_GT(kestro.pid, 0);
        std::string output;
        ASSERT_TRUE(kestro.ReadUntil(output, "ready\n", 300000)) << output;
        // The one button stands at the bottom right, blue, and a darker
        // blue under the pointer (the two are told apart closely). The
        // dialog's window and its frame are looked up afresh at each look,
        // so nothing rests on a window that was shown and then went.
        struct Button {
            Window dialog = 0;
            int x = 0, y = 0;
        };
        auto look = [&user]() {
            Button button;
            button.dialog = user.WaitForWindow("Runtime error", 0);
            if (button.dialog)
            {
                const XRectangle frame = user.Frame(button.dialog);
                button.x = frame.width - 30;
                button.y = frame.height - 35;
            }
            return button;
        };
        auto shows = [&user](const Button& button, int r, int g, int b) {
            return button.dialog && Near(user.Pixel(button.dialog, button.x - 2, button.y + 10), r, g, b, 6);
        };
        const int plain[3] = {0, 107, 230}, hover[3] = {0, 87, 209};
        // The dialog, once it is drawn.
        Button button;
        bool drawn = false;
        for (int i = 0; i < 3000 && !drawn; ++i)
        {
            button = look();
            drawn = shows(button, plain[0], plain[1], plain[2]) || shows(button, hover[0], hover[1], hover[2]);
            if (!drawn)
            {
                usleep(100000);
            }
        }
        ASSERT_TRUE(drawn) << output;
        if (std::string(way) == "ok")
        {
            // It is clicked once the dialog shows the button under the
            // pointer.
            bool hovered = false;
            for (int i = 0; i < 3000 && !hovered; ++i)
            {
                button = look();
                if (button.dialog)
                {
                    user.MoveTo(button.dialog, i % 2 ? button.x : button.x - 4, button.y);
                }
                hovered = shows(button, hover[0], hover[1], hover[2]);
                usleep(100000);
            }
            EXPECT_TRUE(hovered) << std::hex << user.Pixel(button.dialog, button.x - 2, button.y + 10);
            user.Click();
        }
        else if (std::string(way) == "escape")
        {
            user.Press(button.dialog, XK_Escape);
        }
        else
        {
            user.Close(button.dialog);
        }
        EXPECT_EQ(1, kestro.Wait(300)) << output;
        kestro.ReadUntil(output, "\x01", 5000);
        EXPECT_NE(std::string::npos, output.find("the game fails")) << output;
        EXPECT_NE(std::string::npos, output.find("stack traceback:")) << output;
        EXPECT_NE(std::string::npos, output.find("kestro run: the game reported 1 error it did not handle")) << output;
        EXPECT_EQ(std::string::npos, output.find("a frame after the error")) << output;
    }
}

// SDL wakes a window it waits on with a message sent from a second
// connection, and a dialog that just closed may be gone by the time the
// server takes it: a message to a window that went is dropped, where Xlib's
// own handler would end the run with "BadWindow".
TEST(KestroWindow, AMessageToAWindowThatWentDoesNotEndTheRun)
{
    if (!HasXvfb())
    {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    VirtualScreen screen("640x480");
    ASSERT_TRUE(screen.IsUp()) << "Xvfb did not start";
    const char* given = std::getenv("DISPLAY");
    const std::string saved = given ? given : "";
    setenv("DISPLAY", screen.GetName().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    {
        Vun::SDLHost::Config config;
        config.fScreen.fWidth = 64.0f;
        config.fScreen.fHeight = 48.0f;
        std::string error;
        std::unique_ptr<Vun::SDLHost> host = Vun::SDLHost::Create(config, &error);
        ASSERT_NE(host, nullptr) << error;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(host->GetWindow(), &info)) << SDL_GetError();
        ::Display* display = info.info.x11.display;
        const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(display, gone);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = gone;
        event.xclient.format = 32;
        XSendEvent(display, gone, False, NoEventMask, &event);
        XSync(display, False);
        // Still here, and the window still answers.
        int width = 0, height = 0;
        SDL_GetWindowSize(host->GetWindow(), &width, &height);
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
    }
    if (given) { setenv("DISPLAY", saved.c_str(), 1); } else { unsetenv("DISPLAY"); }
    unsetenv("SDL_VIDEODRIVER");
}

// The example game is drawn upright and says so in its build.settings: its
// window opens upright, and widened it stays upright, the picture scaled
// into the window's height (the orange title bar stands at the top, the
// star in the middle).
TEST(KestroWindow, TheExampleStaysUprightWhenItsWindowIsWidened)
{
    if (!HasXvfb())
    {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    VirtualScreen screen("1280x800");
    ASSERT_TRUE(screen.IsUp()) << "Xvfb did not start";
    ScreenUser user(screen);
    ASSERT_TRUE(user.IsConnected());
    GameFolder scratch;
    std::vector<std::string> variables = screen.Environment(
        {"XDG_DATA_HOME=" + scratch.path + "/share", "XDG_CACHE_HOME=" + scratch.path + "/cache"});
    std::vector<char*> env = Pointers(variables);
    const std::string example = std::string(KESTRO_EXAMPLES) + "/hello";
    const char* argv[] = {KESTRO_TOOL, "run", example.c_str(), nullptr};
    Child kestro(argv, env.data());
    ASSERT_GT(kestro.pid, 0);
    std::string output;
    ASSERT_TRUE(kestro.ReadUntil(output, "Hello from the example game", 300000)) << output;
    const Window window = user.WaitForWindow("hello", 300000);
    ASSERT_NE(0u, window);
    // Where a point of the 320 x 480 content stands in a window of that
    // size, letterboxed.
    auto upright = [&](int x, int y, int r, int g, int b) {
        const XRectangle frame = user.Frame(window);
        const double scale = std::min(frame.width / 320.0, frame.height / 480.0);
        const int left = static_cast<int>((frame.width - 320 * scale) / 2 + x * scale);
        const int top = static_cast<int>((frame.height - 480 * scale) / 2 + y * scale);
        return Near(user.Pixel(window, left, top), r, g, b);
    };
    // Both the title bar's left end and the star's centre, drawn: waits for
    // the frame that shows them, up to the bound.
    auto showsUpright = [&]() {
        for (int i = 0; i < 300; ++i)
        {
            if (upright(45, 54, 242, 140, 51) && upright(160, 236, 252, 217, 64))
            {
                return true;
            }
            usleep(100000);
        }
        return false;
    };
    const XRectangle opened = user.Frame(window);
    EXPECT_GT(opened.height, opened.width);
    EXPECT_TRUE(showsUpright());
    user.Resize(window, opened.height * 3 / 2, opened.height);
    for (int i = 0; i < 300 && user.Frame(window).width <= user.Frame(window).height; ++i)
    {
        usleep(100000);
    }
    const XRectangle widened = user.Frame(window);
    EXPECT_GT(widened.width, widened.height);
    EXPECT_TRUE(showsUpright()) << widened.width << " x " << widened.height;
    kill(kestro.pid, SIGTERM);
    EXPECT_EQ(128 + SIGTERM, kestro.Wait(300));
}

#endif

// On a desktop of scale 2 (GDK_SCALE: X11 gives no drawable larger than its
// window, so the window itself is two pixels a point) the default device's
// 414 x 896 points are 828 x 1792 pixels, and the game sees what it sees on
// the phone: content units per pixel, the "@2x" art drawn, saves in pixels.
TEST(KestroWindow, ADesktopOfScaleTwoShowsTheDevicesPixels)
{
    if (!HasXvfb())
    {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    // Room for the window upright and turned.
    VirtualScreen screen("1800x1800");
    ASSERT_TRUE(screen.IsUp()) << "Xvfb did not start";
    GameFolder scratch;
    std::vector<std::string> variables =
        screen.Environment({"GDK_SCALE=2", "XDG_DATA_HOME=" + scratch.path + "/share",
                            "XDG_CACHE_HOME=" + scratch.path + "/cache", "TMPDIR=" + scratch.path});
    std::vector<char*> env = Pointers(variables);
    const std::string game = std::string(KESTRO_GAMES) + "/content_scale_device";
    const char* argv[] = {KESTRO_TOOL, "run", game.c_str(), "--frames", "4", nullptr};
    Child kestro(argv, env.data());
    ASSERT_GT(kestro.pid, 0);
    std::string output;
    EXPECT_TRUE(kestro.ReadUntil(output, "middle\t", 300000)) << output;
    kestro.ReadUntil(output, "\x01", 300000);
    EXPECT_EQ(0, kestro.Wait(300)) << output;
    for (const char* line : {"scale\t0.38647\t0.38647\n", "suffix\t@2x\n", "pixels\t828\t1792\n",
                             "saved\t258\t258\n", "middle\t1.00 0.00 0.00\n"})
    {
        EXPECT_NE(std::string::npos, output.find(line)) << line << " in\n" << output;
    }
}

} // namespace

#endif
