// `kestro run` in a window: under a virtual X server the game starts, draws
// its frames, gets the desktop's quit and ends with status 0.

#include <gtest/gtest.h>

#ifdef KESTRO_TOOL

#include "Vun_File.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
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

    Child(const char* const* argv, char** env)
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
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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

TEST(KestroWindow, AGameRunsInAWindowAndEndsOnTheDesktopsQuit)
{
    if (!HasXvfb())
    {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    std::string game = Vun_MakeTempDirectory("/tmp/kestro-window-test-XXXXXX");
    const std::string main = R"lua(
        Runtime:addEventListener("system", function(e) print("system", e.type) end)
        local frames = 0
        Runtime:addEventListener("enterFrame", function()
            frames = frames + 1
            if frames == 5 then print("five frames") end
        end)
    )lua";
    ASSERT_EQ(static_cast<int32_t>(main.size()),
              Vun_WriteFile((game + "/main.lua").c_str(), main.data(), static_cast<int32_t>(main.size())));

    // The X server picks a free display and tells its number.
    int displayPipe[2];
    ASSERT_EQ(0, pipe(displayPipe));
    const std::string fd = std::to_string(displayPipe[1]);
    const char* xvfb[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
    pid_t server = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, displayPipe[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(0, posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(xvfb), environ));
    posix_spawn_file_actions_destroy(&actions);
    close(displayPipe[1]);
    std::string number;
    pollfd readable{displayPipe[0], POLLIN, 0};
    char c;
    while (poll(&readable, 1, 10000) > 0 && read(displayPipe[0], &c, 1) == 1 && c != '\n')
    {
        number += c;
    }
    close(displayPipe[0]);

    if (!number.empty())
    {
        std::vector<std::string> variables = {"DISPLAY=:" + number, "SDL_VIDEODRIVER=x11", "LP_NUM_THREADS=0"};
        for (char** e = environ; *e; ++e)
        {
            std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
                entry.rfind("LP_NUM_THREADS=", 0) != 0)
            {
                variables.push_back(entry);
            }
        }
        std::vector<char*> env;
        for (std::string& v : variables)
        {
            env.push_back(v.data());
        }
        env.push_back(nullptr);
        const char* argv[] = {KESTRO_TOOL, "run", game.c_str(), nullptr};
        Child kestro(argv, env.data());
        ASSERT_GT(kestro.pid, 0);
        std::string output;
        EXPECT_TRUE(kestro.ReadUntil(output, "five frames\n", 30000)) << output;
        // The desktop's quit (SDL turns the termination signal into it).
        kill(kestro.pid, SIGTERM);
        EXPECT_EQ(0, kestro.Wait(30));
        kestro.ReadUntil(output, "applicationExit\n", 5000);
        // After the line naming the device the runtime pretends to be.
        const size_t platformEnd = output.rfind("Platform: ", 0) == 0 ? output.find('\n') : std::string::npos;
        EXPECT_NE(std::string::npos, platformEnd) << output;
        EXPECT_EQ("system\tapplicationStart\nfive frames\nsystem\tapplicationExit\n",
                  platformEnd == std::string::npos ? output : output.substr(platformEnd + 1));
    }
    else
    {
        ADD_FAILURE() << "Xvfb did not start";
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    Vun_DeleteDirectory(game.c_str());
}

} // namespace

#endif
