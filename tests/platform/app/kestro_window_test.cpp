// `kestro run` in a window: under a virtual X server the game starts, draws
// its frames, gets the desktop's quit and ends with status 0.

#include <gtest/gtest.h>

#ifdef KESTRO_TOOL

#include "Vun_File.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    EXPECT_TRUE(kestro.ReadUntil(output, "five frames\n", 30000)) << output;
    kill(kestro.pid, SIGTERM);
    // The game closes as usual; the status is the shell's for the signal.
    EXPECT_EQ(128 + SIGTERM, kestro.Wait(30));
    kestro.ReadUntil(output, "applicationExit\n", 5000);
    // After the line naming the device the runtime pretends to be.
    const size_t platformEnd = output.rfind("Platform: ", 0) == 0 ? output.find('\n') : std::string::npos;
    EXPECT_NE(std::string::npos, platformEnd) << output;
    EXPECT_EQ("system\tapplicationStart\nfive frames\nsystem\tapplicationExit\n",
              platformEnd == std::string::npos ? output : output.substr(platformEnd + 1));
}

// Ctrl-C or the termination signal ends a run in the time a person waits
// for it, whatever the run is doing: drawing frames in a window or headless,
// or waiting on a dialog of the engine (the runtime-error report, an alert).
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
        ASSERT_TRUE(kestro.ReadUntil(output, "ready\n", 60000)) << output;
        kill(kestro.pid, c.signal);
        EXPECT_EQ(128 + c.signal, kestro.Wait(60)) << output;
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
    EXPECT_EQ(0, kestro.Wait(60)) << output;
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
    kestro.ReadUntil(output, "\x01", 60000);
    EXPECT_EQ(3, kestro.Wait(30)) << output;
    EXPECT_NE(std::string::npos, output.find("quitting\n")) << output;
    EXPECT_NE(std::string::npos, output.find("WARNING: no sound device")) << output;
    EXPECT_NE(std::string::npos, output.find("playing\ttrue\n")) << output;
    for (const char* library : {"ALSA lib", "AL lib:", "[ALSOFT]"})
    {
        EXPECT_EQ(std::string::npos, output.find(library)) << output;
    }
}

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
    EXPECT_TRUE(kestro.ReadUntil(output, "middle\t", 60000)) << output;
    kestro.ReadUntil(output, "\x01", 30000);
    EXPECT_EQ(0, kestro.Wait(30)) << output;
    for (const char* line : {"scale\t0.38647\t0.38647\n", "suffix\t@2x\n", "pixels\t828\t1792\n",
                             "saved\t258\t258\n", "middle\t1.00 0.00 0.00\n"})
    {
        EXPECT_NE(std::string::npos, output.find(line)) << line << " in\n" << output;
    }
}

} // namespace

#endif
